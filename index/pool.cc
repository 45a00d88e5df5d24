// The node pool shared by every open index file, and the allocation and
// release of nodes.
//
// Eight slots, each known by (its node's position field, its owner handle).
// A miss takes the slot after current_slot, so the node fetched last stays
// in its slot while one more is fetched: insertion and deletion rely on that
// to hold two nodes at once. Dirty slots are written back when they are
// taken for another node, and by flush and close. The root never enters the
// pool: it lives in the header image inside the IndexFile.
#include <cstring>

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

ModuleState state;

namespace {

bool child_sound(std::int32_t position) { return position >= first_node_position; }

}  // namespace

bool node_sound(const std::uint8_t* node, EntryTable* table) {
  if (table) table->count = -1;
  int used = used_of(node);
  if (used < 0 || used > entry_capacity) return false;
  std::int32_t leftmost = leftmost_of(node);
  bool leaf = leftmost == -1;
  if (!leaf && !child_sound(leftmost)) return false;
  TableMaker maker;
  maker.start(table);
  bool sound = entry_walk(node, used, [&](int offset, const std::uint8_t* entry, int key_length) {
                 std::int32_t right = right_of(entry);
                 return key_length <= longest_key && (leaf ? right == -1 : child_sound(right)) &&
                        maker.add(offset, entry, key_length);
               }) == used;
  if (!sound && table) table->count = -1;
  return sound;
}

bool key_record_sound(const KeyEntry& record) {
  return std::memchr(record.bytes.data() + entry_key, 0, key_record_size - entry_key) != nullptr;
}

void pool_init() {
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

void pool_write_back(PoolSlot& slot) {
  if (!slot.dirty) return;
  write_at(slot.owner, position_of(slot.node.data()), slot.node.data(), node_size);
  slot.dirty = 0;
}

std::int16_t pool_victim() {
  auto victim = static_cast<std::int16_t>((state.current_slot + 1) % 8);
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

// node_sound, or the memory of having found these very bytes sound.
bool node_checked(const std::uint8_t* node, std::int32_t position, std::int16_t owner, EntryTable& table) {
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
  for (PoolSlot& slot : state.pool) {
    if (slot.owner == ix.handle) {
      set_position(slot.node.data(), -1);
      slot.table.count = -1;
    }
  }
  root_table_give_back(ix);
  for (CheckedImage& c : state.checked)
    if (c.owner == ix.handle) c.owner = 0;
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
  set_leftmost(image, -2);
  set_position(image, free_head_of(ix.header.data()));
  write_at(ix.handle, position, image, node_size);
  set_free_head(ix.header.data(), position);
  ix.header_dirty = 1;
}

}  // namespace index_detail
