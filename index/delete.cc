// Key deletion: an entry named by key and data address leaves its leaf; a
// separator is first replaced by its in-order successor, which then leaves
// its leaf instead. A node below the root that falls under half_capacity
// merges with a neighbour or borrows one entry through the parent; merges
// cascade upward, and a root left empty gives way to its only child.
// Released nodes go to the free list at once, their pool slots given up.
#include <algorithm>
#include <cstring>

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

namespace {

// Whether replacing the entry at `offset` of `node` (the node at `level`,
// loaded now) by an entry of `size` bytes would need a ninth level.
bool replacement_needs_ninth_level(const std::uint8_t* node, std::int16_t level, std::int16_t offset, int size) {
  Node image;
  std::memcpy(image.data(), node, node_size);
  entry_remove(image.data(), offset);
  return growth_needs_ninth_level(state.leaf_level, level, image.data(), offset, size);
}

void slot_give_up(std::int16_t slot) {
  ++state.pool_changes;
  state.pool[slot].dirty = 0;
  state.pool[slot].owner = 0;
  state.pool[slot].table.count = -1;
}

void copy_record(std::uint8_t* record, const std::uint8_t* entry) {
  std::memset(record, 0, key_record_size);
  entry_copy(record, entry);
}

// The nodes a search of the tree has entered, and the farthest of them.
struct Visits {
  std::int64_t count = 0;
  std::int32_t farthest = 0;
};

// After a replacement that split nodes, the cursor from the root to the node
// at `target` (the successor's leaf): a descent from `node` (at `level`,
// loaded now) into every child whose key range holds `key`, so that it also
// finds its way among equal keys. In a sound tree it enters each node once
// at the most; one that has entered more nodes than the file can hold is
// going round a damaged file, which would keep it searching for ages, and
// ends with the read failure there.
bool cursor_to(std::int16_t level, const std::uint8_t* node, std::int32_t target, const char* key, Visits& visits) {
  IndexFile& ix = *state.current_index;
  if (level > 0) {
    std::int32_t here = position_of(node);
    if (here > visits.farthest) visits.farthest = here;
    if (++visits.count > nodes_up_to(visits.farthest)) index_fatal(msg_reading, here);
    if (here == target) return true;
  }
  if (leftmost_of(node) == -1) return false;
  struct Way {
    std::int16_t offset;
    std::int32_t child;
  } ways[entry_capacity / entry_overhead + 1];
  int count = 0;
  const char* lower = nullptr;  // key of the entry before the child; none for leftmost
  std::int16_t designator = -1;
  std::int16_t used = used_of(node);
  for (std::int16_t o = 0;; o = static_cast<std::int16_t>(o + entry_size(entry_at(node, o)))) {
    const char* upper = o < used ? key_of(entry_at(node, o)) : nullptr;
    bool above_lower = !lower || key_compare(lower, key) <= 0;
    bool below_upper = !upper || key_compare(key, upper) <= 0;
    if (above_lower && below_upper)
      ways[count++] = {designator, designator < 0 ? leftmost_of(node) : right_of(entry_at(node, designator))};
    if (o >= used) break;
    lower = upper;
    designator = o;
  }
  // The ways through nodes the pool holds first: the new path is what the
  // replacement has just worked on, so in the common case it is found
  // without a read, where the range test alone (inclusive on both sides)
  // would first search the subtree left of the successor's key. Each way is
  // taken from the table: the descents below reuse the slot `node` is in.
  std::stable_partition(ways, ways + count, [](const Way& w) { return pool_holds(w.child); });
  for (int w = 0; w < count; ++w) {
    ix.path[level].offset = ways[w].offset;
    ix.level = static_cast<std::int16_t>(level + 1);
    const std::uint8_t* child = level_load(ix.level, ways[w].child);
    if (cursor_to(ix.level, child, target, key, visits)) return true;
  }
  return false;
}

void root_collapse() {
  IndexFile& ix = *state.current_index;
  std::uint8_t* root = root_image(ix);
  std::int32_t child_position = leftmost_of(root);
  std::uint8_t* child = level_load(1, child_position);
  node_changed(root);
  std::memcpy(root, child, node_size);
  set_height(ix.header.data(), static_cast<std::int16_t>(height_of(ix.header.data()) - 1));
  node_release(child_position, child);
  slot_give_up(state.current_slot);
}

// The neighbour, then the child, fetched at the level below the parent, so
// that both are held: the child's fetch never takes the neighbour's slot,
// since a pool read takes the slot after current_slot.
struct Held {
  std::uint8_t* neighbour = nullptr;
  std::int16_t neighbour_slot = 0;
  std::int16_t last = -1;  // the neighbour's last entry, when asked for
  std::uint8_t* child = nullptr;
  std::int16_t child_slot = 0;
};

Held hold_both(std::int16_t level, std::int32_t neighbour_position, std::int32_t child_position, bool want_last) {
  IndexFile& ix = *state.current_index;
  // A damaged parent that names one node as two of its children would have
  // that node merged with itself, or lend it its own entries.
  if (neighbour_position == child_position) index_fatal(msg_reading, child_position);
  ix.level = static_cast<std::int16_t>(level + 1);
  Held held;
  held.neighbour = level_load(ix.level, neighbour_position);
  held.neighbour_slot = state.current_slot;
  if (want_last) held.last = entry_last();
  state.second_node = held.neighbour;
  held.child = level_load(ix.level, child_position);
  held.child_slot = state.current_slot;
  return held;
}

enum class Rule { merge, borrow, nothing };

// Holds the neighbour and the child (u bytes, under a separator of s bytes)
// and decides: merge when u + s + n < 1014, else borrow one entry when
// n > u + s, else nothing. A borrow lifts the neighbour's first entry (its
// last, from a left neighbour) into the separator's place; one that would
// split the path up through the root of an eight-level tree is not made.
Rule hold_and_decide(std::int16_t level, std::int16_t separator, std::int32_t neighbour_position,
                     std::int32_t child_position, int u, int s, bool left, Held& held) {
  held = hold_both(level, neighbour_position, child_position, left);
  int n = used_of(held.neighbour);
  if (u + s + n < entry_capacity) return Rule::merge;
  if (n <= u + s) return Rule::nothing;
  if (state.leaf_level >= path_depth - 1) {
    int lifted = entry_size(entry_at(held.neighbour, left ? held.last : 0));
    IndexFile& ix = *state.current_index;
    ix.level = level;
    const std::uint8_t* parent = level_load(level, ix.path[level].position);
    if (replacement_needs_ninth_level(parent, level, separator, lifted)) return Rule::nothing;
    held = hold_both(level, neighbour_position, child_position, left);
  }
  return Rule::borrow;
}

enum class Side { right, left };

// The child at `child_position` (u bytes) below `parent` (at `level`,
// loaded now) merges with, or borrows from, its neighbour on `side`, the
// node on the other side of the parent's entry at `separator`. Both sides
// take the same steps with the two nodes in key order, `low` and `high`:
// the separator comes down into the child on the neighbour's side, carrying
// high's leftmost child; a merge then moves high's entries behind low's and
// releases high; a borrow lifts the neighbour's entry nearest the child into
// the separator's place, its right child becoming high's leftmost. Returns
// 1 after a merge (the parent lost an entry), else 0.
std::int16_t rebalance_with(Side side, std::uint8_t* parent, std::int16_t level, std::int16_t separator,
                            std::int32_t child_position, std::int16_t u) {
  IndexFile& ix = *state.current_index;
  int s = entry_size(entry_at(parent, separator));
  if (s + u >= entry_capacity) return 0;
  std::uint8_t e[key_record_size];
  copy_record(e, entry_at(parent, separator));
  bool left = side == Side::left;
  std::int32_t neighbour_position = right_of(e);
  if (left) {
    std::int16_t before = entry_prev(separator);
    neighbour_position = before < 0 ? leftmost_of(parent) : right_of(entry_at(parent, before));
  }

  Held held;
  Rule rule = hold_and_decide(level, separator, neighbour_position, child_position, u, s, left, held);
  if (rule == Rule::nothing) return 0;
  std::uint8_t* child = held.child;
  std::uint8_t* neighbour = held.neighbour;
  std::uint8_t* low = left ? neighbour : child;
  std::uint8_t* high = left ? child : neighbour;

  state.pool[held.neighbour_slot].dirty = 1;
  state.pool[held.child_slot].dirty = 1;
  set_right(e, leftmost_of(high));
  entry_insert(child, e, left ? 0 : used_of(child));
  ix.level = level;
  ix.path[level].offset = separator;
  if (rule == Rule::merge) {
    std::int16_t low_used = used_of(low), high_used = used_of(high);
    node_changed(low);
    std::memcpy(entry_at(low, low_used), entry_at(high, 0), static_cast<std::size_t>(high_used));
    set_used(low, static_cast<std::int16_t>(low_used + high_used));
    node_release(left ? child_position : neighbour_position, high);
    slot_give_up(left ? held.child_slot : held.neighbour_slot);
    return 1;
  }
  std::int16_t nearest = left ? held.last : 0;
  std::uint8_t lifted[key_record_size];
  copy_record(lifted, entry_at(neighbour, nearest));
  entry_remove(neighbour, nearest);
  set_leftmost(high, right_of(lifted));
  separator_replace(lifted);
  return 0;
}

}  // namespace

void separator_replace(std::uint8_t* entry, bool* split) {
  IndexFile& ix = *state.current_index;
  std::int16_t level = ix.level;
  std::uint8_t* node = level_load(level, ix.path[level].position);
  std::int16_t offset = ix.path[level].offset;
  set_right(entry, right_of(entry_at(node, offset)));
  entry_remove(node, offset);
  entry_prev(offset);
  insert_upward(entry, ix, split);
  mark_dirty();
}

std::int16_t node_rebalance(std::int32_t child_position, std::int16_t child_used) {
  IndexFile& ix = *state.current_index;
  auto level = static_cast<std::int16_t>(ix.level - 1);
  ix.level = level;
  std::int16_t p = ix.path[level].offset;
  std::uint8_t* parent = level_load(level, ix.path[level].position);
  std::int16_t n = entry_next(p);
  if (n < used_of(parent)) return rebalance_with(Side::right, parent, level, n, child_position, child_used);
  return rebalance_with(Side::left, parent, level, p, child_position, child_used);
}

}  // namespace index_detail

using namespace index_detail;
using namespace index_layout;

std::int16_t index_delete(KeyEntry& entry, IndexFile& ix) {
  if (!key_record_sound(entry)) return 0;
  const KeyEntry caller = entry;
  if (index_find_entry(entry, ix) == 0) return 0;
  std::uint8_t* record = entry.bytes.data();

  if (right_of(record) != -1) {
    // A separator: its in-order successor, the first entry of the leftmost
    // leaf of its right subtree, takes its place and leaves that leaf.
    std::int16_t s = ix.level;
    std::int16_t at = ix.path[s].offset;
    const std::uint8_t* node = nullptr;
    for (std::int32_t child = right_of(record); child != -1; child = leftmost_of(node)) {
      ++ix.level;
      node = level_load(ix.level, child);
      ix.path[ix.level].offset = -1;
    }
    std::int16_t leaf = ix.level;
    std::int32_t leaf_position = ix.path[leaf].position;
    ix.path[leaf].offset = 0;
    std::uint8_t successor[key_record_size];
    copy_record(successor, entry_at(node, 0));

    state.leaf_level = leaf;
    ix.level = s;
    if (leaf >= path_depth - 1) {
      const std::uint8_t* holder = level_load(s, ix.path[s].position);
      if (replacement_needs_ninth_level(holder, s, at, entry_size(successor))) {
        entry = caller;
        return 0;
      }
    }
    bool split = false;
    separator_replace(successor, &split);
    if (split) {
      ix.level = 0;
      Visits visits;
      cursor_to(0, level_load(0, 0), leaf_position, key_of(successor), visits);
      leaf = ix.level;
      ix.path[leaf].offset = 0;
    }
    ix.level = leaf;
  }

  state.leaf_level = ix.level;
  for (;;) {
    std::int16_t level = ix.level;
    std::uint8_t* node = level_load(level, ix.path[level].position);
    entry_remove(node, ix.path[level].offset);
    mark_dirty();
    std::int16_t used = used_of(node);
    if (level == 0) {
      if (used == 0 && leftmost_of(node) != -1) root_collapse();
      break;
    }
    if (used >= half_capacity) break;
    if (node_rebalance(position_of(node), used) != 1) break;
  }

  index_search(record, ix, 0);
  return 1;
}
