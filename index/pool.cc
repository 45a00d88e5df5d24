// The node pool shared by every open index file, and the allocation and
// release of nodes.
//
// Eight slots, each known by (its node's position field, its owner handle).
// A miss takes the slot after current_slot, so the node fetched last stays
// in its slot while one more is fetched: insertion and deletion rely on that
// to hold two nodes at once. Dirty slots are written back when they are
// taken for another node, and by flush and close. The root never enters the
// pool: it lives in the header image inside the IndexFile.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

ModuleState state;

namespace {

bool child_sound(std::int32_t position) { return position >= first_node_position; }

std::array<KeptCheck, kept_checks> kept;

// A table's entries that are in use, not the whole array.
void copy_table(EntryTable& to, const EntryTable& from) {
  to.count = from.count;
  to.ordered = from.ordered;
  to.order_known = from.order_known;
  to.as_read = from.as_read;
  if (from.count > 0)
    std::memcpy(to.offsets.data(), from.offsets.data(), static_cast<std::size_t>(from.count) * sizeof from.offsets[0]);
}

KeptCheck& kept_check(std::int16_t owner, std::int32_t position) {
  auto h = static_cast<std::uint32_t>(position) / node_size * 2654435761u ^ static_cast<std::uint32_t>(owner) * 40503u;
  return kept[h >> 20];  // the top 12 bits: 4096
}

}  // namespace

namespace {

// The length of the key at `key` in `node`, found within `room` bytes (at
// most 25): its NUL's index, or `room` when there is none. 32 bytes at once
// where they lie inside the node (bytes past `used` are read, not used), else
// eight at a time where all lie within `room` (the lowest zero byte of a
// word is the first NUL).
int key_length_within(const std::uint8_t* node, const std::uint8_t* key, int room) {
#if defined(__SSE2__)
  if (key + 32 <= node + node_size) {
    const __m128i zero = _mm_setzero_si128();
    auto low = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)), zero)));
    auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16)), zero)));
    return std::countr_zero((low | high << 16 | 1u << room) & ((2u << room) - 1));
  }
#else
  (void)node;
#endif
  int n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= room; n += 8) {
      std::uint64_t w;
      std::memcpy(&w, key + n, 8);
      std::uint64_t zero = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u;
      if (zero) return n + std::countr_zero(zero) / 8;
    }
  }
  while (n < room && key[n]) ++n;
  return n;
}

// The walk of node_sound over the entries, into `table`; the order of the
// keys found too when `Order`.
template <bool Order>
bool sound_entries(const std::uint8_t* node, int used, bool leaf, EntryTable& table) {
  const std::uint8_t* area = node + node_entries;
  int count = 0;
  bool ordered = true;
  std::string_view previous;
  for (int offset = 0; offset < used;) {
    if (offset + entry_overhead > used) return false;
    const std::uint8_t* entry = area + offset;
    // A key of at most 24 bytes has its NUL within 25, and before `used`.
    int room = std::min(used - offset - entry_key, longest_key + 1);
    int length = key_length_within(node, entry + entry_key, room);
    if (length == room) return false;
    std::int32_t right = right_of(entry);
    if (leaf ? right != -1 : !child_sound(right)) return false;
    if constexpr (Order) {
      std::string_view key(key_of(entry), static_cast<std::size_t>(length));
      if (count > 0 && ordered && key_compare(previous, key) > 0) ordered = false;
      previous = key;
    }
    table.offsets[count++] = static_cast<std::int16_t>(offset);
    offset += length + entry_overhead;
  }
  table.count = static_cast<std::int16_t>(count);
  table.ordered = Order && ordered;
  table.order_known = Order;
  return true;
}

}  // namespace

// The check and the entry table in one walk: the same verdict as a walk by
// entry_walk with each key's NUL found within 25 bytes and its right child
// tested, and the same table as TableMaker makes.
bool node_sound(const std::uint8_t* node, EntryTable* table, bool with_order) {
  EntryTable scratch;
  EntryTable& t = table ? *table : scratch;
  t.count = -1;
  int used = used_of(node);
  if (used < 0 || used > entry_capacity) return false;
  std::int32_t leftmost = leftmost_of(node);
  bool leaf = leftmost == -1;
  if (!leaf && !child_sound(leftmost)) return false;
  bool sound = with_order && table ? sound_entries<true>(node, used, leaf, t) : sound_entries<false>(node, used, leaf, t);
  if (!sound) t.count = -1;
  return sound;
}

bool key_record_sound(const KeyEntry& record) {
  return std::memchr(record.bytes.data() + entry_key, 0, key_record_size - entry_key) != nullptr;
}

void pool_init() {
  ++state.pool_changes;
  for (PoolSlot& slot : state.pool) {
    slot.dirty = 0;
    set_position(slot.node.data(), -1);
  }
}

std::int16_t pool_lookup(std::int32_t position) {
  std::int16_t handle = state.current_index->handle;
  for (std::int16_t i = 0; i < 8; ++i) {
    const PoolSlot& slot = state.pool[i];
    if (position_of(slot.node.data()) == position && slot.owner == handle) {
      state.current_slot = i;
      return 1;
    }
  }
  return -1;
}

bool pool_holds(std::int32_t position) {
  for (const PoolSlot& slot : state.pool)
    if (position_of(slot.node.data()) == position && slot.owner == state.current_index->handle) return true;
  return false;
}

namespace {

// Whether a node image whose entry table is true to it (as entry_insert and
// entry_remove keep it) passes the check: the table already says where each
// key's NUL is, so what is left to see is cheap. Table or no, a node of a
// damaged file that the library has changed (one joined from a leaf and a
// node that is not, say) fails here as it would when read.
bool sound_by_table(const std::uint8_t* node, const EntryTable& t) {
  int used = used_of(node);
  if (t.count < 0 || used < 0 || used > entry_capacity) return false;
  std::int32_t leftmost = leftmost_of(node);
  bool leaf = leftmost == -1;
  if (!leaf && !child_sound(leftmost)) return false;
  for (int i = 0; i < t.count; ++i) {
    int offset = t.offsets[i];
    int end = i + 1 < t.count ? t.offsets[i + 1] : used;
    int length = end - offset - entry_overhead;
    const std::uint8_t* entry = entry_at(node, offset);
    if (length < 0 || length > longest_key || entry[entry_key + length] != 0) return false;
    std::int32_t right = right_of(entry);
    if (leaf ? right != -1 : !child_sound(right)) return false;
  }
  return t.count > 0 ? true : used == 0;
}

}  // namespace

void pool_write_back(PoolSlot& slot) {
  if (!slot.dirty) return;
  std::int32_t position = position_of(slot.node.data());
  write_at(slot.owner, position, slot.node.data(), node_size);
  slot.dirty = 0;
  // What this process wrote to a file locked against every other program is
  // what the file holds: its check is kept from the write.
  if (file_locked(slot.owner) && sound_by_table(slot.node.data(), slot.table)) {
    KeptCheck& k = kept_check(slot.owner, position);
    k.owner = slot.owner;
    k.position = position;
    k.used = used_of(slot.node.data());
    k.leftmost = leftmost_of(slot.node.data());
    copy_table(k.table, slot.table);
  }
}

std::int16_t pool_victim() {
  auto victim = static_cast<std::int16_t>((state.current_slot + 1) % 8);
  ++state.pool_changes;
  PoolSlot& slot = state.pool[victim];
  pool_write_back(slot);
  slot.owner = state.current_index->handle;
  slot.table.count = -1;
  return victim;
}

namespace {

CheckedImage& checked_image(std::int16_t owner, std::int32_t position) {
  auto h = static_cast<std::uint32_t>(position) / node_size * 2654435761u ^ static_cast<std::uint32_t>(owner) * 40503u;
  return state.checked[h % checked_images];
}

// node_sound, or the memory of having found this node sound: kept by
// position while the file is locked against other programs, else known by
// its very bytes.
bool node_checked(const std::uint8_t* node, std::int32_t position, std::int16_t owner, EntryTable& table) {
  KeptCheck& k = kept_check(owner, position);
  int used = used_of(node);
  if (k.owner == owner && k.position == position) {
    if (k.used == used && k.leftmost == leftmost_of(node) && (used == 0 || node[node_entries + used - 1] == 0)) {
      copy_table(table, k.table);
      return true;
    }
    k.owner = 0;
  }
  if (file_locked(owner)) {
    // The order is found now for a node read to be searched, else at its
    // first search, which a walk never makes.
    if (!node_sound(node, &table, state.searching)) return false;
    k.owner = owner;
    k.position = position;
    k.used = static_cast<std::int16_t>(used);
    k.leftmost = leftmost_of(node);
    k.table = table;
    return true;
  }
  CheckedImage& c = checked_image(owner, position);
  if (c.owner == owner && c.position == position && std::memcmp(c.image.data(), node, node_size) == 0) {
    table = c.table;
    return true;
  }
  if (!node_sound(node, &table)) return false;
  c.owner = owner;
  c.position = position;
  std::memcpy(c.image.data(), node, node_size);
  c.table = table;
  return true;
}

}  // namespace

void pool_read(std::int32_t position) {
  state.current_slot = pool_victim();
  PoolSlot& slot = state.pool[state.current_slot];
  std::uint8_t* node = slot.node.data();
  read_at(position, node, node_size);
  // Write-back goes to the node's own position field, so a node that does
  // not say where it lies must never stay in the pool.
  if (position_of(node) != position || !node_checked(node, position, slot.owner, slot.table)) {
    set_position(node, -1);
    index_fatal(msg_reading, position);
  }
  slot.table.as_read = true;
}

std::uint8_t* node_fetch(std::int32_t position) {
  if (pool_lookup(position) != 1) pool_read(position);
  return state.current_node = state.pool[state.current_slot].node.data();
}

std::uint8_t* level_load(std::int16_t level, std::int32_t position) {
  // A file whose children nest deeper than the cursor can hold (or loop)
  // cannot be valid; stop there instead of running past the path.
  if (level < 0 || level >= path_depth) index_fatal(msg_reading, position);
  IndexFile& ix = *state.current_index;
  std::uint8_t* node;
  if (level == 0) {
    node = state.current_node = root_image(ix);
  } else {
    // A node that is its own ancestor (a loop in a damaged file) would be
    // changed at one level while its image at another is still in use.
    for (std::int16_t k = 1; k < level; ++k)
      if (ix.path[k].position == position) index_fatal(msg_reading, position);
    node = node_fetch(position);
  }
  ix.path[level].position = position_of(node);
  return node;
}

void mark_dirty() {
  if (is_root(state.current_node))
    state.current_index->header_dirty = 1;
  else
    state.pool[state.current_slot].dirty = 1;
}

void pool_forget(IndexFile& ix) {
  ++state.pool_changes;
  for (PoolSlot& slot : state.pool) {
    if (slot.owner == ix.handle) {
      set_position(slot.node.data(), -1);
      slot.table.count = -1;
    }
  }
  root_table_give_back(ix);
  for (CheckedImage& c : state.checked)
    if (c.owner == ix.handle) c.owner = 0;
  kept_forget(ix.handle, -1);
}

void kept_order_found(const EntryTable& table) {
  for (const PoolSlot& slot : state.pool) {
    if (&slot.table != &table || slot.dirty) continue;
    std::int32_t position = position_of(slot.node.data());
    KeptCheck& k = kept_check(slot.owner, position);
    if (k.owner == slot.owner && k.position == position && !k.table.order_known && k.table.count == table.count) {
      k.table.ordered = table.ordered;
      k.table.order_known = true;
    }
  }
}

void kept_forget(std::int16_t handle, std::int32_t position) {
  if (position >= 0) {
    KeptCheck& k = kept_check(handle, position);
    if (k.owner == handle && k.position == position) k.owner = 0;
    return;
  }
  for (KeptCheck& k : kept)
    if (handle == 0 || k.owner == handle) k.owner = 0;
}

std::int32_t node_allocate() {
  IndexFile& ix = *state.current_index;
  std::int32_t head = free_head_of(ix.header.data());
  if (head != -1) {
    // A free list that names a node in use (a damaged file) would have the
    // new node written over one that is being worked on. Not in use: the
    // image of a released node (its link names the next one) and the new
    // node's own buffer, second_node, which still holds what it held.
    for (const PoolSlot& slot : state.pool) {
      const std::uint8_t* image = slot.node.data();
      if (slot.owner == ix.handle && image != state.second_node && position_of(image) == head &&
          leftmost_of(image) != -2)
        index_fatal(msg_reading, head);
    }
    for (std::int16_t k = 1; k <= ix.level; ++k)
      if (ix.path[k].position == head) index_fatal(msg_reading, head);
    std::uint8_t link[4];
    read_at(head, link, 4);
    std::int32_t next = load32(link);
    if (next != -1 && !child_sound(next)) index_fatal(msg_reading, head);
    set_free_head(ix.header.data(), next);
    ix.header_dirty = 1;
    return head;
  }
  return file_length(ix.handle);
}

void node_release(std::int32_t position, std::uint8_t* image) {
  IndexFile& ix = *state.current_index;
  ++state.pool_changes;  // the image may be a slot's
  set_leftmost(image, -2);
  set_position(image, free_head_of(ix.header.data()));
  write_at(ix.handle, position, image, node_size);
  set_free_head(ix.header.data(), position);
  ix.header_dirty = 1;
}

}  // namespace index_detail
