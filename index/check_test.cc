/*
 * Tests the invariant check on three kinds of index file: small trees laid out by hand, a known
 * sound file with chosen or random bytes damaged, and files that the library builds and shrinks
 * itself. The helpers at the top write a tree or raw bytes into a scratch directory, run
 * index_check_file on the result and turn its report into text for failure messages. Expected
 * problems are matched as substrings, so the wording of the check's messages is part of what is
 * tested. Where the library has a file open, it is flushed or closed before the check reads it
 * from disk.
 */
#include "index/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "testing/damaged_index.h"
#include "index/key_text.h"
#include "index/layout.h"
#include "testing/index_tree.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/recording_files.h"

using index_inspect::CheckReport;
using index_inspect::DecodedEntry;
using index_inspect::index_check_file;
using index_testing::leaf;
using index_testing::TreeNode;
using index_testing::write_tree;
using testing_support::ScratchDir;

namespace {

std::string all_problems(const CheckReport& r) {
  std::string s = r.error;
  for (const std::string& p : r.problems) s += "\n  " + p;
  return s;
}

// Matches a part of one problem line, so further problems in the same report do not disturb a
// test; an expected text must be specific enough not to match an unrelated line.
bool reports(const CheckReport& r, const std::string& text) {
  return std::any_of(r.problems.begin(), r.problems.end(),
                     [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

// The report holds its own strings and counts, so it stays usable after the scratch directory has
// gone out of scope.
CheckReport check_bytes(const std::string& bytes, int dups) {
  ScratchDir dir;
  testing_support::write_file(dir.file("t.inx"), bytes);
  return index_check_file(dir.file("t.inx"), dups);
}

CheckReport check_tree(const TreeNode& root, int dups) {
  ScratchDir dir;
  write_tree(dir.file("t.inx"), root);
  return index_check_file(dir.file("t.inx"), dups);
}

// A full binary tree `levels` deep: one entry a node, keys in order.
TreeNode balanced(int levels, int& counter) {
  // Three digits keep string order equal to number order up to 999, enough for the 511 keys of
  // nine levels.
  auto key = [&] {
    char b[8];
    std::snprintf(b, sizeof b, "k%03d", counter++);
    return std::string(b);
  };
  if (levels == 1) return leaf({key()});
  TreeNode n;
  // The shared counter makes this an in-order numbering: left subtree, separator, right subtree.
  // For two levels the leaves get k000 and k002 and the separator k001. Building both children
  // before the separator would put the keys out of order.
  n.children.push_back(balanced(levels - 1, counter));
  n.entries = {{key(), counter}};
  n.children.push_back(balanced(levels - 1, counter));
  return n;
}

TreeNode balanced(int levels) {
  int counter = 0;
  return balanced(levels, counter);
}

TEST(IndexCheck, SoundFilesPass) {
  TreeNode dups_root;  // equal keys on both sides of a separator, as duplicates split
  dups_root.entries = {{"SMITH", 2}};
  dups_root.children = {leaf({"JONES", "SMITH"}), leaf({"SMITH", "TAYLOR"})};
  TreeNode one_small_leaf;  // nodes far below half full are valid
  one_small_leaf.entries = {{"b", 1}};
  one_small_leaf.children = {leaf({"a"}), leaf({"c"})};
  struct Case {
    std::string name;
    TreeNode tree;
    // Totals over the whole tree, separators and root included: eight levels of one-entry nodes
    // make 2^8 - 1 = 255 of both.
    long entries, nodes;
  } cases[] = {
      {"an empty root", TreeNode{}, 0, 1},
      {"a root leaf in unsigned byte order, prefixes first",
       leaf({"", "A", "Z", "a", "ab", "abc", "b", "\x7f", "\x80", "\xe9", std::string(24, '\xff')}), 11, 1},
      {"two levels", index_testing::two_levels(), 10, 4},
      {"three levels", index_testing::three_levels(), 23, 9},
      {"small nodes", one_small_leaf, 3, 3},
      {"eight levels", balanced(8), 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckReport r = check_tree(c.tree, 0);
    EXPECT_TRUE(r.sound()) << all_problems(r);
    EXPECT_EQ(r.entries, c.entries);
    EXPECT_EQ(r.tree_nodes, c.nodes);
  }
  CheckReport with_dups = check_tree(dups_root, 1);
  EXPECT_TRUE(with_dups.sound()) << all_problems(with_dups);
  // The same file judged as a unique index: SMITH stands in the left leaf, in the separator and in
  // the right leaf, so the repeats are found only by comparing keys across nodes.
  CheckReport without = check_tree(dups_root, 0);
  EXPECT_TRUE(reports(without, "repeats")) << all_problems(without);
}

TEST(IndexCheck, TheRootsOwnPositionFieldIsNotJudged) {
  std::string file = index_check_testing::sound_file();
  index_check_testing::poke32(file, index_layout::node_position, 4102);  // a released node, as after a collapse
  CheckReport r = check_bytes(file, 0);
  EXPECT_TRUE(r.sound()) << all_problems(r);
  EXPECT_EQ(r.free_nodes, 2);
  EXPECT_EQ(r.tree_nodes, 4);
}

TEST(IndexCheck, EachKindOfDamageIsReported) {
  const std::string sound = index_check_testing::sound_file();
  // The undamaged file must pass first; otherwise a problem found below could not be put down to
  // the damage.
  CheckReport base = check_bytes(sound, 0);
  ASSERT_TRUE(base.sound()) << all_problems(base);
  for (const auto& d : index_check_testing::damages()) {
    SCOPED_TRACE(d.name);
    std::string file = sound;
    d.damage(file);
    CheckReport r = check_bytes(file, d.dups);
    // Damage is a finding about a file that was read, so it must not turn into a read failure.
    EXPECT_TRUE(r.readable) << r.error;
    EXPECT_TRUE(reports(r, d.expected)) << "expected a problem holding: " << d.expected << "\nreported:" << all_problems(r);
  }
}

TEST(IndexCheck, EveryProblemIsReportedNotJustTheFirst) {
  std::string file = index_check_testing::sound_file();
  // Damages are picked by name and applied to one file. A name changed in damages() would silently
  // drop out here and show up as a failed expectation below.
  for (const auto& d : index_check_testing::damages())
    if (d.name == "used above 1014" || d.name == "right child in a leaf" || d.name == "free list in a cycle" ||
        d.name == "length not a whole number of nodes")
      d.damage(file);
  CheckReport r = check_bytes(file, 1);
  EXPECT_TRUE(reports(r, "used 1015 outside")) << all_problems(r);
  EXPECT_TRUE(reports(r, "right child 2054 in a leaf")) << all_problems(r);
  EXPECT_TRUE(reports(r, "next 4102 was already reached")) << all_problems(r);
  EXPECT_TRUE(reports(r, "is not 1030 + 1024 * k")) << all_problems(r);
}

TEST(IndexCheck, TreesThatCannotBeValid) {
  TreeNode misplaced;  // a separator that its right subtree undercuts
  misplaced.entries = {{"m", 1}};
  misplaced.children = {leaf({"a"}), leaf({"b", "z"})};
  // Offsets in the expected texts follow from entry sizes, key length plus 9: "ab" takes 11 bytes,
  // so "a" starts at offset 11. The second child lies at 1030 + 1024 = 2054.
  struct Case {
    std::string name;
    TreeNode tree;
    std::string expected;
  } cases[] = {
      {"a longer key before its prefix", leaf({"ab", "a"}), "node 0 (root) offset 11: key \"a\" sorts before \"ab\""},
      {"bytes compared as signed", leaf({"a", "\x80", "b"}), "key \"b\" sorts before \"\\x80\""},
      {"a key of 25 bytes", leaf({std::string(25, 'k')}), "node 0 (root) offset 0: key of 25 bytes, longer than 24"},
      {"a separator undercut by its right subtree", misplaced, "node 2054 offset 0: key \"b\" sorts before \"m\""},
      {"nine levels", balanced(9), "would lie at depth 9, deeper than 8 levels"},
      {"nine levels", balanced(9), "header: height 9 outside 1..8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked with dups 1, so equal keys are allowed and an ordering problem can only come from a
    // key that really sorts lower.
    CheckReport r = check_tree(c.tree, 1);
    EXPECT_TRUE(reports(r, c.expected)) << "expected: " << c.expected << "\nreported:" << all_problems(r);
  }
}

TEST(IndexCheck, EntriesAreVisitedInKeyOrder) {
  ScratchDir dir;
  write_tree(dir.file("t.inx"), index_testing::three_levels());
  std::string seen;
  CheckReport r = index_check_file(dir.file("t.inx"), 0,
                                   [&](std::int32_t, const DecodedEntry& e) { seen += e.key; });
  EXPECT_TRUE(r.sound()) << all_problems(r);
  EXPECT_EQ(seen, "ABCEFGHIJKLMNOPQRSTUVWX");  // the shape has no D
}

TEST(IndexCheck, AFileThatCannotBeReadIsNotAVerdict) {
  ScratchDir dir;
  CheckReport missing = index_check_file(dir.file("none.inx"), 0);
  EXPECT_FALSE(missing.readable);
  EXPECT_EQ(missing.error, "cannot open: file not found");

  write_tree(dir.file("t.inx"), index_testing::two_levels());
  testing_support::RecordingFiles files;
  // The tree is written before the recorder is installed, so the count covers the check's own
  // reads: the header first, then the node at 1030.
  files.fail(testing_support::FileCall::read_at, 2);  // the first node after the header
  platform::UseFileOps use(files);
  CheckReport failed = index_check_file(dir.file("t.inx"), 0);
  EXPECT_FALSE(failed.readable);
  EXPECT_EQ(failed.error, "cannot read at position 1030: read fault");
  // No problem was recorded before the read failed, perhaps, yet sound() also demands readable, so
  // an interrupted check never passes for a clean one.
  EXPECT_FALSE(failed.sound());
}

// Whatever a file holds, the check ends, within bounds; and a file it finds
// sound is one that the library walks to the end in the same order. One
// child walks every sound file (a library that meets damage ends the
// program), each after a line naming its round.
TEST(IndexCheck, DamagedAtRandomTheCheckEndsAndSoundMeansWalkable) {
  const std::string sound = index_check_testing::sound_file();
  // The generator's sequence is fixed by the C++ standard, so the seed and a round number are
  // enough to rebuild a failing file.
  std::mt19937 random(20261222);
  ScratchDir dir;
  std::vector<std::pair<int, std::string>> sound_files;  // round, file
  std::string order;
  for (int round = 0; round < 300; ++round) {
    std::string file = sound;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Mostly the significant bytes: node heads and entry areas in use.
      std::size_t node = random() % 6;
      // Block 0 is the root at byte 0; the six header bytes after it shift later nodes, so node 1
      // starts at 1030 and node 5 at 5126.
      std::size_t at = node * 1024 + (node ? 6 : 0) + random() % 40;
      if (random() % 8 == 0) at = 1024 + random() % 6;  // free_head and height
      file[at] = static_cast<char>(random() % 2 ? random() : file[at] ^ (1 << (random() % 8)));
    }
    // Each round keeps a file of its own, because the sound ones are walked only after the loop.
    std::string path = dir.file("t" + std::to_string(round) + ".inx");
    testing_support::write_file(path, file);
    // Collected apart from `order`, since the visitor may already have seen entries of a file that
    // then proves damaged; only sound rounds are appended. The lines must have exactly the format
    // that the child prints.
    std::string walk = "round " + std::to_string(round) + "\n";
    CheckReport r = index_check_file(path, 1, [&](std::int32_t, const DecodedEntry& e) {
      walk += index_text::key_quoted(e.key) + " " + std::to_string(e.address) + "\n";
    });
    ASSERT_TRUE(r.readable) << "seed 20261222 round " << round;
    if (!r.sound()) continue;
    sound_files.emplace_back(round, path);
    order += walk;
  }
  EXPECT_FALSE(sound_files.empty());  // some flips land on bytes that do not matter
  auto walked = testing_support::run_in_child([&] {
    for (const auto& [round, path] : sound_files) {
      std::printf("round %d\n", round);
      IndexFile ix{};
      // Opened with dups 1, as in the check above, so both judge equal keys by the same rule.
      index_open(path, ix, 1);
      KeyEntry e;
      while (index_next(e, ix) == 1)
        std::printf("%s %d\n", index_text::key_quoted(key_entry_key(e)).c_str(), key_entry_address(e));
      index_close(ix);
    }
  });
  // On failure the text from the last round line on shows which file the child was walking when it
  // ended.
  EXPECT_EQ(walked.exit_code, 0) << walked.out.substr(walked.out.rfind("round "));
  EXPECT_EQ(walked.out, order) << "seed 20261222: " << testing_support::first_difference(order, walked.out);
}

// Files that the library itself builds pass, whatever the mix of keys.
TEST(IndexCheck, FilesBuiltByInsertionPass) {
  for (int dups : {0, 1}) {
    ScratchDir dir;
    std::mt19937 random(7 + dups);
    IndexFile ix{};
    index_create(dir.file("t.inx"), ix, static_cast<std::int16_t>(dups));
    long inserted = 0;
    for (int i = 0; i < 3000; ++i) {
      // Lengths run from 0 to 24, the longest key allowed, and the bytes from 1 to 255: a zero
      // byte would end the key early.
      std::string k(random() % 25, '\0');
      for (char& c : k) c = static_cast<char>(1 + random() % 255);
      if (random() % 4 == 0) k = k.substr(0, k.size() % 3);  // many short and equal keys
      KeyEntry e = *make_key_entry(k, i);
      // The sum is compared with the entries found in the file, so with dups 0 a refused repeat
      // must add 0.
      inserted += index_insert(e, ix);
      if (i % 1000 == 999) {
        // The check reads the file itself, not the node pool, so changed nodes still held in
        // memory have to be written first.
        index_flush(ix);
        CheckReport r = index_check_file(dir.file("t.inx"), dups);
        ASSERT_TRUE(r.sound()) << "dups " << dups << " after " << i + 1 << all_problems(r);
        ASSERT_EQ(r.entries, inserted);
      }
    }
    index_close(ix);
    CheckReport r = index_check_file(dir.file("t.inx"), dups);
    EXPECT_TRUE(r.sound()) << all_problems(r);
    EXPECT_GE(r.height, 3) << "the run should grow the tree several levels";
  }
}

// Deletions leave released nodes on the free list and, once the root has
// collapsed, a root whose position field names one of them: still sound.
TEST(IndexCheck, FilesShrunkByDeletionPass) {
  ScratchDir dir;
  IndexFile ix{};
  index_create(dir.file("t.inx"), ix, 0);
  for (int i = 0; i < 1500; ++i) {
    // 7 and 1500 share no factor, so i * 7 % 1500 takes each value from 0 to 1499 once, in
    // scattered order: 0, 7, ... 1498, then 5. No insertion meets a repeat.
    KeyEntry e = *make_key_entry("key " + std::to_string(i * 7 % 1500), i);
    ASSERT_EQ(index_insert(e, ix), 1);
  }
  index_flush(ix);
  int height = index_check_file(dir.file("t.inx"), 0).height;
  for (int i = 0; i < 1490; ++i) {
    // The address 0 is mostly not the stored one ("key 7" went in with address 1); with dups 0 the
    // key alone finds the entry.
    KeyEntry e = *make_key_entry("key " + std::to_string(i), 0);
    ASSERT_EQ(index_delete(e, ix), 1) << i;
    // Checks after 300, 600, 900 and 1200 deletions and after the last, the 1490th, when 10
    // entries remain.
    if (i % 300 == 299 || i == 1489) {
      index_flush(ix);
      CheckReport r = index_check_file(dir.file("t.inx"), 0);
      ASSERT_TRUE(r.sound()) << "after " << i + 1 << " deletions" << all_problems(r);
      ASSERT_EQ(r.entries, 1500 - i - 1);
    }
  }
  index_close(ix);
  CheckReport r = index_check_file(dir.file("t.inx"), 0);
  EXPECT_TRUE(r.sound()) << all_problems(r);
  EXPECT_LT(r.height, height) << "the root should have collapsed";
  EXPECT_GT(r.free_nodes, 0);
  std::string bytes = testing_support::read_file(dir.file("t.inx"));
  // A collapse copies the only child's whole image over the root at byte 0, position field
  // included, and then releases that child.
  EXPECT_NE(index_layout::position_of(reinterpret_cast<const std::uint8_t*>(bytes.data())), 0)
      << "the root's own position field names a released node";
}

}  // namespace
