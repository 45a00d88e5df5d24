// Key search and ordered traversal: the reading side of the library.
//
// The cursor of an IndexFile is its `level` and path[0..level]: for every k
// below `level`, path[k+1] is the child that path[k].offset designates
// (`leftmost` for -1, else the right child of the entry there). It stores
// positions only, so it survives whatever the pool does with its buffers.
#include <algorithm>
#include <cstring>

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

std::int64_t nodes_up_to(std::int32_t farthest) {
  return (farthest >= first_node_position ? (farthest - first_node_position) / node_size + 1 : 0) + 1;
}

namespace {

std::int16_t& cursor_offset() {
  IndexFile& ix = *state.current_index;
  return ix.path[ix.level].offset;
}

std::int16_t used_here() { return used_of(state.current_node); }

// The child an offset of current_node designates.
std::int32_t child_at(std::int16_t offset) {
  return offset < 0 ? leftmost_of(state.current_node) : right_of(entry_at(state.current_node, offset));
}

}  // namespace

std::int16_t entry_next(std::int16_t offset) {
  std::int16_t used = used_here();
  std::int16_t next = offset;
  if (offset < 0)
    next = 0;
  else if (offset < used)
    next = static_cast<std::int16_t>(offset + entry_size(entry_at(state.current_node, offset)));
  cursor_offset() = next;
  return next;
}

std::int16_t entry_before(std::int16_t offset) {
  if (const EntryTable* t = table_ready(state.current_node)) return cursor_offset() = table_before(*t, offset);
  std::int16_t last = -1;
  std::int16_t used = used_here();
  for (std::int16_t o = 0; o < offset && o < used;
       o = static_cast<std::int16_t>(o + entry_size(entry_at(state.current_node, o))))
    last = o;
  cursor_offset() = last;
  return last;
}

std::int16_t entry_prev(std::int16_t offset) {
  if (offset <= 0) {
    cursor_offset() = -1;
    return -1;
  }
  return entry_before(offset);
}

std::int16_t entry_last() { return entry_before(used_here()); }

void entry_copy(std::uint8_t* destination, const std::uint8_t* source) {
  auto size = static_cast<std::size_t>(entry_size(source));
  std::memmove(destination, source, size);
  destination[size - 1] = 0;  // already the NUL, unless the bytes changed behind a kept check
}

std::int16_t node_search(const std::uint8_t* key, std::int16_t& at, std::int16_t& before) {
  std::string_view wanted = key_of(key);
  const EntryTable* t = table_ready(state.current_node);
  if (t && !t->order_known) t = table_order(state.current_node);
  if (t && t->ordered) {
    std::int16_t r = table_search(state.current_node, *t, wanted, at, before);
    cursor_offset() = at;
    return r;
  }
  std::int16_t used = used_here();
  std::int16_t s = 0;
  int result = 1;
  before = -1;
  while (s < used) {
    std::string_view here = key_of(entry_at(state.current_node, s));
    result = key_compare(wanted, here);
    if (result <= 0) break;
    before = s;
    s = static_cast<std::int16_t>(s + here.size() + entry_overhead);
  }
  at = result == 0 ? s : before;
  cursor_offset() = at;
  return static_cast<std::int16_t>(result < 0 ? -1 : result > 0 ? 1 : 0);
}

std::int16_t index_search(const std::uint8_t* key, IndexFile& ix, std::int16_t seek_match, std::int16_t* met_equal) {
  state.current_index = &ix;
  std::int32_t child = 0;
  std::int16_t found = 0;
  bool remembered = false;
  std::int16_t remembered_level = 0;
  std::int32_t remembered_position = 0;
  std::int16_t remembered_at = 0;
  if (met_equal) *met_equal = 0;

  state.searching = true;
  state.inserting = seek_match == 0;
  for (std::int16_t i = 0; child != -1; ++i) {
    ix.level = i;
    level_load(i, child);
    std::int16_t at = -1, before = -1;
    found = node_search(key, at, before) == 0 ? 1 : 0;
    if (found && met_equal) *met_equal = 1;
    if (found && seek_match == 1 && ix.dups == 0) break;
    if (found && ix.dups == 1) {
      remembered = true;
      remembered_level = i;
      remembered_position = ix.path[i].position;
      remembered_at = at;
      at = before;
    }
    child = child_at(at);
    ix.path[i].offset = at;
  }
  state.searching = false;

  if (remembered && seek_match == 1) {
    if (!found) {
      level_load(remembered_level, remembered_position);
      ix.level = remembered_level;
      found = 1;
    }
    ix.path[remembered_level].offset = remembered_at;
  }
  return found;
}

}  // namespace index_detail

using namespace index_detail;
using namespace index_layout;

std::int16_t index_first(IndexFile& ix) {
  state.current_index = &ix;
  const std::uint8_t* node = state.current_node = root_image(ix);
  ix.path[0] = {0, -1};
  ix.level = 0;
  for (std::int32_t child = leftmost_of(node); child != -1; child = leftmost_of(node)) {
    ++ix.level;
    node = level_load(ix.level, child);
    ix.path[ix.level].offset = -1;
  }
  return 1;
}

std::int16_t index_last(IndexFile& ix) {
  state.current_index = &ix;
  state.current_node = root_image(ix);
  ix.path[0].position = 0;
  ix.level = 0;
  if (entry_last() != -1) {
    for (;;) {
      // A node below the root may be empty for a moment during a deletion;
      // its only way down is then its leftmost child.
      std::int32_t child = child_at(entry_last());
      if (child == -1) break;
      ++ix.level;
      level_load(ix.level, child);
    }
  }
  ix.path[ix.level].offset = used_of(state.current_node);
  return 1;
}

namespace {

// Whether the node the cursor stands on is the one the last step stood on,
// with no slot changed since: the slot it was found in holds it still, first
// among any that match, so level_load would find it there.
bool step_still_here(const IndexFile& ix) {
  return ix.level > 0 && state.step_file == &ix && state.step_changes == state.pool_changes &&
         state.step_level == ix.level && state.step_position == ix.path[ix.level].position &&
         state.step_handle == ix.handle;
}

// level_load of that node, without looking through the pool: the same
// loop test, the same slot made current.
const std::uint8_t* step_again(IndexFile& ix) {
  std::int32_t position = ix.path[ix.level].position;
  for (std::int16_t k = 1; k < ix.level; ++k)
    if (ix.path[k].position == position) index_fatal(msg_reading, position);
  state.current_slot = state.step_slot;
  return state.current_node = state.pool[state.step_slot].node.data();
}

const std::uint8_t* step_load(IndexFile& ix) {
  return step_still_here(ix) ? step_again(ix) : level_load(ix.level, ix.path[ix.level].position);
}

void step_remember(const IndexFile& ix) {
  if (ix.level == 0) {  // the root is not in the pool
    state.step_file = nullptr;
    return;
  }
  state.step_file = &ix;
  state.step_handle = ix.handle;
  state.step_level = ix.level;
  state.step_position = ix.path[ix.level].position;
  state.step_slot = state.current_slot;
  state.step_changes = state.pool_changes;
  state.step_entry = static_cast<std::int16_t>(table_index(state.pool[state.current_slot].table, ix.path[ix.level].offset));
}

// index_next from an entry of a leaf to the next entry of the same leaf, the
// entry sizes taken from the leaf's table (true to the node, as entry_insert
// and entry_remove keep it) instead of measured again: what the full step
// does there, when the step before stood on the same entry.
bool step_within_leaf(KeyEntry& out, IndexFile& ix) {
  if (!step_still_here(ix)) return false;
  const PoolSlot& slot = state.pool[state.step_slot];
  const EntryTable& t = slot.table;
  const std::uint8_t* node = slot.node.data();
  std::int16_t offset = ix.path[ix.level].offset;
  int i = state.step_entry;
  if (i < 0 || i + 1 >= t.count || t.offsets[i] != offset || right_of(entry_at(node, offset)) != -1) return false;
  step_again(ix);
  std::int16_t next = t.offsets[i + 1];
  int end = i + 2 < t.count ? t.offsets[i + 2] : used_of(node);
  // Within a key record, whatever the bytes (see entry_copy).
  auto size = static_cast<std::size_t>(std::clamp(end - next, entry_overhead, key_record_size));
  std::memcpy(out.bytes.data(), entry_at(node, next), size);
  out.bytes[size - 1] = 0;
  ix.path[ix.level].offset = next;
  state.step_entry = static_cast<std::int16_t>(i + 1);
  return true;
}

}  // namespace

std::int16_t index_next(KeyEntry& out, IndexFile& ix) {
  state.current_index = &ix;
  if (step_within_leaf(out, ix)) return 1;
  const std::uint8_t* node = step_load(ix);
  std::int16_t o = ix.path[ix.level].offset;
  std::int32_t child = o >= used_of(node) ? -1 : child_at(o);
  while (child != -1) {
    ++ix.level;
    node = level_load(ix.level, child);
    ix.path[ix.level].offset = -1;
    child = leftmost_of(node);
  }
  for (;;) {
    if (entry_next(ix.path[ix.level].offset) < used_of(node)) break;
    if (ix.level == 0) {
      index_last(ix);
      return -2;
    }
    --ix.level;
    node = level_load(ix.level, ix.path[ix.level].position);
  }
  entry_copy(out.bytes.data(), entry_at(node, ix.path[ix.level].offset));
  step_remember(ix);
  return 1;
}

std::int16_t index_prev(KeyEntry& out, IndexFile& ix) {
  state.current_index = &ix;
  level_load(ix.level, ix.path[ix.level].position);
  std::int32_t child = child_at(entry_prev(ix.path[ix.level].offset));
  while (child != -1) {
    ++ix.level;
    level_load(ix.level, child);
    child = child_at(entry_last());
  }
  if (ix.path[ix.level].offset == -1) {
    do {
      if (ix.level == 0) {
        index_first(ix);
        return -2;
      }
      --ix.level;
    } while (ix.path[ix.level].offset == -1);
    level_load(ix.level, ix.path[ix.level].position);
  }
  entry_copy(out.bytes.data(), entry_at(state.current_node, ix.path[ix.level].offset));
  return 1;
}

std::int16_t index_find(KeyEntry& key, IndexFile& ix) {
  if (!key_record_sound(key)) return 0;
  std::int16_t r = index_search(key.bytes.data(), ix, 1);
  if (r == 1) entry_copy(key.bytes.data(), entry_at(state.current_node, ix.path[ix.level].offset));
  return r;
}

std::int16_t index_locate(KeyEntry& key, IndexFile& ix) {
  if (!key_record_sound(key)) return 0;
  if (index_search(key.bytes.data(), ix, 1) == 1) {
    entry_copy(key.bytes.data(), entry_at(state.current_node, ix.path[ix.level].offset));
    return 1;
  }
  return index_next(key, ix) == -2 ? -2 : 0;
}

std::int16_t index_find_entry(KeyEntry& key, IndexFile& ix) {
  if (!key_record_sound(key)) return 0;
  KeyEntry local;
  entry_copy(local.bytes.data(), key.bytes.data());
  if (index_find(local, ix) == 0) return 0;
  if (ix.dups == 1) {
    // A damaged file whose nodes are children of several entries (or of
    // each other) hands out the same entries again and again: a scan of
    // equal keys there would never end. One that has passed more entries
    // than the nodes it has stood in can hold is in such a file, and ends
    // as a damaged node does, with the read failure of the node it is at.
    std::int64_t passed = 0;
    std::int32_t farthest = 0;
    while (address_of(local.bytes.data()) != address_of(key.bytes.data())) {
      if (index_next(local, ix) == -2) return 0;
      if (key_compare(key_of(local.bytes.data()), key_of(key.bytes.data())) != 0) return 0;
      std::int32_t here = ix.path[ix.level].position;
      if (here > farthest) farthest = here;
      constexpr int most_per_node = entry_capacity / entry_overhead;  // 112, all with the empty key
      if (++passed > most_per_node * nodes_up_to(farthest)) index_fatal(msg_reading, here);
    }
  }
  entry_copy(key.bytes.data(), local.bytes.data());
  return 1;
}
