#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "index/internal.h"
#include "testing/index_tree.h"
#include "testing/files.h"

using namespace index_layout;
using index_testing::leaf;
using index_testing::three_levels;
using index_testing::two_levels;
using index_layout::key_less;
using index_testing::key;
using index_testing::show;
using index_testing::TreeNode;
using index_testing::walk;
using index_testing::write_tree;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace {

// "KEY-07-xxxxxxxx": 16 bytes of key, 25 bytes of entry.
std::string key16(int n) {
  char b[32];
  std::snprintf(b, sizeof b, "KEY-%02d-xxxxxxxxx", n);
  return b;
}

struct Expected {
  std::int32_t leftmost;
  std::vector<std::tuple<std::string, std::int32_t, std::int32_t>> entries;  // key, address, right
};

// The significant bytes of a node: position, used, leftmost and its entries.
std::string node_bytes(std::int32_t position, const Expected& e) {
  Node n{};
  set_position(n.data(), position);
  set_leftmost(n.data(), e.leftmost);
  int used = 0;
  for (const auto& [k, address, right] : e.entries) {
    KeyEntry r = key(k, address);
    set_right(r.bytes.data(), right);
    index_detail::entry_copy(entry_at(n.data(), used), r.bytes.data());
    used += entry_size(r.bytes.data());
  }
  set_used(n.data(), static_cast<std::int16_t>(used));
  return std::string(reinterpret_cast<const char*>(n.data()), static_cast<std::size_t>(node_entries + used));
}

std::string stored_node(const std::string& file, std::int32_t position) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + position;
  return file.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(node_entries + used_of(p)));
}

// The worked example: a root of 40 entries of 25 bytes takes a 25-byte entry
// before all, between the 20th and 21st, and after all.
TEST(IndexInsert, SplitsOfTheWorkedExample) {
  struct Case {
    std::string e;
    std::vector<int> left, right;  // entry numbers kept; -1 stands for E
    int promoted;                  // entry number promoted; -1 for E
  } cases[] = {
      {"A-new-entry-xxxx", {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}, 20},
      {"KEY-19-zzzzzzzzz", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}, -1},
      {"Z-new-entry-xxxx", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, -1}, 20},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    std::string path = dir.file("t.inx");
    IndexFile ix{};
    index_create(path, ix, 0);
    for (int n = 0; n < 40; ++n) {
      KeyEntry r = key(key16(n), n);
      ASSERT_EQ(index_insert(r, ix), 1);
    }
    ASSERT_EQ(used_of(ix.header.data()), 1000);
    KeyEntry e = key(k.e, 99);
    ASSERT_EQ(index_insert(e, ix), 1);
    EXPECT_EQ(key_entry_right(e), -1);
    index_close(ix);

    auto entry = [&](int n, std::int32_t right) {
      return n < 0 ? std::make_tuple(k.e, 99, right) : std::make_tuple(key16(n), n, right);
    };
    Expected left{-1, {}}, right{-1, {}};
    for (int n : k.left) left.entries.push_back(entry(n, -1));
    for (int n : k.right) right.entries.push_back(entry(n, -1));
    Expected root{2054, {entry(k.promoted, 1030)}};
    std::string file = read_file(path);
    ASSERT_EQ(file.size(), 1030u + 2 * 1024);
    EXPECT_EQ(stored_node(file, 0).substr(4), node_bytes(0, root).substr(4)) << k.e;
    EXPECT_EQ(stored_node(file, 2054), node_bytes(2054, left)) << k.e;
    EXPECT_EQ(stored_node(file, 1030), node_bytes(1030, right)) << k.e;
    EXPECT_EQ(height_of(reinterpret_cast<const std::uint8_t*>(file.data())), 2) << k.e;
  }
}

// Keys in ascending order whose entries take exactly `total` bytes.
std::vector<std::string> keys_totalling(int total) {
  std::vector<int> sizes;
  while (total - 25 >= 26) sizes.push_back(25), total -= 25;
  if (total <= 33)
    sizes.push_back(total);
  else
    sizes.push_back(total / 2), sizes.push_back(total - total / 2);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    char b[24];
    std::snprintf(b, sizeof b, "K%03zu", i % 1000);
    keys.push_back(std::string(b) + std::string(static_cast<std::size_t>(sizes[i] - 9 - 4), 'x'));
  }
  return keys;
}

TEST(IndexInsert, ANodeMayBeFilledToExactly1014Bytes) {
  for (int n : {9, 20, 33}) {
    for (int extra : {0, 1}) {
      ScratchDir dir;
      std::string path = dir.file("t.inx");
      write_tree(path, leaf(keys_totalling(1014 - n + extra)));
      IndexFile ix{};
      index_open(path, ix, 0);
      KeyEntry e = key(std::string(static_cast<std::size_t>(n - 9), 'z'), 7);
      ASSERT_EQ(index_insert(e, ix), 1);
      EXPECT_EQ(height_of(ix.header.data()), extra ? 2 : 1) << n << " " << extra;
      if (!extra) {
        EXPECT_EQ(used_of(ix.header.data()), 1014);
      }
      index_close(ix);
    }
  }
}


TEST(IndexInsert, EqualKeysAreRefusedWithoutDuplicatesWhereverTheyAre) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  write_tree(path, three_levels());
  const std::string before = read_file(path);
  for (const char* where : {"M", "E", "A"}) {  // the root, an internal node, a leaf
    IndexFile ix{};
    index_open(path, ix, 0);
    KeyEntry e = key(where, 5);
    set_right(e.bytes.data(), 1234);
    const KeyEntry unchanged = e;
    EXPECT_EQ(index_insert(e, ix), 0) << where;
    EXPECT_EQ(e.bytes, unchanged.bytes) << where;
    index_close(ix);
    EXPECT_EQ(read_file(path), before) << where;

    // With duplicates it goes in, in front of the stored one.
    IndexFile dup{};
    index_open(path, dup, 1);
    ASSERT_EQ(index_insert(e, dup), 1) << where;
    KeyEntry found = key(where);
    ASSERT_EQ(index_find(found, dup), 1);
    EXPECT_EQ(key_entry_address(found), 5) << where;
    KeyEntry next;
    ASSERT_EQ(index_next(next, dup), 1);
    EXPECT_EQ(show(next), std::string(where) + "@" + std::to_string(where[0])) << where;
    index_close(dup);
    testing_support::write_file(path, before);
  }
}

TEST(IndexInsert, DuplicatesAcrossNodesWalkNewestFirst) {
  ScratchDir dir;
  IndexFile ix{};
  index_create(dir.file("d.inx"), ix, 1);
  std::vector<std::string> want;
  for (int a = 1; a <= 300; ++a) {
    KeyEntry e = key("SMITH", a);
    ASSERT_EQ(index_insert(e, ix), 1);
    want.insert(want.begin(), "SMITH@" + std::to_string(a));
  }
  EXPECT_GE(height_of(ix.header.data()), 2);  // they lie in several nodes
  EXPECT_EQ(walk(ix), want);
  for (int a = 1; a <= 300; a += 37) {
    KeyEntry e = key("SMITH", a);
    ASSERT_EQ(index_find_entry(e, ix), 1) << a;
    EXPECT_EQ(key_entry_address(e), a);
  }
  index_close(ix);
}

// Random keys of 0 to 24 bytes over a small alphabet with bytes above 0x7F,
// so duplicates, prefixes and the empty key all occur.
std::string random_key(std::mt19937& rng) {
  static const char alphabet[] = {'A', 'B', 'a', '\x7f', '\x80', '\xe9', ' '};
  int length = std::uniform_int_distribution<int>(0, 24)(rng);
  if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) length = std::uniform_int_distribution<int>(0, 3)(rng);
  std::string k;
  for (int i = 0; i < length; ++i) k += alphabet[std::uniform_int_distribution<int>(0, 6)(rng)];
  return k;
}

// After every insertion, index_next gives what the cursor rules promise, and
// the file walks in key order with the newest duplicate first.
TEST(IndexInsert, RandomInsertionsKeepOrderAndTheCursor) {
  for (std::int16_t dups : {0, 1}) {
    std::uint32_t seed = 20261222u + static_cast<std::uint32_t>(dups);
    std::mt19937 rng(seed);
    ScratchDir dir;
    std::string path = dir.file("r.inx");
    IndexFile ix{};
    index_create(path, ix, dups);
    // The model: keys in order; equal keys newest first.
    std::vector<std::pair<std::string, std::int32_t>> model;
    for (int step = 0; step < 4000; ++step) {
      std::string k = random_key(rng);
      auto at = std::lower_bound(model.begin(), model.end(), k,
                                 [](const auto& m, const std::string& v) { return key_less(m.first, v); });
      bool present = at != model.end() && at->first == k;
      std::uintmax_t length_before = std::filesystem::file_size(path);
      KeyEntry e = key(k, step);
      int r = index_insert(e, ix);
      ASSERT_EQ(r, dups == 0 && present ? 0 : 1) << "seed " << seed << " step " << step;
      if (r == 0) continue;
      bool split = std::filesystem::file_size(path) > length_before;
      at = model.insert(at, {k, step});
      KeyEntry next;
      int n = index_next(next, ix);
      // After a split with duplicates the cursor stands just before the new entry.
      auto want = split && dups ? at : at + 1;
      if (want == model.end()) {
        EXPECT_EQ(n, -2) << "seed " << seed << " step " << step;
      } else {
        ASSERT_EQ(n, 1) << "seed " << seed << " step " << step;
        EXPECT_EQ(show(next), want->first + "@" + std::to_string(want->second)) << "seed " << seed << " step " << step;
      }
    }
    std::vector<std::string> expect;
    for (const auto& [k, a] : model) expect.push_back(k + "@" + std::to_string(a));
    EXPECT_EQ(walk(ix), expect) << "seed " << seed;
    EXPECT_GE(height_of(ix.header.data()), 3);
    index_close(ix);
    IndexFile again{};
    index_open(path, again, dups);
    EXPECT_EQ(walk(again), expect) << "seed " << seed << " after reopening";
    index_close(again);
  }
}

TEST(IndexInsert, KeysThatCannotFitARecordAreRefused) {
  ScratchDir dir;
  IndexFile ix{};
  index_create(dir.file("t.inx"), ix, 1);
  KeyEntry e;
  e.bytes.fill('k');  // no NUL within the record
  const KeyEntry before = e;
  EXPECT_EQ(index_insert(e, ix), 0);
  EXPECT_EQ(e.bytes, before.bytes);
  EXPECT_EQ(used_of(ix.header.data()), 0);
  KeyEntry longest = key(std::string(24, 'k'), 1), empty = key("", 2);
  EXPECT_EQ(index_insert(longest, ix), 1);
  EXPECT_EQ(index_insert(empty, ix), 1);
  EXPECT_EQ(used_of(ix.header.data()), 33 + 9);
  index_close(ix);
}

// A tree of eight levels whose leftmost path is full from leaf to root: one
// more key there would need a ninth level, which no cursor can hold.
TEST(IndexInsert, AnInsertionThatWouldNeedANinthLevelIsRefused) {
  // Full nodes of 30 entries of 33 bytes on the leftmost path; every other
  // subtree as small as a sound tree of its depth can be.
  std::function<TreeNode(int, bool)> build = [&](int levels, bool full) {
    TreeNode n;
    int entries = full ? 30 : 1;
    n.entries.resize(static_cast<std::size_t>(entries));
    if (levels > 1)
      for (int i = 0; i <= entries; ++i) n.children.push_back(build(levels - 1, full && i == 0));
    return n;
  };
  TreeNode root = build(8, true);
  int counter = 0;
  std::function<void(TreeNode&)> number = [&](TreeNode& n) {
    for (std::size_t i = 0; i <= n.entries.size(); ++i) {
      if (!n.children.empty()) number(n.children[i]);
      if (i < n.entries.size()) {
        char b[32];
        std::snprintf(b, sizeof b, "%08d%016d", ++counter, 0);
        n.entries[i] = {b, counter};
      }
    }
  };
  number(root);

  ScratchDir dir;
  std::string path = dir.file("deep.inx");
  write_tree(path, root);
  const std::string before = read_file(path);
  IndexFile ix{};
  index_open(path, ix, 0);
  KeyEntry first = key(std::string(24, '0'), 1);  // sorts before every key: the full leftmost leaf
  EXPECT_EQ(index_insert(first, ix), 0);
  index_close(ix);
  EXPECT_EQ(read_file(path), before);

  IndexFile again{};
  index_open(path, again, 0);
  KeyEntry last = key(std::string(24, '9'), 2);  // the last leaf has room
  EXPECT_EQ(index_insert(last, again), 1);
  index_close(again);
}

}  // namespace
