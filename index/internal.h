// The library's internal operations and its process-wide state, shared by
// the units that implement it and by its tests. Not for callers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "index/index.h"

namespace index_detail {

// Where each entry of a node starts, and whether the keys are in key order
// (non-decreasing), so that a search can bisect instead of walking from the
// first entry. Made by the check's walk when a node is read; kept true to
// the node by entry_insert and entry_remove, and dropped by node_changed
// for every other change (the next search makes it again, with one walk).
struct EntryTable {
  static constexpr int most = index_layout::entry_capacity / index_layout::entry_overhead;  // 112 empty keys
  std::int16_t count = -1;  // entries; -1: none made
  bool ordered = false;
  // Whether `ordered` has been found yet: a node read into the pool has its
  // order found at its first search (table_order), which a walk never needs.
  bool order_known = true;
  // Made by the check of the node as read, with no change to it since.
  bool as_read = false;
  std::array<std::int16_t, most> offsets{};
};

struct PoolSlot {
  std::int16_t dirty = 0;
  std::int16_t owner = 0;  // handle of the file the node belongs to; 0 = given up
  Node node{};
  // Zeros behind the node, never written: a second guard, so that an entry
  // read near the end of a node whose bytes another program changed behind
  // a kept check (see KeptCheck) would run into them, not into the next slot.
  std::array<std::uint8_t, index_layout::key_record_size> tail{};
  EntryTable table;
};

// Node images that passed the read check, remembered so that a node read
// again with the same 1024 bytes (one comparison) needs no check and gets
// its entry table back: a fixed number (64 of 1024 bytes: 64 KiB of images)
// shared by all open files, each known by (owner handle, position), placed
// by a hash of the two, forgotten when the file is closed (handle numbers
// are reused).
struct CheckedImage {
  std::int16_t owner = 0;  // 0: none
  std::int32_t position = -1;
  Node image{};
  EntryTable table;
};
inline constexpr int checked_images = 64;

// The check of a node kept by (owner handle, position) without its image,
// for files this process holds locked against other programs (the seam's
// FileOps::locked): their bytes on disk change only by this process's own
// writes, and every write forgets the check of what it wrote (file_access),
// as closing a file forgets all of its own. A node read again then needs no
// check: its `used`, `leftmost` and last entry's NUL are compared with what
// was checked, and the entry table comes back. A program that writes the file
// without taking the lock can fool it: entries changed inside the same
// `used` are then searched with the old table, which gives wrong results but
// never a read outside the node (key lengths clamped at each use and the NUL
// at `used` - 1 stop every scan; the slot's zero tail is a second guard). Kept apart from the
// module state, which is reset by value: 4096 of them, hashed.
struct KeptCheck {
  std::int16_t owner = 0;  // 0: none
  std::int16_t used = 0;
  std::int32_t position = -1;
  std::int32_t leftmost = 0;
  EntryTable table;
};
inline constexpr int kept_checks = 1 << 12;  // the hash in pool.cc takes 12 bits
// Forgets the kept check of the node `handle` has at `position`, or (with
// position -1) all of its nodes, or (handle 0) everything.
void kept_forget(std::int16_t handle, std::int32_t position);
// Whether the handle's file is locked against other programs while open.
bool file_locked(std::int16_t handle);

// The tables of the roots of open files: a fixed number, so that nothing is
// allocated per file; the root of a file beyond them is searched by walking.
struct RootTable {
  const IndexFile* owner = nullptr;
  EntryTable table;
};
inline constexpr int root_tables = 4;

using NodePool = std::array<PoolSlot, 8>;

// Module state. Every public operation except index_flush and index_close
// sets current_index first; the pool and current_slot persist across calls
// and across files.
struct ModuleState {
  IndexFile* current_index = nullptr;
  std::uint8_t* current_node = nullptr;
  std::uint8_t* second_node = nullptr;
  std::int16_t current_slot = 0;
  std::int16_t pool_ready = 0;
  NodePool pool{};
  std::array<RootTable, root_tables> roots{};
  std::array<CheckedImage, checked_images> checked{};
  // The level of the leaves in the tree a deletion is changing: a borrow
  // must not grow a tree of eight levels, whose cursor has no room for a
  // ninth.
  std::int16_t leaf_level = 0;
  // Counts the changes of what the slots hold (a node's position field, an
  // owner): while it stands still, a node position of a file is found in
  // the slot it was found in before.
  std::uint32_t pool_changes = 0;
  // Set while index_search descends: the nodes it reads are searched; and
  // whether for an insertion, whose keys may come in key order.
  bool searching = false;
  bool inserting = false;
  // Where index_next last stood, for its next step: the file, the cursor's
  // level and node, the slot that held it, at pool_changes.
  const IndexFile* step_file = nullptr;
  std::int16_t step_handle = 0;
  std::int16_t step_level = 0;
  std::int16_t step_slot = 0;
  std::int32_t step_position = 0;
  std::uint32_t step_changes = 0;
  std::int16_t step_entry = -1;  // the cursor's entry in the node's table; -1: none
};

extern ModuleState state;

// Puts the library back as at program start: the module state as new, and
// every file the DOS file layer has open closed. For tests and fuzzers that
// run many programs' worth of calls in one process.
void library_reset();

inline std::uint8_t* root_image(IndexFile& ix) { return ix.header.data(); }
inline bool is_root(const std::uint8_t* node) { return node == state.current_index->header.data(); }

// Fatal reports: the message and the position concerned, then exit code 1.
// Every failed file call ends here; so does every sign of a damaged file,
// which is reported as a failed read (msg_reading) of the node at fault, so
// that no damaged byte is ever acted on. The damage checks, all of them:
//   - a node read (pool_read): its position field names another place, or
//     node_sound fails (used outside 0..1014; leftmost neither -1 nor at
//     least 1030; a key without its NUL within 25 bytes before used; a
//     right child that disagrees with leftmost about being a leaf; entries
//     that do not end exactly at used);
//   - the header on open: a root that fails node_sound, or a free list head
//     that is neither -1 nor at least 1030 (reported at position 0);
//   - a file length below 0 or with no room for one more node (position 0);
//   - the cursor (level_load): a child at a ninth level, or a node that is
//     its own ancestor on the path;
//   - the free list (node_allocate): a head naming a node in the pool or on
//     the path, or a next link neither -1 nor at least 1030;
//   - deletion (hold_both): a parent naming one node as both the child and
//     its neighbour;
//   - walks that meet more nodes or entries than the file can hold
//     (nodes_up_to): the cursor rebuild after a split, a scan of equal keys.
enum : std::int16_t { msg_open_close = 0, msg_reading = 1, msg_writing = 2 };
[[noreturn]] void index_fatal(std::int16_t message, std::int32_t position);

// File access: the only calls that reach the file.
void read_at(std::int32_t position, std::uint8_t* buffer, std::int16_t count);
void write_at(std::int16_t handle, std::int32_t position, const std::uint8_t* buffer, std::int16_t count);
std::int16_t file_create(std::string_view name);
std::int16_t file_open(std::string_view name);
void file_close(std::int16_t handle);
std::int32_t file_length(std::int16_t handle);

// The node pool.
void pool_init();
std::int16_t pool_lookup(std::int32_t position);
// Whether a slot holds the current file's node at `position`; changes nothing.
bool pool_holds(std::int32_t position);
// Writes a dirty slot's node to its owner's file at the node's position.
void pool_write_back(PoolSlot& slot);
std::int16_t pool_victim();
void pool_read(std::int32_t position);
// Both make the node current (current_node, and current_slot for a pooled
// one) and return it. level_load also records its position in the cursor.
std::uint8_t* node_fetch(std::int32_t position);
std::uint8_t* level_load(std::int16_t level, std::int32_t position);
void mark_dirty();
void pool_forget(IndexFile& ix);
std::int32_t node_allocate();
void node_release(std::int32_t position, std::uint8_t* image);

// Whether a node image read from the file can be trusted: used within
// 0..1014, entries that end exactly at used with keys of at most 24 bytes,
// child positions that are -1 throughout (a leaf) or all at least 1030.
// A sound node's entry table is made in the same walk, when one is given,
// with its order found too unless `with_order` is false.
bool node_sound(const std::uint8_t* node, EntryTable* table = nullptr, bool with_order = true);

// Entry tables. table_of finds the table of a node image held in the pool,
// or of the root of an open file that has one (else nullptr). node_changed
// is the one way to say that a node's entries changed other than through
// entry_insert or entry_remove: its table is dropped.
EntryTable* table_of(const std::uint8_t* node);
void node_changed(const std::uint8_t* node);
// The table of `node`, made now with one walk when it was dropped; nullptr
// when the node has no place for one.
const EntryTable* table_ready(const std::uint8_t* node);
// Finds the order of the table table_ready has just given for `node`.
const EntryTable* table_order(const std::uint8_t* node);
// A pooled node's table made as it was read, whose order was just found: the
// node's kept check, if it has one, learns the order.
void kept_order_found(const EntryTable& table);
// Takes a root table for `ix` (none when all are taken), or gives it back.
void root_table_take(const IndexFile& ix);
void root_table_give_back(const IndexFile& ix);
// Whether every table made agrees with a fresh walk of its node: for tests.
bool tables_agree();

// Makes a table entry by entry, in the order of a walk.
struct TableMaker {
  EntryTable* table = nullptr;
  std::string_view previous;
  void start(EntryTable* t);
  bool add(int offset, const std::uint8_t* entry, int key_length);  // always true
};
// Keep a table true to its node (nothing when the node has none).
void table_entry_inserted(std::uint8_t* node, int offset, int size);
void table_entry_removed(std::uint8_t* node, int offset, int size);
// node_search and entry_before over a table.
std::int16_t table_search(const std::uint8_t* node, const EntryTable& t, std::string_view wanted, std::int16_t& at,
                          std::int16_t& before);
std::int16_t table_before(const EntryTable& t, int offset);
// The index of the entry at `offset` in a table, or -1.
int table_index(const EntryTable& t, int offset);
// Whether a key record's key has its NUL within the record.
bool key_record_sound(const KeyEntry& record);

// How many nodes a sound file can hold at positions up to `farthest`, the
// root included: one in each 1024 bytes from 1030 on. A walk of a damaged
// file whose nodes are children of several entries meets the same nodes
// again and again; one that meets more than this is in such a file.
std::int64_t nodes_up_to(std::int32_t farthest);

// Search and traversal inside current_node; offsets found are stored in
// path[level].offset of current_index too.
std::int16_t entry_next(std::int16_t offset);
std::int16_t entry_prev(std::int16_t offset);
std::int16_t entry_before(std::int16_t offset);
std::int16_t entry_last();
void entry_copy(std::uint8_t* destination, const std::uint8_t* source);
std::int16_t node_search(const std::uint8_t* key, std::int16_t& at, std::int16_t& before);
// The descent from the root. `met_equal`, when given, is set to 1 when some
// node on the way held an equal key (insertion refuses those with dups 0).
std::int16_t index_search(const std::uint8_t* key, IndexFile& ix, std::int16_t seek_match,
                          std::int16_t* met_equal = nullptr);

}  // namespace index_detail

namespace index_detail {

// Space inside one node's entry area.
void area_open(std::uint8_t* node, std::int16_t offset, std::int16_t n);
void area_close(std::uint8_t* node, std::int16_t offset, std::int16_t n);
void entry_insert(std::uint8_t* node, const std::uint8_t* entry, std::int16_t offset);
void entry_remove(std::uint8_t* node, std::int16_t offset);

// Insertion, bottom-up from the cursor's current level.
// `split`, when given, is set to whether any node split on the way.
std::int16_t insert_upward(const std::uint8_t* entry, IndexFile& ix, bool* split = nullptr);
void node_split(std::int16_t level, const std::uint8_t* entry, std::uint8_t* promoted);
void root_grow(const std::uint8_t* promoted);

// The offset at which an entry goes after the one at `offset` (-1: first).
std::int16_t insertion_offset(const std::uint8_t* node, std::int16_t offset);

// Where a node of `used` bytes splits: the start of the last entry that
// begins below used / 2 + 4.
std::int16_t split_offset(const std::uint8_t* node);

// Whether putting an entry of `size` bytes at `insert_offset` of `node` (an
// image of the node at cursor level `level`, with any removal already made)
// would split nodes all the way up through the root, leaving a tree deeper
// than the cursor can walk once the leaves lie at the last level. A dry run:
// nothing is changed.
bool growth_needs_ninth_level(std::int16_t leaf_level, std::int16_t level, const std::uint8_t* node,
                              std::int16_t insert_offset, int size);

// Deletion's internal steps.
std::int16_t node_rebalance(std::int32_t child_position, std::int16_t child_used);
void separator_replace(std::uint8_t* entry, bool* split = nullptr);

}  // namespace index_detail
