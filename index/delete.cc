// Key deletion: an entry named by key and data address leaves its leaf; a
// separator is first replaced by its in-order successor, which then leaves
// its leaf instead. A node below the root that falls under half_capacity
// merges with a neighbour or borrows one entry through the parent; merges
// cascade upward, and a root left empty gives way to its only child.
// Released nodes go to the free list at once, their pool slots given up.
#include <cstring>

#include "index/internal.h"

namespace index_detail {

using namespace index_layout;

namespace {

// The level of the leaves in the tree being changed: a borrow must not grow
// a tree of eight levels, whose cursor has no room for a ninth.
std::int16_t leaf_level = 0;

// Whether replacing the entry at `offset` of the node at `level` (loaded
// now) by an entry of `size` bytes would need a ninth level.
bool replacement_needs_ninth_level(std::int16_t level, std::int16_t offset, int size) {
  Node image;
  std::memcpy(image.data(), state.current_node, node_size);
  entry_remove(image.data(), offset);
  return growth_needs_ninth_level(leaf_level, level, image.data(), offset, size);
}

void slot_give_up(std::int16_t slot) {
  state.pool[slot].dirty = 0;
  state.pool[slot].owner = 0;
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
// at `target` (the successor's leaf): a descent into every child whose key
// range holds `key`, so that it also finds its way among equal keys. In a
// sound tree it enters each node once at the most; one that has entered
// more nodes than the file can hold is going round a damaged file, which
// would keep it searching for ages, and ends with the read failure there.
bool cursor_to(std::int16_t level, std::int32_t target, const char* key, Visits& visits) {
  IndexFile& ix = *state.current_index;
  if (level > 0) {
    std::int32_t here = position_of(state.current_node);
    if (here > visits.farthest) visits.farthest = here;
    if (++visits.count > nodes_up_to(visits.farthest)) index_fatal(msg_reading, here);
  }
  if (level > 0 && position_of(state.current_node) == target) return true;
  if (leftmost_of(state.current_node) == -1) return false;
  struct Way {
    std::int16_t offset;
    std::int32_t child;
  } ways[entry_capacity / entry_overhead + 1];
  int count = 0;
  const char* lower = nullptr;  // key of the entry before the child; none for leftmost
  std::int16_t designator = -1;
  std::int16_t used = used_of(state.current_node);
  for (std::int16_t o = 0;; o = static_cast<std::int16_t>(o + entry_size(entry_at(state.current_node, o)))) {
    const char* upper = o < used ? key_of(entry_at(state.current_node, o)) : nullptr;
    bool above_lower = !lower || key_compare(lower, key) <= 0;
    bool below_upper = !upper || key_compare(key, upper) <= 0;
    if (above_lower && below_upper)
      ways[count++] = {designator, designator < 0 ? leftmost_of(state.current_node)
                                                  : right_of(entry_at(state.current_node, designator))};
    if (o >= used) break;
    lower = upper;
    designator = o;
  }
  for (int w = 0; w < count; ++w) {
    ix.path[level].offset = ways[w].offset;
    ix.level = static_cast<std::int16_t>(level + 1);
    level_load(ix.level, ways[w].child);
    if (cursor_to(ix.level, target, key, visits)) return true;
  }
  return false;
}

void root_collapse() {
  IndexFile& ix = *state.current_index;
  std::uint8_t* root = root_image(ix);
  std::int32_t child = leftmost_of(root);
  level_load(1, child);
  std::memcpy(root, state.current_node, node_size);
  set_height(ix.header.data(), static_cast<std::int16_t>(height_of(ix.header.data()) - 1));
  node_release(child, state.current_node);
  slot_give_up(state.current_slot);
}

// The neighbour, then the child, fetched at the level below the parent, so
// that both are held: the child's fetch never takes the neighbour's slot,
// since a pool read takes the slot after current_slot.
struct Held {
  std::uint8_t* neighbour = nullptr;
  std::int16_t neighbour_slot = 0;
  std::int16_t last = -1;  // the neighbour's last entry, when asked for
};

Held hold_both(std::int16_t level, std::int32_t neighbour_position, std::int32_t child_position, bool want_last) {
  IndexFile& ix = *state.current_index;
  // A damaged parent that names one node as two of its children would have
  // that node merged with itself, or lend it its own entries.
  if (neighbour_position == child_position) index_fatal(msg_reading, child_position);
  ix.level = static_cast<std::int16_t>(level + 1);
  level_load(ix.level, neighbour_position);
  Held held{state.current_node, state.current_slot, static_cast<std::int16_t>(want_last ? entry_last() : -1)};
  state.second_node = state.current_node;
  level_load(ix.level, child_position);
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
  if (leaf_level >= path_depth - 1) {
    int lifted = entry_size(entry_at(held.neighbour, left ? held.last : 0));
    IndexFile& ix = *state.current_index;
    ix.level = level;
    level_load(level, ix.path[level].position);
    if (replacement_needs_ninth_level(level, separator, lifted)) return Rule::nothing;
    held = hold_both(level, neighbour_position, child_position, left);
  }
  return Rule::borrow;
}

std::int16_t rebalance_with_right(std::int16_t level, std::int16_t separator, std::int32_t child_position,
                                  std::int16_t u) {
  IndexFile& ix = *state.current_index;
  std::uint8_t* parent = state.current_node;
  int s = entry_size(entry_at(parent, separator));
  if (s + u >= entry_capacity) return 0;
  std::uint8_t e[key_record_size];
  copy_record(e, entry_at(parent, separator));
  std::int32_t neighbour_position = right_of(e);

  Held held;
  Rule rule = hold_and_decide(level, separator, neighbour_position, child_position, u, s, false, held);
  if (rule == Rule::nothing) return 0;
  bool merge = rule == Rule::merge;
  int n = used_of(held.neighbour);
  std::uint8_t* neighbour = held.neighbour;
  std::int16_t neighbour_slot = held.neighbour_slot;

  std::uint8_t* child = state.current_node;
  set_right(e, leftmost_of(neighbour));
  entry_insert(child, e, used_of(child));
  mark_dirty();
  if (merge) {
    std::memcpy(entry_at(child, used_of(child)), entry_at(neighbour, 0), static_cast<std::size_t>(n));
    set_used(child, static_cast<std::int16_t>(used_of(child) + n));
    node_release(neighbour_position, neighbour);
    slot_give_up(neighbour_slot);
    ix.level = level;
    ix.path[level].offset = separator;
    return 1;
  }
  std::uint8_t lifted[key_record_size];
  copy_record(lifted, entry_at(neighbour, 0));
  auto size = static_cast<std::int16_t>(entry_size(lifted));
  area_close(neighbour, 0, size);
  set_used(neighbour, static_cast<std::int16_t>(n - size));
  set_leftmost(neighbour, right_of(lifted));
  state.pool[neighbour_slot].dirty = 1;
  ix.level = level;
  ix.path[level].offset = separator;
  separator_replace(lifted);
  return 0;
}

std::int16_t rebalance_with_left(std::int16_t level, std::int16_t separator, std::int32_t child_position,
                                 std::int16_t u) {
  IndexFile& ix = *state.current_index;
  std::uint8_t* parent = state.current_node;
  int s = entry_size(entry_at(parent, separator));
  if (s + u >= entry_capacity) return 0;
  std::uint8_t e[key_record_size];
  copy_record(e, entry_at(parent, separator));
  std::int16_t before = entry_prev(separator);
  std::int32_t neighbour_position = before < 0 ? leftmost_of(parent) : right_of(entry_at(parent, before));

  Held held;
  Rule rule = hold_and_decide(level, separator, neighbour_position, child_position, u, s, true, held);
  if (rule == Rule::nothing) return 0;
  bool merge = rule == Rule::merge;
  int n = used_of(held.neighbour);
  std::uint8_t* neighbour = held.neighbour;
  std::int16_t neighbour_slot = held.neighbour_slot;
  std::int16_t last = held.last;

  std::uint8_t* child = state.current_node;
  state.pool[neighbour_slot].dirty = 1;
  set_right(e, leftmost_of(child));
  entry_insert(child, e, 0);
  if (merge) {
    int c = used_of(child);
    std::memcpy(entry_at(neighbour, n), entry_at(child, 0), static_cast<std::size_t>(c));
    set_used(neighbour, static_cast<std::int16_t>(n + c));
    node_release(child_position, child);
    slot_give_up(state.current_slot);
    ix.level = level;
    ix.path[level].offset = separator;
    return 1;
  }
  set_leftmost(child, right_of(entry_at(neighbour, last)));
  std::uint8_t lifted[key_record_size];
  copy_record(lifted, entry_at(neighbour, last));
  set_used(neighbour, last);
  mark_dirty();
  ix.level = level;
  ix.path[level].offset = separator;
  separator_replace(lifted);
  return 0;
}

}  // namespace

void separator_replace(std::uint8_t* entry, bool* split) {
  IndexFile& ix = *state.current_index;
  std::int16_t level = ix.level;
  level_load(level, ix.path[level].position);
  std::int16_t offset = ix.path[level].offset;
  set_right(entry, right_of(entry_at(state.current_node, offset)));
  entry_remove(state.current_node, offset);
  entry_prev(offset);
  insert_upward(entry, ix, split);
  mark_dirty();
}

std::int16_t node_rebalance(std::int32_t child_position, std::int16_t child_used) {
  IndexFile& ix = *state.current_index;
  auto level = static_cast<std::int16_t>(ix.level - 1);
  ix.level = level;
  std::int16_t p = ix.path[level].offset;
  level_load(level, ix.path[level].position);
  std::int16_t n = entry_next(p);
  if (n < used_of(state.current_node)) return rebalance_with_right(level, n, child_position, child_used);
  return rebalance_with_left(level, p, child_position, child_used);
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
    std::int32_t child = right_of(record);
    while (child != -1) {
      ++ix.level;
      level_load(ix.level, child);
      ix.path[ix.level].offset = -1;
      child = leftmost_of(state.current_node);
    }
    std::int16_t leaf = ix.level;
    std::int32_t leaf_position = ix.path[leaf].position;
    ix.path[leaf].offset = 0;
    std::uint8_t successor[key_record_size];
    copy_record(successor, entry_at(state.current_node, 0));

    leaf_level = leaf;
    ix.level = s;
    if (leaf >= path_depth - 1) {
      level_load(s, ix.path[s].position);
      if (replacement_needs_ninth_level(s, at, entry_size(successor))) {
        entry = caller;
        return 0;
      }
    }
    bool split = false;
    separator_replace(successor, &split);
    if (split) {
      ix.level = 0;
      level_load(0, 0);
      Visits visits;
      cursor_to(0, leaf_position, key_of(successor), visits);
      leaf = ix.level;
      ix.path[leaf].offset = 0;
    }
    ix.level = leaf;
  }

  leaf_level = ix.level;
  for (;;) {
    std::int16_t level = ix.level;
    level_load(level, ix.path[level].position);
    entry_remove(state.current_node, ix.path[level].offset);
    mark_dirty();
    std::int16_t used = used_of(state.current_node);
    if (level == 0) {
      if (used == 0 && leftmost_of(state.current_node) != -1) root_collapse();
      break;
    }
    if (used >= half_capacity) break;
    if (node_rebalance(position_of(state.current_node), used) != 1) break;
  }

  index_search(record, ix, 0);
  return 1;
}
