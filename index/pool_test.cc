/*
 * Exercises the node pool of the index library: which slot holds a node, when nodes and the header
 * reach the disk, and how damaged files and failing file calls end. A typical test writes a tree
 * with write_tree and opens it, then uses the public calls or sets state.current_index by hand
 * before calling index_detail functions, which work on that current index. The state is shared by
 * the open files, so switching it matters. Fatal errors end the process, so those cases run in a
 * child and are judged by exit code and exact output. A separate randomised test holds node_sound
 * against plain_check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "index/internal.h"
#include "testing/index_tree.h"
#include "platform/files/dos_file.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/recording_files.h"

using namespace index_layout;
using index_detail::state;
using index_testing::leaf;
using index_testing::three_levels;
using index_testing::two_levels;
using index_testing::TreeNode;
using platform::UseFileOps;
using index_testing::write_tree;
using testing_support::FileCall;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::RecordingFiles;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Builds the exact report a fatal error prints. The message index picks open/close (0), read (1)
// or write (2), and the "record number" is the byte position of the block, so the second leaf of a
// tree shows as 2054.
std::string fatal_text(int message, long position) {
  const char* m[] = {"ERROR - CANNOT OPEN/CLOSE FILE", "ERROR WHILE READING FILE", "ERROR WHILE WRITING FILE"};
  return "\n  " + std::string(m[message]) + " - Record Number " + std::to_string(position) + "\n";
}

std::string new_file_bytes() {
  std::string b(header_size, '\0');
  // The root fills the first 1024 bytes: position 0, used 0 and, at byte 6, a leftmost child of
  // -1, which makes it an empty leaf.
  b.replace(6, 4, "\xff\xff\xff\xff");
  // The free list head follows the root at byte 1024 and is -1 for an empty list. The explicit
  // length 6 is needed because the literal holds a NUL, where a plain C string would end.
  b.replace(1024, 6, "\xff\xff\xff\xff\x01\x00", 6);
  return b;
}


TEST(IndexPool, CreateWritesExactlyTheHeaderBlockAndTruncates) {
  ScratchDir dir;
  std::string path = dir.file("new.inx");
  // The old content is longer than the 1030-byte header block, so bytes left over from it would
  // show up in the comparison below.
  write_file(path, std::string(5000, 'x'));
  IndexFile ix{};
  EXPECT_EQ(index_create(path, ix, 0), 1);
  EXPECT_EQ(index_close(ix), 1);
  std::string bytes = read_file(path);
  EXPECT_EQ(bytes, new_file_bytes()) << first_difference(new_file_bytes(), bytes);

  IndexFile again{};
  ASSERT_EQ(index_open(path, again, 1), 1);
  KeyEntry e;
  // With used 0 and no child the cursor has nowhere to step, so the first index_next already
  // reports the end with -2.
  EXPECT_EQ(index_next(e, again), -2);
  index_close(again);
}

TEST(IndexPool, FlushAndCloseAfterOpenWriteNothing) {
  ScratchDir dir;
  std::string path = dir.file("a.inx");
  write_tree(path, two_levels());
  RecordingFiles files;
  // Installed after the tree is written, so only calls from here on are counted. It is declared
  // after the recorder it refers to, and so is destroyed before it.
  UseFileOps use(files);
  IndexFile ix{};
  index_open(path, ix, 0);
  index_testing::walk(ix);
  index_flush(ix);
  index_close(ix);
  EXPECT_EQ(files.calls(FileCall::write_at), 0);
}

TEST(IndexPool, AllocationTakesTheEndOfTheFileOrTheFreeListHead) {
  ScratchDir dir;
  IndexFile empty{};
  index_create(dir.file("e.inx"), empty, 0);
  // The free list is empty and the file is 1030 bytes long, so the new node goes at its end,
  // position 1030.
  EXPECT_EQ(index_detail::node_allocate(), 1030);
  index_close(empty);

  std::string path = dir.file("t.inx");
  write_tree(path, two_levels());
  RecordingFiles files;
  UseFileOps use(files);
  IndexFile ix{};
  index_open(path, ix, 0);
  Node image{};
  // Releasing makes 2054 the list head and stores the previous head, here -1, as the link in the
  // node's first four bytes. The node's mark has to reach the file at once, while the header is
  // only flagged dirty until the close.
  index_detail::node_release(2054, image.data());
  EXPECT_EQ(free_head_of(ix.header.data()), 2054);
  EXPECT_EQ(ix.header_dirty, 1);
  std::string released = index_testing::on_disk(ix).substr(2054, 10);
  EXPECT_EQ(released, std::string("\xff\xff\xff\xff\0\0\xfe\xff\xff\xff", 10));  // link -1, leftmost -2

  // Cleared by hand so that the check after the allocation proves node_allocate sets the flag
  // itself, rather than seeing what the release left.
  ix.header_dirty = 0;
  // A released node is reused before the file grows, and its link, -1, becomes the new list head.
  EXPECT_EQ(index_detail::node_allocate(), 2054);
  EXPECT_EQ(free_head_of(ix.header.data()), -1);
  EXPECT_EQ(ix.header_dirty, 1);
  // Remembers where the log stands, so that only writes made by the close are collected. One write
  // of 1030 bytes at 0 is expected: the header block, and no node.
  std::size_t closing = files.log().size();
  index_close(ix);
  std::vector<std::pair<std::int64_t, std::size_t>> writes;  // position, count
  for (std::size_t i = closing; i < files.log().size(); ++i)
    if (files.log()[i].kind == FileCall::write_at) writes.emplace_back(files.log()[i].position, files.log()[i].count);
  EXPECT_EQ(writes, (std::vector<std::pair<std::int64_t, std::size_t>>{{0, 1030}}));
}

TEST(IndexPool, FilesShareTheSlotsAndEvictionWritesToTheOwner) {
  ScratchDir dir;
  std::string a_path = dir.file("a.inx"), b_path = dir.file("b.inx");
  write_tree(a_path, two_levels());
  TreeNode wide;
  for (int i = 0; i < 9; ++i) {
    wide.entries.emplace_back(std::string(1, static_cast<char>('b' + 2 * i)), i);
    wide.children.push_back(leaf({std::string(1, static_cast<char>('a' + 2 * i))}));
  }
  // A node has one child more than it has entries: the leftmost, then one to the right of each
  // entry. Nine leaves a, c ... q therefore need only the eight separators b, d ... p, and the
  // ninth, r, is dropped.
  wide.entries.pop_back();
  write_tree(b_path, wide);  // nine leaves at 1030 ... 9222

  IndexFile a{}, b{};
  index_open(a_path, a, 0);
  index_open(b_path, b, 0);
  // Both files have a node at 1030, so only distinct handles can tell their pooled nodes apart.
  ASSERT_NE(a.handle, b.handle);

  // A node of A and the node of B at the same position live in different slots.
  state.current_index = &a;
  index_detail::level_load(1, 1030);
  // Changes the node in its slot only; mark_dirty then flags the current slot, so no other node
  // may be loaded between the two calls.
  set_address(entry_at(state.current_node, 0), 77);
  index_detail::mark_dirty();
  std::int16_t a_slot = state.current_slot;
  state.current_index = &b;
  index_detail::level_load(1, 1030);
  EXPECT_NE(state.current_slot, a_slot);
  state.current_index = &a;
  // A hit returns 1 and makes the slot it found current, which the next check relies on; a miss
  // returns -1.
  EXPECT_EQ(index_detail::pool_lookup(1030), 1);
  EXPECT_EQ(state.current_slot, a_slot);

  // Reading all of B's leaves takes every slot in turn, A's dirty one included.
  state.current_index = &b;
  // Nine loads, 1030 + 8 * 1024 = 9222 being the last. The current index is B throughout, so the
  // dirty slot has to be written through the handle of the file it belongs to, not the current
  // one.
  for (std::int32_t p = 1030; p <= 9222; p += 1024) index_detail::level_load(1, p);
  // Read before A is closed, so the 77 can only have come from the eviction and not from a flush
  // at close.
  std::string a_bytes = index_testing::on_disk(a);
  EXPECT_EQ(load32(reinterpret_cast<const std::uint8_t*>(a_bytes.data()) + 1030 + node_entries + entry_address), 77);
  index_close(a);
  index_close(b);
}

TEST(IndexPool, ClosedFilesNeverMatchAgainEvenWithTheSameHandle) {
  ScratchDir dir;
  write_tree(dir.file("a.inx"), two_levels());
  write_tree(dir.file("c.inx"), two_levels());
  IndexFile a{};
  index_open(dir.file("a.inx"), a, 0);
  state.current_index = &a;
  index_detail::level_load(1, 2054);
  std::int16_t handle = a.handle;
  index_close(a);
  IndexFile c{};
  index_open(dir.file("c.inx"), c, 0);
  // The test needs the handle to be reused: with a different one the lookup below would miss
  // anyway and prove nothing.
  ASSERT_EQ(c.handle, handle);
  state.current_index = &c;
  // Both files hold the same tree, so a slot left over from A would match in handle and position.
  // Closing must therefore make A's slots unmatchable.
  EXPECT_EQ(index_detail::pool_lookup(2054), -1);
  index_close(c);
}

// What a fuzzer or fault test does between two runs: the run before ended
// in the middle (a dirty node in the pool, its file open).
TEST(IndexPool, ResetClosesTheFilesAndForgetsThePoolAsAtProgramStart) {
  ScratchDir dir;
  std::string path = dir.file("a.inx");
  write_tree(path, two_levels());
  const std::string before = read_file(path);
  IndexFile a{};
  index_open(path, a, 0);
  state.current_index = &a;
  // Changes the very first entry of the tree, the one index_next returns first after the file is
  // opened again.
  set_address(entry_at(index_detail::level_load(1, 1030), 0), 77);
  index_detail::mark_dirty();
  std::int16_t handle = a.handle;

  index_detail::library_reset();
  std::int64_t length = 0;
  // Has to come before the file is reopened, because the open below gets the same handle number
  // and the query would then succeed.
  EXPECT_NE(platform::file_ops().length(handle, length), 0) << "the file was left open";
  EXPECT_EQ(state.pool_ready, 0);
  EXPECT_EQ(state.current_index, nullptr);
  EXPECT_EQ(read_file(path), before) << "the dirty node was written back";

  IndexFile again{};
  index_open(path, again, 0);
  ASSERT_EQ(again.handle, handle);
  KeyEntry e;
  ASSERT_EQ(index_next(e, again), 1);
  // Handle and position are the same as before the reset, so a surviving slot would be taken for
  // this node and give 77.
  EXPECT_NE(key_entry_address(e), 77) << "the forgotten node was found in the pool";
  index_close(again);
}

// One way to provoke a fatal error. run receives the scratch directory and must not return
// normally; message and position are the arguments for fatal_text.
struct FatalCase {
  const char* name;
  std::function<void(const std::string& dir)> run;
  int message;
  long position;
};

TEST(IndexPool, FileFailuresEndWithTheReportAndExitCodeOne) {
  ScratchDir dir;
  std::string shallow = dir.file("shallow.inx");
  // A root whose leftmost child lies exactly at the end of the file.
  write_tree(shallow, two_levels());
  std::string bytes = read_file(shallow);
  // Keeps the header block and one leaf, 1030 + 1024 = 2054 bytes, while the root still names a
  // child at 2054.
  write_file(shallow, bytes.substr(0, 2054));

  FatalCase cases[] = {
      {"missing file", [](const std::string& d) { IndexFile ix{}; index_open(d + "/none.inx", ix, 0); }, 0, 0},
      {"short header",
       [](const std::string& d) {
         // Far less than a header block, so the read at position 0 comes back short and is
         // reported as a read failure there.
         write_file(d + "/short.inx", std::string(100, '\0'));
         IndexFile ix{};
         index_open(d + "/short.inx", ix, 0);
       },
       1, 0},
      {"node past the end",
       [&](const std::string&) {
         IndexFile ix{};
         index_open(shallow, ix, 0);
         KeyEntry e;
         // The first three steps return A, B and C from the leaf at 1030, which is intact; opening
         // the file and walking this far must not touch the absent leaf.
         index_next(e, ix);
         index_next(e, ix);
         index_next(e, ix);
         index_next(e, ix);  // D, in the root
         index_next(e, ix);  // the step into the second leaf
       },
       1, 2054},
      {"failed write",
       [](const std::string& d) {
         RecordingFiles f;
         // Creating a file writes its header block at position 0, so that is the write that fails
         // and the position reported.
         f.fail(FileCall::write_at, 1);
         UseFileOps use(f);
         IndexFile ix{};
         index_create(d + "/w.inx", ix, 0);
       },
       2, 0},
      {"short write",
       [](const std::string& d) {
         RecordingFiles f;
         // The third argument turns the failure into a write that stores too few bytes; it must
         // end exactly as an outright failure does.
         f.fail(FileCall::write_at, 1, true);
         UseFileOps use(f);
         IndexFile ix{};
         index_create(d + "/w.inx", ix, 0);
       },
       2, 0},
      {"failed close",
       [](const std::string& d) {
         RecordingFiles f;
         // A close that fails is reported with the write message, not the open/close one, and with
         // position 0.
         f.fail(FileCall::close, 1);
         UseFileOps use(f);
         IndexFile ix{};
         index_create(d + "/c.inx", ix, 0);
         index_close(ix);
       },
       2, 0},
      {"failed length query",
       [](const std::string& d) {
         RecordingFiles f;
         // With an empty free list node_allocate needs the file length to place the node, so a
         // failed query ends as a read failure at 0.
         f.fail(FileCall::length, 1);
         UseFileOps use(f);
         IndexFile ix{};
         index_create(d + "/l.inx", ix, 0);
         index_detail::node_allocate();
       },
       1, 0},
  };
  for (const FatalCase& k : cases) {
    auto r = run_in_child([&] { k.run(dir.path()); });
    EXPECT_EQ(r.exit_code, 1) << k.name;
    std::string want = fatal_text(k.message, k.position);
    // The whole output is compared, so a second report or any stray text fails the case as well.
    EXPECT_EQ(r.out, want) << k.name << ": " << first_difference(want, r.out);
  }
}

// Damage to a sound two-level file, each kind on its own; every one must be
// the read failure at the damaged block, never a wild read or write.
TEST(IndexPool, DamagedBlocksAreReadFailures) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  write_tree(path, two_levels());
  // Every case damages a fresh copy of these bytes, so one kind of damage cannot hide or cause
  // another.
  const std::string sound = read_file(path);
  // Offsets count from the start of the file. The root lies at 0, so node_used or node_leftmost
  // alone address the root, and leaf1 is added for the first leaf.
  auto put32 = [](std::string& s, std::size_t at, std::int32_t v) {
    store32(reinterpret_cast<std::uint8_t*>(s.data()) + at, v);
  };
  auto put16 = [](std::string& s, std::size_t at, std::int16_t v) {
    store16(reinterpret_cast<std::uint8_t*>(s.data()) + at, v);
  };
  // A one-letter entry takes 10 bytes: child 4, address 4, the letter and its NUL. The three
  // entries end at 30, so a used of 29 cuts the last one short.
  const std::size_t leaf1 = 1030;  // A, B, C: 10 bytes each
  // position is the start of the block that must be reported, not the byte that was changed: 0 for
  // the root and header fields, 1030 for the leaf.
  struct Damage {
    const char* name;
    std::function<void(std::string&)> damage;
    long position;
  } cases[] = {
      {"root used below 0", [&](std::string& s) { put16(s, node_used, -1); }, 0},
      {"root used above 1014", [&](std::string& s) { put16(s, node_used, 1015); }, 0},
      {"leaf used above 1014", [&](std::string& s) { put16(s, leaf1 + node_used, 2000); }, 1030},
      {"entry running past used", [&](std::string& s) { put16(s, leaf1 + node_used, 29); }, 1030},
      {"key without its NUL", [&](std::string& s) { s[leaf1 + node_entries + 20 + entry_key + 1] = 'x'; }, 1030},
      {"key longer than 24 bytes",
       [&](std::string& s) {
         // One entry with a 30-byte key takes 9 + 30 = 39 bytes, so used fits it exactly and only
         // the key's length, above 24, is at fault.
         put16(s, leaf1 + node_used, 39);
         for (int i = 0; i < 30; ++i) s[leaf1 + node_entries + entry_key + i] = 'k';
         s[leaf1 + node_entries + entry_key + 30] = 0;
       },
       1030},
      {"position field elsewhere", [&](std::string& s) { put32(s, leaf1 + node_position, 2054); }, 1030},
      {"leftmost child 0", [&](std::string& s) { put32(s, node_leftmost, 0); }, 0},
      {"right child inside the header", [&](std::string& s) { put32(s, node_entries + entry_right, 500); }, 0},
      {"free list head inside the header", [&](std::string& s) { put32(s, header_free_head, 7); }, 0},
      {"leaf entry with a child", [&](std::string& s) { put32(s, leaf1 + node_entries + entry_right, 2054); }, 1030},
      {"released node in the tree", [&](std::string& s) { put32(s, leaf1 + node_leftmost, -2); }, 1030},
  };
  for (const Damage& k : cases) {
    std::string bytes = sound;
    k.damage(bytes);
    write_file(path, bytes);
    // Reads the tree in both directions; the child should end at the damaged block before the
    // walks are through.
    auto r = run_in_child([&] {
      IndexFile ix{};
      index_open(path, ix, 0);
      index_testing::walk(ix);
      index_testing::walk_back(ix);
    });
    EXPECT_EQ(r.exit_code, 1) << k.name;
    EXPECT_EQ(r.out, fatal_text(1, k.position)) << k.name;
  }
}

// The check as a plain walk over the entries (entry_walk, TableMaker), the
// way it is written down: the check in one pass must give the same verdict
// and the same table for every image, sound or damaged.
bool plain_check(const std::uint8_t* node, index_detail::EntryTable& table) {
  int used = used_of(node);
  // Must come first, since used bounds the walk over the entries.
  if (used < 0 || used > entry_capacity) return false;
  std::int32_t leftmost = leftmost_of(node);
  bool leaf = leftmost == -1;
  // A leaf has -1 here and an inner node a real node position. Anything else is refused, which
  // covers 0, positions inside the header and the -2 of a released node.
  if (!leaf && leftmost < first_node_position) return false;
  index_detail::TableMaker maker;
  maker.start(&table);
  // The walk reaches used only if every entry was accepted and the last one ended exactly there.
  // In a leaf each right child must be -1, in an inner node each must be a node position. An empty
  // node gives 0 == 0 and is sound.
  return entry_walk(node, used, [&](int offset, const std::uint8_t* entry, int key_length) {
           std::int32_t right = right_of(entry);
           return key_length <= longest_key && (leaf ? right == -1 : right >= first_node_position) &&
                  maker.add(offset, entry, key_length);
         }) == used;
}

TEST(IndexPool, TheCheckInOnePassAgreesWithTheWalkOverTheEntries) {
  // The seed is fixed, so a round number in a failure message leads to the same image on the next
  // run.
  std::mt19937 rng(30);
  // Gives 0 to n - 1; n must not be 0.
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  int sound = 0, damaged = 0;
  for (int round = 0; round < 20000; ++round) {
    Node node{};
    bool leaf_node = below(2) == 0;
    set_leftmost(node.data(), leaf_node ? -1 : 1030 + 1024 * static_cast<std::int32_t>(below(50)));
    int used = 0;
    std::string previous;
    // Keys of 0 to 24 bytes, mostly in order, with long shared prefixes.
    for (std::size_t n = below(60); n > 0; --n) {
      // One key in four starts with a random piece of the key before it, possibly all or nothing
      // of it; the others start empty.
      std::string key = below(4) == 0 ? previous.substr(0, below(previous.size() + 1)) : "";
      // Keeps keys within 24 bytes: after a prefix of 20, below(5) adds at most 4. The prefix is
      // at most 24 long, so the argument stays at least 1. The added bytes run from 1 to 255,
      // leaving out NUL, which would end the key early.
      for (std::size_t k = below(25 - key.size() < 12 ? 25 - key.size() : 12); k > 0; --k)
        key += static_cast<char>(1 + below(255));
      if (used + static_cast<int>(key.size()) + entry_overhead > entry_capacity) break;
      std::uint8_t* e = entry_at(node.data(), used);
      set_right(e, leaf_node ? -1 : 1030 + 1024 * static_cast<std::int32_t>(below(50)));
      set_address(e, static_cast<std::int32_t>(rng()));
      // No NUL is copied: the node starts out zeroed, so the byte after the key already is one.
      std::memcpy(e + entry_key, key.data(), key.size());
      used += static_cast<int>(key.size()) + entry_overhead;
      previous = key;
    }
    set_used(node.data(), static_cast<std::int16_t>(used));
    // Damage: bytes anywhere, a NUL, a used, a child, or nothing.
    for (std::size_t n = below(4); n > 0; --n) {
      switch (below(4)) {
        case 0: node[below(node_size)] = static_cast<std::uint8_t>(rng()); break;
        case 1: node[node_entries + below(static_cast<std::size_t>(used) + 40)] = static_cast<std::uint8_t>(below(2) ? 0 : 'x'); break;
        // Shifts used by -30 to +29 from its true value, so a node with few entries can get a
        // negative one.
        case 2: set_used(node.data(), static_cast<std::int16_t>(used + static_cast<int>(below(60)) - 30)); break;
        default: store32(node.data() + node_entries + below(static_cast<std::size_t>(used) + 1), -1);
      }
    }
    index_detail::EntryTable fast, plain, unordered;
    // The verdict is computed, not assumed from the damage: a changed address or a byte beyond
    // used leaves the node sound.
    bool want = plain_check(node.data(), plain);
    // The three calls cover the ways to ask: with a table and its order, with a table whose order
    // is left open, and for the verdict alone. All must agree.
    ASSERT_EQ(index_detail::node_sound(node.data(), &fast), want) << "round " << round;
    ASSERT_EQ(index_detail::node_sound(node.data(), &unordered, false), want) << "round " << round;
    ASSERT_EQ(index_detail::node_sound(node.data()), want) << "round " << round;
    (want ? sound : damaged)++;
    // The tables are compared only for sound nodes.
    if (!want) continue;
    // An assertion, because the loop below reads the offsets of every table up to this count.
    ASSERT_EQ(fast.count, plain.count) << "round " << round;
    EXPECT_EQ(fast.ordered, plain.ordered) << "round " << round;
    EXPECT_TRUE(fast.order_known);
    // Left open on purpose: node_search has table_order settle it when a search first needs the
    // order.
    EXPECT_FALSE(unordered.order_known);
    for (int i = 0; i < plain.count; ++i) {
      ASSERT_EQ(fast.offsets[i], plain.offsets[i]) << "round " << round << ", entry " << i;
      ASSERT_EQ(unordered.offsets[i], plain.offsets[i]) << "round " << round << ", entry " << i;
    }
  }
  // Both kinds came up often enough to mean something.
  EXPECT_GT(sound, 2000);
  EXPECT_GT(damaged, 2000);
}

// A damaged free list that names a node in use: the node the split takes
// its new node from would be the one being split. The allocation must end
// as a damaged block does, before anything is written.
TEST(IndexPool, AFreeListNamingANodeInUseIsAReadFailure) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  std::vector<std::string> keys;
  // Each key is 1 + 22 + 1 = 24 bytes, the longest allowed. The middle letter repeats from i = 26
  // on, but the last character differs for every i, so no two keys are equal.
  for (int i = 0; i < 30; ++i) keys.push_back("K" + std::string(22, static_cast<char>('a' + i % 26)) + char('A' + i));
  // Keys 26 to 29 reuse the letters a to d and belong among the earlier ones, and a leaf has to be
  // in key order.
  std::sort(keys.begin(), keys.end());
  TreeNode root;
  root.entries = {{"M", 1}, {"P", 2}};
  root.children = {leaf(keys, 10), leaf({"N"}, 3), leaf({"Q"}, 4)};  // the first leaf full: 30 of 33 bytes
  write_tree(path, root);
  const std::string sound = read_file(path);
  // The full leaf itself, on the cursor's path; the last leaf, in the pool
  // after a walk (the middle one's slot is where the new node goes).
  for (std::int32_t head : {1030, 3078}) {
    std::string bytes = sound;
    store32(reinterpret_cast<std::uint8_t*>(bytes.data()) + header_free_head, head);
    write_file(path, bytes);
    auto r = run_in_child([&] {
      IndexFile ix{};
      index_open(path, ix, 1);
      index_testing::walk(ix);
      // Sorts before the other K keys, as A is less than a, and before M, so it goes to the first
      // leaf. That holds 30 * 33 = 990 of 1014 bytes, and the 24 left are too few for another 33.
      KeyEntry e = *make_key_entry("K" + std::string(23, 'A'), 3);  // into the full leaf, which splits
      index_insert(e, ix);
    });
    EXPECT_EQ(r.exit_code, 1) << head;
    EXPECT_EQ(r.out, fatal_text(1, head));
    // Compares the whole file, so a changed header counts as much as a changed node.
    EXPECT_TRUE(read_file(path) == bytes) << "something was written";
  }
}

TEST(IndexPool, AnEmptyNodeBelowTheRootIsReadAndStepped) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  TreeNode root;
  root.entries = {{"M", 1}};
  root.children = {TreeNode{}, leaf({"N"}, 2)};
  write_tree(path, root);
  IndexFile ix{};
  index_open(path, ix, 1);
  // index_next enters the empty leaf, finds no entry there and climbs back to the root, where M is
  // next.
  EXPECT_EQ(index_testing::walk(ix), (std::vector<std::string>{"M@1", "N@2"}));
  // Going back from M, the empty leaf has neither a last entry nor a child, so index_prev climbs,
  // finds nothing before M in the root and reports the start.
  EXPECT_EQ(index_testing::walk_back(ix), (std::vector<std::string>{"N@2", "M@1"}));
  index_close(ix);
}

}  // namespace
