// Key insertion: the descent to a leaf, then bottom-up insertion that splits
// full nodes and grows a new root when the old one splits.
//
// Only the 33-byte moving entry is carried while climbing; every node is
// fetched again by position through the pool. A split's new node is written
// at once, so that the file has grown before the next allocation.
#include <cstring>

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

// Turns a cursor offset into the place just after that entry: -1 gives 0, and a 25-byte entry at
// 25 gives 50.
std::int16_t insertion_offset(const std::uint8_t* node, std::int16_t offset) {
  return offset < 0 ? 0 : static_cast<std::int16_t>(offset + entry_size(entry_at(node, offset)));
}

// Leaves `used` alone; the caller must have made sure that n more bytes fit, and must raise `used`
// afterwards.
void area_open(std::uint8_t* node, std::int16_t offset, std::int16_t n) {
  std::uint8_t* at = entry_at(node, offset);
  std::memmove(at + n, at, static_cast<std::size_t>(used_of(node) - offset));
}

void area_close(std::uint8_t* node, std::int16_t offset, std::int16_t n) {
  std::uint8_t* at = entry_at(node, offset);
  std::memmove(at, at + n, static_cast<std::size_t>(used_of(node) - offset - n));
}

// The order matters: area_open needs the old `used`, while the table update reads keys by the new
// one.
void entry_insert(std::uint8_t* node, const std::uint8_t* entry, std::int16_t offset) {
  auto n = static_cast<std::int16_t>(entry_size(entry));
  area_open(node, offset, n);
  entry_copy(entry_at(node, offset), entry);
  set_used(node, static_cast<std::int16_t>(used_of(node) + n));
  table_entry_inserted(node, offset, n);
}

void entry_remove(std::uint8_t* node, std::int16_t offset) {
  // The size must be read before area_close overwrites the entry.
  auto n = static_cast<std::int16_t>(entry_size(entry_at(node, offset)));
  area_close(node, offset, n);
  set_used(node, static_cast<std::int16_t>(used_of(node) - n));
  table_entry_removed(node, offset, n);
}

// Picks the last entry that starts below the limit. With 1000 bytes of 25-byte entries the limit
// is 504, so the split is at 500, entry 20. An empty node gives 0.
std::int16_t split_offset(const std::uint8_t* node) {
  int limit = used_of(node) / 2 + 4;
  std::int16_t split = 0;
  for (int o = 0; o < limit && o < used_of(node); o += entry_size(entry_at(node, o))) split = static_cast<std::int16_t>(o);
  return split;
}

// Entries before the split stay, those after it move to a new node, and the one at the split goes
// up in `promoted`. The path offset of this level must already be the insertion offset.
void node_split(std::int16_t level, const std::uint8_t* entry, std::uint8_t* promoted) {
  IndexFile& ix = *state.current_index;
  std::uint8_t* node = state.current_node;
  std::int16_t i = ix.path[level].offset;
  std::int16_t split = split_offset(node);
  // With the table marked stale, the raw moves below need not maintain it.
  node_changed(node);

  int promoted_size;
  // The new entry falls exactly between the halves, so it is itself promoted and nothing is taken
  // out of the node.
  if (i == split) {
    std::memcpy(promoted, entry, key_record_size);
    promoted_size = entry_size(promoted);
  } else {
    entry_copy(promoted, entry_at(node, split));
    promoted_size = entry_size(promoted);
    area_close(node, split, static_cast<std::int16_t>(promoted_size));
    set_used(node, static_cast<std::int16_t>(used_of(node) - promoted_size));
  }

  std::int16_t slot = pool_victim();
  std::uint8_t* fresh = state.pool[slot].node.data();
  state.second_node = fresh;
  int moved = used_of(node) - split;
  std::memmove(entry_at(fresh, 0), entry_at(node, split), static_cast<std::size_t>(moved));
  set_position(fresh, node_allocate());
  set_used(fresh, static_cast<std::int16_t>(moved));
  // The promoted entry's old right child holds the keys just below the moved ones, so it becomes
  // their leftmost child. This must be read before set_right replaces it with the new node.
  set_leftmost(fresh, right_of(promoted));
  set_used(node, split);
  set_right(promoted, position_of(fresh));

  // Offsets beyond the split lose both the left half and the promoted entry: 1000 with a split at
  // 500 and 25 bytes promoted becomes 475.
  if (i < split)
    entry_insert(node, entry, i);
  else if (i > split)
    entry_insert(fresh, entry, static_cast<std::int16_t>(i - split - promoted_size));
  write_at(ix.handle, position_of(fresh), fresh, node_size);
}

// The root stays at position 0 inside the header, so its remaining lower half moves out to a new
// node and the root keeps one entry between the two halves.
void root_grow(const std::uint8_t* promoted) {
  IndexFile& ix = *state.current_index;
  std::uint8_t* root = root_image(ix);
  // This buffer still holds the split's upper half, but node_split has already written that to the
  // file, so it can be reused.
  std::uint8_t* left = state.second_node;
  node_changed(root);
  node_changed(left);
  std::memcpy(left, root, node_size);
  set_position(left, node_allocate());
  write_at(ix.handle, position_of(left), left, node_size);
  set_leftmost(root, position_of(left));
  entry_copy(entry_at(root, 0), promoted);
  set_used(root, static_cast<std::int16_t>(entry_size(promoted)));
  set_height(ix.header.data(), static_cast<std::int16_t>(height_of(ix.header.data()) + 1));
  ix.header_dirty = 1;
}

// Expects the cursor and current node left by index_search at the leaf. Each turn either places
// the moving entry or splits the node and carries the promoted entry to the parent.
std::int16_t insert_upward(const std::uint8_t* entry, IndexFile& ix, bool* split_out) {
  state.current_index = &ix;
  std::uint8_t moving[key_record_size];
  std::memcpy(moving, entry, key_record_size);
  bool split = false;
  for (;;) {
    std::int16_t level = ix.level;
    std::uint8_t* node = state.current_node;
    std::int16_t at = insertion_offset(node, ix.path[level].offset);
    // node_split reads this offset, and without a split it leaves the cursor on the new entry.
    ix.path[level].offset = at;
    mark_dirty();
    // An exact fit is allowed: with a capacity of 1014, 989 + 25 goes in and 990 + 25 splits.
    if (used_of(node) + entry_size(moving) <= entry_capacity) {
      entry_insert(node, moving, at);
      break;
    }
    split = true;
    std::uint8_t promoted[key_record_size] = {};
    node_split(level, moving, promoted);
    std::memcpy(moving, promoted, key_record_size);
    if (--ix.level < 0) {
      root_grow(moving);
      break;
    }
    level_load(ix.level, ix.path[ix.level].position);
  }
  // Splits move entries between nodes and may add a level, so the path is stale and is found again
  // from the caller's untouched entry.
  if (split) index_search(entry, ix, 0);
  if (split_out) *split_out = split;
  return 1;
}

// Follows the splits an insertion would cause without changing a node. One level with room ends
// the chain; a full root means another level.
bool growth_needs_ninth_level(std::int16_t leaf_level, std::int16_t level, const std::uint8_t* node,
                              std::int16_t insert_offset, int size) {
  if (leaf_level < path_depth - 1) return false;
  IndexFile& ix = *state.current_index;
  // Works on a copy, since loading the parent may reuse the buffer `node` lies in.
  Node image;
  std::memcpy(image.data(), node, node_size);
  for (;;) {
    if (used_of(image.data()) + size <= entry_capacity) return false;
    if (level == 0) return true;
    std::int16_t split = split_offset(image.data());
    // Mirrors node_split's choice: the moving entry's size carries on upward only when it lands on
    // the split itself.
    if (insert_offset != split) size = entry_size(entry_at(image.data(), split));
    --level;
    std::memcpy(image.data(), level_load(level, ix.path[level].position), node_size);
    insert_offset = insertion_offset(image.data(), ix.path[level].offset);
  }
}

}  // namespace index_detail

using namespace index_detail;
using namespace index_layout;

std::int16_t index_insert(KeyEntry& entry, IndexFile& ix) {
  if (!key_record_sound(entry)) return 0;
  std::int16_t met_equal = 0;
  index_search(entry.bytes.data(), ix, 0, &met_equal);
  if (ix.dups == 0 && met_equal) return 0;
  std::int16_t leaf = ix.level;
  if (leaf >= path_depth - 1) {
    if (growth_needs_ninth_level(leaf, leaf, state.current_node,
                                 insertion_offset(state.current_node, ix.path[leaf].offset),
                                 entry_size(entry.bytes.data())))
      return 0;
    // The dry run fetched the levels above; stand on the leaf again.
    level_load(leaf, ix.path[leaf].position);
    ix.level = leaf;
  }
  // Set only after every refusal, so a refused record comes back unchanged. A leaf entry has no
  // right child.
  set_right(entry.bytes.data(), -1);
  return insert_upward(entry.bytes.data(), ix);
}
