#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "index/check.h"
#include "index/internal.h"
#include "testing/index_tree.h"
#include "testing/files.h"
#include "testing/process.h"

using namespace index_layout;
using index_testing::leaf;
using index_testing::key;
using index_testing::show;
using index_testing::TreeNode;
using index_testing::two_levels;
using index_testing::walk;
using index_testing::write_tree;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace {

// What the check finds in a file; one it cannot read is a problem too.
std::vector<std::string> problems(const std::string& path, int dups) {
  index_inspect::CheckReport r = index_inspect::index_check_file(path, dups);
  return r.readable ? r.problems : std::vector<std::string>{"unreadable: " + r.error};
}

const std::uint8_t* bytes_at(const std::string& file, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(file.data()) + at;
}

// A key of `size - 9` bytes: `prefix`, a number, then padding.
std::string sized_key(char prefix, int number, int size) {
  char b[32];
  std::snprintf(b, sizeof b, "%c%03d", prefix, number);
  std::string k = b;
  k.resize(static_cast<std::size_t>(size - 9), '.');
  return k;
}

// Entries of the given sizes in ascending order, addresses from `address`.
TreeNode leaf_of_sizes(char prefix, const std::vector<int>& sizes, std::int32_t address) {
  TreeNode n;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    n.entries.emplace_back(sized_key(prefix, static_cast<int>(i), sizes[i]), address + static_cast<std::int32_t>(i));
  return n;
}

// Sizes of entries that take exactly `total` bytes (13 to 33 each), or none.
std::vector<int> sizes_totalling(int total) {
  std::vector<int> sizes;
  while (total - 25 >= 26) sizes.push_back(25), total -= 25;
  if (total == 0) return sizes;
  if (total <= 33)
    sizes.push_back(total);
  else
    sizes.push_back(total / 2), sizes.push_back(total - total / 2);
  return sizes;
}

TEST(IndexDelete, AnAbsentEntryChangesNothing) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  write_tree(path, two_levels());
  const std::string before = read_file(path);
  struct Case {
    std::int16_t dups;
    std::string k;
    std::int32_t address;
  } cases[] = {{0, "Ca", 1}, {1, "Ca", 1}, {1, "C", 99}, {0, "", 0}};
  for (const Case& c : cases) {
    IndexFile ix{};
    index_open(path, ix, c.dups);
    KeyEntry e = key(c.k, c.address);
    EXPECT_EQ(index_delete(e, ix), 0) << c.k;
    index_close(ix);
    EXPECT_EQ(read_file(path), before) << c.k;
  }
}

TEST(IndexDelete, ASeparatorGivesWayToItsSuccessor) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  std::vector<int> sizes(22, 25);  // 550 bytes: one entry less stays above 507
  TreeNode root;
  root.entries = {{"D", 4}};
  root.children = {leaf_of_sizes('A', sizes, 100), leaf_of_sizes('E', sizes, 200)};
  write_tree(path, root);
  IndexFile ix{};
  index_open(path, ix, 0);
  KeyEntry d = key("D", 0);
  ASSERT_EQ(index_delete(d, ix), 1);
  EXPECT_EQ(key_entry_address(d), 4);  // the stored entry comes back
  EXPECT_EQ(std::string(key_of(entry_at(ix.header.data(), 0))), sized_key('E', 0, 25));
  EXPECT_EQ(address_of(entry_at(ix.header.data(), 0)), 200);
  EXPECT_EQ(right_of(entry_at(ix.header.data(), 0)), 2054);
  KeyEntry next;
  ASSERT_EQ(index_next(next, ix), 1);  // the first key not less than D
  EXPECT_EQ(show(next), sized_key('E', 0, 25) + "@200");
  index_close(ix);
  std::string file = read_file(path);
  EXPECT_EQ(used_of(bytes_at(file, 2054)), 525);  // the successor left its leaf
  EXPECT_EQ(std::string(key_of(entry_at(bytes_at(file, 2054), 0))), sized_key('E', 1, 25));
  EXPECT_TRUE(problems(path, 0).empty());
}

// The root is full; its separator "B" gives way to a successor of 24 bytes,
// which splits the root and grows the tree, and still leaves its leaf.
TEST(IndexDelete, ALongerSuccessorSplitsUpToARootGrowth) {
  for (std::int16_t dups : {0, 1}) {
    ScratchDir dir;
    std::string path = dir.file("t.inx");
    TreeNode root;
    std::vector<int> sizes = {10};
    for (int i = 0; i < 39; ++i) sizes.push_back(25);
    sizes.push_back(17);  // 1002 bytes in all
    std::vector<int> leaf_sizes(22, 25);
    root.children.push_back(leaf_of_sizes('A', leaf_sizes, 0));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::string separator = i == 0 ? "B" : sized_key('C', static_cast<int>(i), sizes[i]);
      root.entries.emplace_back(separator, static_cast<std::int32_t>(i));
      TreeNode after = leaf_of_sizes('C', leaf_sizes, 1000 * static_cast<std::int32_t>(i + 1));
      for (auto& [k, a] : after.entries) k = separator + k.substr(0, 24 - separator.size());
      after.entries[0].first = separator + std::string(24 - separator.size(), '.');
      std::sort(after.entries.begin(), after.entries.end());
      root.children.push_back(after);
    }
    write_tree(path, root);
    ASSERT_EQ(problems(path, dups), std::vector<std::string>{});
    const std::string successor = "B" + std::string(23, '.');
    IndexFile ix{};
    index_open(path, ix, dups);
    std::vector<std::string> want = walk(ix);
    want.erase(std::find(want.begin(), want.end(), "B@0"));
    KeyEntry b = key("B", 0);
    ASSERT_EQ(index_delete(b, ix), 1);
    EXPECT_EQ(height_of(ix.header.data()), 3);
    EXPECT_EQ(walk(ix), want);  // one copy of the successor, no more
    index_close(ix);
    EXPECT_EQ(problems(path, dups), std::vector<std::string>{});
  }
}

// A damaged file whose lower nodes are each the child of every entry above
// them: after the longer successor splits the root, the search for the
// successor's leaf would enter 102^5 nodes. It must end, as a damaged node
// does, with a read failure.
TEST(IndexDelete, TheSuccessorsLeafIsNotSoughtForEverInADamagedFile) {
  using index_testing::node_at;
  using index_testing::RawNode;
  ScratchDir dir;
  std::string path = dir.file("shared.inx");
  // The root: "" (its successor down the chain C is "B", one byte longer),
  // 99 "B" and one "Bxxxxx" over the shared chain D: 1014 bytes, full.
  std::vector<RawNode> nodes(1 + 6 + 6);
  auto d = [](int k) { return node_at(k); };      // D1..D6: nodes 1..6
  auto c = [](int k) { return node_at(6 + k); };  // C1..C6: nodes 7..12
  nodes[0] = {d(1), {{c(1), 1, ""}}};
  for (int i = 0; i < 99; ++i) nodes[0].entries.push_back({d(1), 10 + i, "B"});
  nodes[0].entries.push_back({d(1), 200, "Bxxxxx"});
  for (int k = 1; k <= 6; ++k) {
    std::int32_t next_d = k == 6 ? -1 : d(k + 1), next_c = k == 6 ? -1 : c(k + 1);
    nodes[static_cast<std::size_t>(k)].leftmost = next_d;
    for (int i = 0; i < 101; ++i) nodes[static_cast<std::size_t>(k)].entries.push_back({next_d, 1000 * k + i, "B"});
    nodes[static_cast<std::size_t>(6 + k)] = {next_c, {{next_c, 9000 + k, "B"}}};
  }
  testing_support::write_file(path, index_testing::raw_file(nodes, 7));
  auto r = testing_support::run_in_child([&] {
    IndexFile ix{};
    index_open(path, ix, 0);
    KeyEntry e = key("", 1);
    index_delete(e, ix);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind("\n  ERROR WHILE READING FILE - Record Number ", 0), 0u) << r.out;
}

// A damaged root that names one leaf as both its children: the leaf, left
// underfull by a deletion, would be merged with itself, from either side.
TEST(IndexDelete, ANodeIsNeverMergedWithItself) {
  using index_testing::node_at;
  ScratchDir dir;
  std::string path = dir.file("twice.inx");
  const std::string bytes =
      index_testing::raw_file({{node_at(1), {{node_at(1), 5, "M"}}}, {-1, {{-1, 1, "A"}, {-1, 2, "N"}}}}, 2);
  for (const char* k : {"A", "N"}) {  // reached as the leftmost child, and as the right one
    testing_support::write_file(path, bytes);
    auto r = testing_support::run_in_child([&] {
      IndexFile ix{};
      index_open(path, ix, 0);
      KeyEntry e = key(k, 0);
      index_delete(e, ix);
    });
    EXPECT_EQ(r.exit_code, 1) << k;
    EXPECT_EQ(r.out, "\n  ERROR WHILE READING FILE - Record Number 1030\n") << k;
    EXPECT_TRUE(read_file(path) == bytes) << k << ": something was written";
  }
}

// An underfull node (u bytes after the removal) beside a neighbour of n
// bytes under a separator of s bytes: merge when u + s + n < 1014, else
// borrow one entry when n > u + s, else nothing.
TEST(IndexDelete, MergeBorrowOrNothingAtTheBoundaries) {
  enum Outcome { merge, borrow, nothing };
  struct Case {
    int u, s, n;
    Outcome outcome;
  } cases[] = {
      {400, 20, 593, merge}, {400, 20, 594, borrow}, {490, 33, 491, nothing},
      {0, 20, 993, merge},   {0, 20, 994, borrow},  // a node that loses its only entry
  };
  for (bool right_neighbour : {true, false}) {
    for (const Case& c : cases) {
      std::string label = std::string(right_neighbour ? "right" : "left") + " u=" + std::to_string(c.u) +
                          " s=" + std::to_string(c.s) + " n=" + std::to_string(c.n);
      // Three leaves under two separators; the child loses its last entry.
      std::vector<int> child_sizes = sizes_totalling(c.u);
      child_sizes.push_back(20);
      TreeNode root;
      std::string deleted;
      if (right_neighbour) {
        TreeNode child = leaf_of_sizes('B', child_sizes, 100);
        TreeNode neighbour = leaf_of_sizes('D', sizes_totalling(c.n), 300);
        root.entries = {{sized_key('C', 0, c.s), 1}, {sized_key('E', 0, 20), 2}};
        root.children = {child, neighbour, leaf_of_sizes('F', {20, 20}, 900)};
        deleted = child.entries.back().first;
      } else {
        TreeNode neighbour = leaf_of_sizes('D', sizes_totalling(c.n), 300);
        TreeNode child = leaf_of_sizes('F', child_sizes, 100);
        root.entries = {{sized_key('C', 0, 20), 1}, {sized_key('E', 0, c.s), 2}};
        root.children = {leaf_of_sizes('A', {20, 20}, 900), neighbour, child};
        deleted = child.entries.back().first;
      }
      ScratchDir dir;
      std::string path = dir.file("t.inx");
      write_tree(path, root);
      IndexFile ix{};
      index_open(path, ix, 0);
      std::vector<std::string> want = walk(ix);
      want.erase(std::find_if(want.begin(), want.end(),
                              [&](const std::string& w) { return w.rfind(deleted + "@", 0) == 0; }));
      KeyEntry e = key(deleted);
      ASSERT_EQ(index_delete(e, ix), 1) << label;
      EXPECT_EQ(walk(ix), want) << label;
      index_close(ix);

      std::string file = read_file(path);
      const std::uint8_t* header = bytes_at(file, 0);
      std::int32_t child_pos = right_neighbour ? 1030 : 3078, neighbour_pos = 2054;
      int separator_at = right_neighbour ? 0 : 20;  // the separator between child and neighbour
      switch (c.outcome) {
        case merge:
          EXPECT_EQ(used_of(header), 20) << label;  // one separator left
          EXPECT_EQ(free_head_of(header), right_neighbour ? neighbour_pos : child_pos) << label;
          EXPECT_EQ(used_of(bytes_at(file, static_cast<std::size_t>(right_neighbour ? child_pos : neighbour_pos))),
                    c.u + c.s + c.n)
              << label;
          break;
        case borrow: {
          std::vector<int> n_sizes = sizes_totalling(c.n);
          int lifted_size = right_neighbour ? n_sizes.front() : n_sizes.back();
          EXPECT_EQ(used_of(header), 20 + lifted_size) << label;  // still two separators
          EXPECT_EQ(free_head_of(header), -1) << label;
          EXPECT_EQ(used_of(bytes_at(file, static_cast<std::size_t>(neighbour_pos))), c.n - lifted_size) << label;
          // The child took the old separator; the neighbour gave up one entry.
          const std::uint8_t* child = bytes_at(file, static_cast<std::size_t>(child_pos));
          EXPECT_EQ(used_of(child), c.u + c.s) << label;
          std::string lifted = key_of(entry_at(header, separator_at));
          EXPECT_EQ(lifted[0], 'D') << label;
          break;
        }
        case nothing:
          EXPECT_EQ(used_of(bytes_at(file, static_cast<std::size_t>(child_pos))), c.u) << label;
          EXPECT_EQ(used_of(bytes_at(file, static_cast<std::size_t>(neighbour_pos))), c.n) << label;
          EXPECT_EQ(free_head_of(header), -1) << label;
          break;
      }
      EXPECT_EQ(problems(path, 0), std::vector<std::string>{}) << label;
    }
  }
}

TEST(IndexDelete, TwoLeavesMergeAndTheRootCollapses) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  TreeNode root;
  root.entries = {{"C", 3}};
  root.children = {leaf({"A", "B"}, 1), leaf({"D"}, 4)};
  write_tree(path, root);
  IndexFile ix{};
  index_open(path, ix, 0);
  KeyEntry d = key("D");
  ASSERT_EQ(index_delete(d, ix), 1);
  EXPECT_EQ(height_of(ix.header.data()), 1);
  EXPECT_EQ(leftmost_of(ix.header.data()), -1);
  EXPECT_EQ(walk(ix), (std::vector<std::string>{"A@1", "B@2", "C@3"}));
  index_flush(ix);
  std::string file = index_testing::on_disk(ix);
  // The merged-away leaf went first, the collapsed one last: head 1030 -> 2054 -> end.
  EXPECT_EQ(free_head_of(bytes_at(file, 0)), 1030);
  EXPECT_EQ(position_of(bytes_at(file, 1030)), 2054);
  EXPECT_EQ(leftmost_of(bytes_at(file, 1030)), -2);
  EXPECT_EQ(position_of(bytes_at(file, 2054)), -1);
  EXPECT_EQ(leftmost_of(bytes_at(file, 2054)), -2);
  EXPECT_TRUE(problems(path, 0).empty());

  // Growth takes them back in that order: the right half first, then the left.
  for (int i = 0; i < 60; ++i) {
    KeyEntry e = key(sized_key('K', i, 25), 100 + i);
    ASSERT_EQ(index_insert(e, ix), 1);
    if (height_of(ix.header.data()) == 2) break;
  }
  ASSERT_EQ(height_of(ix.header.data()), 2);
  EXPECT_EQ(leftmost_of(ix.header.data()), 2054);
  EXPECT_EQ(right_of(entry_at(ix.header.data(), 0)), 1030);
  EXPECT_EQ(free_head_of(ix.header.data()), -1);
  index_close(ix);
  EXPECT_EQ(std::filesystem::file_size(path), 3078u);
  EXPECT_TRUE(problems(path, 0).empty());
}

TEST(IndexDelete, DeletingEverythingLeavesAnEmptyRoot) {
  for (std::int16_t dups : {0, 1}) {
    ScratchDir dir;
    std::string path = dir.file("t.inx");
    IndexFile ix{};
    index_create(path, ix, dups);
    std::vector<int> order;
    for (int i = 0; i < 2000; ++i) order.push_back(i);
    std::mt19937 rng(7u + static_cast<unsigned>(dups));
    std::shuffle(order.begin(), order.end(), rng);
    auto key_of_step = [&](int i) {
      char b[16];
      std::snprintf(b, sizeof b, "N%04d", i % (dups ? 300 : 2000));
      return key(std::string(b) + std::string(static_cast<std::size_t>(i % 12), '-'), i);
    };
    for (int i : order) {
      KeyEntry e = key_of_step(i);
      ASSERT_EQ(index_insert(e, ix), 1);
    }
    EXPECT_GE(height_of(ix.header.data()), 3);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      KeyEntry e = key_of_step(i);
      ASSERT_EQ(index_delete(e, ix), 1) << i;
    }
    EXPECT_EQ(used_of(ix.header.data()), 0);
    EXPECT_EQ(leftmost_of(ix.header.data()), -1);
    EXPECT_EQ(height_of(ix.header.data()), 1);
    KeyEntry e;
    EXPECT_EQ(index_next(e, ix), -2);
    index_close(ix);
    EXPECT_TRUE(problems(path, dups).empty());
  }
}

// Eight levels whose leftmost path is full: each node holds a short first
// separator and 30 entries of 33 bytes (1007 bytes). Replacing that short
// separator by a longer entry would split every node up to the root and
// need a ninth level. The leftmost leaf holds 13 entries of 33 bytes, its
// right neighbour 21; every other subtree is as small as it can be.
TreeNode eight_full_levels() {
  std::function<TreeNode(int)> minimal = [&](int levels) {
    TreeNode n;
    n.entries.resize(1, {"L", 0});
    if (levels > 1) n.children = {minimal(levels - 1), minimal(levels - 1)};
    return n;
  };
  auto leaf_of = [](int count) {
    TreeNode n;
    n.entries.resize(static_cast<std::size_t>(count), {"L", 0});
    return n;
  };
  std::function<TreeNode(int)> path = [&](int level) {
    TreeNode n;
    n.entries.push_back({"S", 0});
    n.entries.resize(31, {"L", 0});
    n.children.push_back(level == 6 ? leaf_of(13) : path(level + 1));
    n.children.push_back(level == 6 ? leaf_of(21) : minimal(7 - level));
    for (int i = 2; i < 32; ++i) n.children.push_back(minimal(7 - level));
    return n;
  };
  TreeNode root = path(0);
  int counter = 0;
  std::function<void(TreeNode&)> number = [&](TreeNode& n) {
    for (std::size_t i = 0; i <= n.entries.size(); ++i) {
      if (!n.children.empty()) number(n.children[i]);
      if (i == n.entries.size()) break;
      char b[32];
      std::snprintf(b, sizeof b, "%08d", ++counter);
      std::string k = b;
      if (n.entries[i].first == "L") k += std::string(16, '0');
      n.entries[i] = {k, counter};
    }
  };
  number(root);
  return root;
}

TEST(IndexDelete, NothingThatWouldNeedANinthLevelIsDone) {
  ScratchDir dir;
  std::string path = dir.file("deep.inx");
  TreeNode tree = eight_full_levels();
  std::vector<std::int32_t> positions = write_tree(path, tree);
  const std::string before = read_file(path);

  // A separator whose successor is longer: refused, the file unchanged.
  IndexFile ix{};
  index_open(path, ix, 0);
  KeyEntry separator = key(tree.entries[0].first, 5);
  const KeyEntry asked = separator;
  EXPECT_EQ(index_delete(separator, ix), 0);
  EXPECT_EQ(separator.bytes, asked.bytes);
  index_close(ix);
  EXPECT_EQ(read_file(path), before);

  // An underfull leaf that would borrow a longer entry through the full
  // path: the borrow is not made and the leaf stays below half.
  index_open(path, ix, 0);
  std::vector<std::string> want = walk(ix);
  const TreeNode* p = &tree;
  while (!p->children.empty()) p = &p->children[0];
  const auto& [last_key, last_address] = p->entries.back();
  want.erase(std::find(want.begin(), want.end(), last_key + "@" + std::to_string(last_address)));
  KeyEntry e = key(last_key, last_address);
  ASSERT_EQ(index_delete(e, ix), 1);
  EXPECT_EQ(walk(ix), want);
  index_close(ix);
  std::string file = read_file(path);
  EXPECT_EQ(file.size(), before.size());
  EXPECT_EQ(used_of(bytes_at(file, static_cast<std::size_t>(positions[6]))), 12 * 33);  // the leftmost leaf
  EXPECT_EQ(used_of(bytes_at(file, static_cast<std::size_t>(positions[7]))), 21 * 33);  // its neighbour
  EXPECT_EQ(problems(path, 0), std::vector<std::string>{});
}

}  // namespace
