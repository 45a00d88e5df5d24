/*
 * Checks what the index's searches and steps return by writing small trees to scratch files,
 * opening them and comparing the results with the order worked out from the tree in memory. A
 * search (find, locate or find_entry) leaves a cursor in the IndexFile, and next and prev step
 * from it, so the order of calls within a test matters. In the results 1 stands for an entry
 * handed back, 0 for a key that is not there and -2 for no entry in that direction. A read failure
 * ends the process, so the damaged files are opened in a child process and judged by its exit code
 * and output.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "index/internal.h"
#include "testing/index_tree.h"
#include "testing/files.h"
#include "testing/process.h"

using namespace index_layout;
using index_testing::leaf;
using index_testing::three_levels;
using index_testing::two_levels;
using index_testing::key;
using index_testing::show;
using index_testing::TreeNode;
using index_testing::walk;
using index_testing::walk_back;
using index_testing::write_tree;
using testing_support::run_in_child;
using testing_support::ScratchDir;

namespace {


// In-order walk that gives the expected order as "key@address", the form show() gives. Child i
// goes before entry i and the last child after the last entry, so a node with children must have
// exactly one more child than it has entries.
std::vector<std::string> sorted_keys(const TreeNode& n) {
  std::vector<std::string> out;
  // Runs one step past the last entry for the sake of the last child; the check on i below keeps
  // that step from reading an entry.
  for (std::size_t i = 0; i <= n.entries.size(); ++i) {
    if (!n.children.empty()) {
      auto sub = sorted_keys(n.children[i]);
      out.insert(out.end(), sub.begin(), sub.end());
    }
    if (i < n.entries.size()) out.push_back(n.entries[i].first + "@" + std::to_string(n.entries[i].second));
  }
  return out;
}

// Keeps one tree open as an index for the length of a scope. The tests use ix directly, because
// the cursor they check lives in it.
class Opened {
 public:
  Opened(const TreeNode& tree, std::int16_t dups) {
    write_tree(dir_.file("t.inx"), tree);
    index_open(dir_.file("t.inx"), ix, dups);
  }
  // Runs before dir_ is destroyed, so the file is closed while its directory is still held.
  ~Opened() { index_close(ix); }
  IndexFile ix{};

 private:
  ScratchDir dir_;
};

TEST(IndexSearch, KeyOrderIsUnsignedBytesWithPrefixesFirst) {
  // Bytes compare as unsigned: "z" (0x7a) comes before 0x80, which as a signed char would be
  // negative and come first. In "ABCDEFGHZ" and "ABCDEFGI" the eighth byte decides, H before I,
  // and the Z after it must not count.
  struct Case {
    std::string lower, higher;
  } cases[] = {{"ab", "abc"}, {"abc", "b"}, {"Z", "a"}, {"z", "\x80"}, {"\x7f\xff", "\x80"}, {"", "\x01"},
               // Keys of eight bytes and more: the first eight compared at once.
               {"ABCDEFGH", "ABCDEFGHI"}, {"ABCDEFGHZ", "ABCDEFGI"}, {"ABCDEFG\x7f", "ABCDEFG\x80"},
               {"\x7f\xff\xff\xff\xff\xff\xff\xffzz", "\x80\x00\x00\x00\x00\x00\x00\x00"},
               {"AAAAAAAAB", "AAAAAAAB"}, {"SMITH JOHN", "SMITH JOHNNY"}, {"SMITH JOHN", "SMITH JOHO"},
               {"ABCDEFGZ", "ABCDEFHA"}, {"AZZZZZZZZ", "BAAAAAAAA"}};
  for (const Case& k : cases) {
    EXPECT_LT(key_compare(k.lower.c_str(), k.higher.c_str()), 0) << k.lower << " < " << k.higher;
    EXPECT_GT(key_compare(k.higher.c_str(), k.lower.c_str()), 0) << k.higher << " > " << k.lower;
    Opened f(leaf({k.lower, k.higher}), 0);
    KeyEntry e = key(k.higher);
    ASSERT_EQ(index_find(e, f.ix), 1);
    // leaf() numbers its entries from 1, so address 2 proves that the search went past the lower
    // key and stopped on the higher one.
    EXPECT_EQ(key_entry_address(e), 2);
  }
}

TEST(IndexSearch, EveryShapeWalksInOrderBothWaysWithEitherDups) {
  const TreeNode trees[] = {leaf({"A", "B", "C"}), two_levels(), three_levels()};
  for (const TreeNode& tree : trees) {
    std::vector<std::string> want = sorted_keys(tree);
    std::vector<std::string> back(want.rbegin(), want.rend());
    for (std::int16_t dups : {0, 1}) {
      Opened f(tree, dups);
      EXPECT_EQ(walk(f.ix), want);
      EXPECT_EQ(walk_back(f.ix), back);

      // The roster's walk: locate the empty key, then step to -2.
      KeyEntry e = key("");
      // The result is 0 because no entry has the empty key, yet e now holds the first entry, the
      // next greater one.
      ASSERT_EQ(index_locate(e, f.ix), 0);
      // Starts with the entry that locate handed back; index_next continues after it, so without
      // this the list would lack its first key.
      std::vector<std::string> seen{show(e)};
      while (index_next(e, f.ix) == 1) seen.push_back(show(e));
      EXPECT_EQ(seen, want);

      // Past the end and back; past the start and forward.
      EXPECT_EQ(index_next(e, f.ix), -2);
      ASSERT_EQ(index_prev(e, f.ix), 1);
      EXPECT_EQ(show(e), want.back());
      index_first(f.ix);
      EXPECT_EQ(index_prev(e, f.ix), -2);
      EXPECT_EQ(index_prev(e, f.ix), -2);
      ASSERT_EQ(index_next(e, f.ix), 1);
      EXPECT_EQ(show(e), want.front());
    }
  }
}

// What the cursor does after a search, as (tree, dups, call, key, result,
// the key then returned, what next and prev give from there).
TEST(IndexSearch, CursorAfterSearches) {
  // A find that fails leaves the cursor on the last smaller entry. With K, L and N in the leaf and
  // M wanted, that is L@2: next gives N@3 and prev gives K@1, not L@2.
  struct Case {
    const char* name;
    TreeNode tree;
    std::int16_t dups;
    enum { find, locate } call;
    std::string wanted;
    int result;
    std::string next, prev;  // "" when -2
  } cases[] = {
      {"absent key in a leaf", leaf({"K", "L", "N"}), 0, Case::find, "M", 0, "N@3", "K@1"},
      {"absent key below a separator", three_levels(), 0, Case::find, "Fa", 0, "G@71", "E@69"},
      {"dups 0 stops in an internal node", three_levels(), 0, Case::find, "I", 1, "J@74", "H@72"},
      {"dups 0 stops in the root", three_levels(), 0, Case::find, "M", 1, "N@78", "L@76"},
      {"dups 1 goes down to the first equal", three_levels(), 1, Case::find, "I", 1, "J@74", "H@72"},
      {"locate lands on the next greater key", two_levels(), 0, Case::locate, "Ca", 0, "E@5", "C@3"},
      {"locate past every key", two_levels(), 1, Case::locate, "Z", -2, "", "J@10"},
      {"locate the empty key present", leaf({"", "A"}), 1, Case::locate, "", 1, "A@2", ""},
  };
  for (const Case& k : cases) {
    for (int direction = 0; direction < 2; ++direction) {
      // Opened anew for each direction, since the first step moves the cursor and would spoil the
      // other one.
      Opened f(k.tree, k.dups);
      KeyEntry e = key(k.wanted, 555);
      const KeyEntry before = e;
      int r = k.call == Case::find ? index_find(e, f.ix) : index_locate(e, f.ix);
      EXPECT_EQ(r, k.result) << k.name;
      // The caller's record stays as it was when nothing is handed back. A locate that returns 0
      // is left out because it fills the record: "Ca" gives D@4, from which next is E@5 and prev
      // C@3.
      if (r == -2 || (r == 0 && k.call == Case::find)) {
        EXPECT_EQ(e.bytes, before.bytes) << k.name;
      }
      KeyEntry step;
      int s = direction == 0 ? index_next(step, f.ix) : index_prev(step, f.ix);
      const std::string& want = direction == 0 ? k.next : k.prev;
      EXPECT_EQ(s, want.empty() ? -2 : 1) << k.name << (direction ? " prev" : " next");
      if (s == 1) {
        EXPECT_EQ(show(step), want) << k.name << (direction ? " prev" : " next");
      }
    }
  }
}

TEST(IndexSearch, DuplicatesInDifferentNodes) {
  TreeNode root;
  root.entries = {{"SMITH", 20}};
  // In key order the tree reads JONES@1, SMITH@10, SMITH@20, SMITH@30, TAYLOR@2, WEST@3, with each
  // SMITH in a node of its own.
  root.children = {TreeNode{{{"JONES", 1}, {"SMITH", 10}}, {}}, TreeNode{{{"SMITH", 30}, {"TAYLOR", 2}, {"WEST", 3}}, {}}};

  Opened dup(root, 1);
  KeyEntry e = key("SMITH");
  // The root already holds an equal key, but with duplicates the search goes on down to the first
  // one, in the left leaf.
  ASSERT_EQ(index_find(e, dup.ix), 1);
  EXPECT_EQ(show(e), "SMITH@10");
  for (std::int32_t address : {10, 20, 30}) {
    KeyEntry f = key("SMITH", address);
    ASSERT_EQ(index_find_entry(f, dup.ix), 1) << address;
    EXPECT_EQ(show(f), "SMITH@" + std::to_string(address));
  }
  // Relies on the loop having ended on SMITH@30, the last of the equal keys.
  KeyEntry next;
  ASSERT_EQ(index_next(next, dup.ix), 1);
  EXPECT_EQ(show(next), "TAYLOR@2");

  KeyEntry none = key("SMITH", 99);
  // A right field of its own makes the comparison of bytes below show a write to that field too.
  set_right(none.bytes.data(), 1234);
  const KeyEntry unchanged = none;
  // The scan passes all three SMITHs without meeting address 99 and stops at the first greater
  // key.
  EXPECT_EQ(index_find_entry(none, dup.ix), 0);
  EXPECT_EQ(none.bytes, unchanged.bytes);
  ASSERT_EQ(index_next(next, dup.ix), 1);  // the cursor stands on TAYLOR
  EXPECT_EQ(show(next), "WEST@3");

  // Without duplicates the address is not compared: the highest SMITH answers.
  Opened single(root, 0);
  KeyEntry any = key("SMITH", 99);
  ASSERT_EQ(index_find_entry(any, single.ix), 1);
  EXPECT_EQ(show(any), "SMITH@20");
  // The right field is the file offset of the child after the entry: the first node starts at 1030
  // and the second 1024 bytes later, at 2054.
  EXPECT_EQ(key_entry_right(any), 1030 + 1024);  // the right field comes along
}

TEST(IndexSearch, EntriesAreHandedBackExactlyAsStored) {
  Opened f(two_levels(), 0);
  KeyEntry e;
  // The fill shows which bytes a search writes. For "D" these are 10: eight before the key, the
  // letter and its NUL.
  e.bytes.fill(0xAA);
  key_entry_set_key(e, "D");
  ASSERT_EQ(index_find(e, f.ix), 1);
  EXPECT_EQ(key_entry_right(e), 2054);
  EXPECT_EQ(key_entry_address(e), 4);
  EXPECT_EQ(e.bytes[entry_key + 1], 0);
  EXPECT_EQ(e.bytes[entry_key + 2], 0xAA);  // nothing past strlen(key) + 9 bytes
}

TEST(IndexSearch, EmptyIndex) {
  ScratchDir dir;
  IndexFile ix{};
  index_create(dir.file("e.inx"), ix, 1);
  KeyEntry e = key("A");
  // First and last succeed even with no entry to stand on; only the steps report that there is
  // none.
  EXPECT_EQ(index_first(ix), 1);
  EXPECT_EQ(index_last(ix), 1);
  EXPECT_EQ(index_next(e, ix), -2);
  EXPECT_EQ(index_prev(e, ix), -2);
  EXPECT_EQ(index_find(e, ix), 0);
  EXPECT_EQ(index_find_entry(e, ix), 0);
  EXPECT_EQ(index_locate(e, ix), -2);
  index_close(ix);
}

// Here a locate that returns 0 has not filled the record, unlike one that lands on a greater key.
TEST(IndexSearch, KeyRecordsWithoutANulAreRefusedUntouched) {
  Opened f(leaf({"A"}), 0);
  KeyEntry e;
  e.bytes.fill('x');
  const KeyEntry before = e;
  EXPECT_EQ(index_find(e, f.ix), 0);
  EXPECT_EQ(index_locate(e, f.ix), 0);
  EXPECT_EQ(index_find_entry(e, f.ix), 0);
  EXPECT_EQ(e.bytes, before.bytes);
  // A key has at most 24 characters. One that holds a NUL is refused as well; its length is passed
  // explicitly below, since the string would otherwise end at "a".
  EXPECT_FALSE(make_key_entry(std::string(25, 'k')));
  EXPECT_FALSE(make_key_entry(std::string("a\0b", 3)));
  EXPECT_TRUE(make_key_entry(std::string(24, 'k')));
}

TEST(IndexSearch, ChildrenNestingPastEightLevelsAreAReadFailure) {
  ScratchDir dir;
  std::string path = dir.file("loop.inx");
  // A root over one node that names itself as its own children.
  std::string bytes(1030 + 1024, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  set_leftmost(p, 1030);
  set_free_head(p, -1);
  set_height(p, 2);
  std::uint8_t* node = p + 1030;
  set_position(node, 1030);
  // Both the leftmost child and the right child of the entry lead back to this node, so no descent
  // reaches a leaf, whatever the height says.
  set_leftmost(node, 1030);
  // One entry: eight bytes of fields, 'A' and its NUL.
  set_used(node, 10);
  set_right(entry_at(node, 0), 1030);
  entry_at(node, 0)[entry_key] = 'A';
  testing_support::write_file(path, bytes);
  auto r = run_in_child([&] {
    IndexFile ix{};
    index_open(path, ix, 0);  // its first descent runs into the loop
  });
  EXPECT_EQ(r.exit_code, 1);
  // The number reported is the offset of the node that could not be used, here the looping one.
  EXPECT_EQ(r.out, "\n  ERROR WHILE READING FILE - Record Number 1030\n");
}

// A damaged file whose nodes are each the child of every entry above them:
// eight levels of 100 entries "A" hand out 100^8 entries. A scan of equal
// keys there must end, as a damaged node does, with a read failure.
TEST(IndexSearch, AScanOfEqualKeysThroughSharedNodesEnds) {
  ScratchDir dir;
  std::string path = dir.file("shared.inx");
  std::vector<index_testing::RawNode> nodes(8);
  for (int level = 0; level < 8; ++level) {
    std::int32_t child = level == 7 ? -1 : index_testing::node_at(level + 1);
    nodes[static_cast<std::size_t>(level)].leftmost = child;
    // The addresses run from 0 to 99, so the 12345 searched for below matches none and no match
    // can end the scan early. At 10 bytes each, the 100 entries take 1000 bytes of a node.
    for (int i = 0; i < 100; ++i) nodes[static_cast<std::size_t>(level)].entries.push_back({child, i, "A"});
  }
  testing_support::write_file(path, index_testing::raw_file(nodes, 8));
  // Delete has to find the exact entry first, so it must end in the same way as the search.
  for (bool deleting : {false, true}) {
    auto r = run_in_child([&] {
      IndexFile ix{};
      index_open(path, ix, 1);
      KeyEntry e = key("A", 12345);
      deleting ? index_delete(e, ix) : index_find_entry(e, ix);
    });
    EXPECT_EQ(r.exit_code, 1) << (deleting ? "delete" : "find_entry");
    // Only the start of the message is compared, as the record number depends on where the scan
    // gives up.
    EXPECT_EQ(r.out.rfind("\n  ERROR WHILE READING FILE - Record Number ", 0), 0u) << r.out;
  }
}

// The same scan in a sound file goes as far as the equal keys go.
TEST(IndexSearch, AScanOfEqualKeysInASoundFileFindsTheLastOne) {
  ScratchDir dir;
  IndexFile ix{};
  index_create(dir.file("same.inx"), ix, 1);
  // At 112 to a node, 3000 entries need at least 27 nodes, so the scan crosses many of them and
  // whatever ends it in a damaged file must not end it here.
  for (int i = 0; i < 3000; ++i) {
    KeyEntry e = key("", i);  // the smallest entries: 112 to a node
    ASSERT_EQ(index_insert(e, ix), 1);
  }
  KeyEntry oldest = key("", 0);  // a new duplicate goes first: the oldest is last
  EXPECT_EQ(index_find_entry(oldest, ix), 1);
  EXPECT_EQ(key_entry_address(oldest), 0);
  index_close(ix);
}

}  // namespace

namespace {

// A node's entry table lets a search bisect where the keys are in key order
// (equal keys too) and leaves it walking where they are not (a damaged
// file): a root with a table answers every search exactly as a root
// without one, which a file opened while every root table is taken has.
TEST(IndexSearch, BisectionAndTheWalkFromTheFirstEntryAgree) {
  // A single step down, E before D in the last case, is enough for the table not to count as
  // ordered.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool ordered;
  } cases[] = {
      {"increasing", {"B", "D", "F", "H", "J", "L", "N"}, true},
      {"equal keys", {"A", "C", "C", "C", "E", "E", "G", "G", "G", "G"}, true},
      {"all equal", {"K", "K", "K", "K", "K"}, true},
      {"prefixes", {"", "A", "AB", "ABC", "ABD", "B"}, true},
      {"out of order", {"M", "C", "Q", "A", "C", "Z", "B"}, false},
      {"one step down", {"A", "B", "C", "E", "D", "F"}, false},
  };
  // Each probe is tried on every tree: keys that are present, keys below and above them such as
  // "@" and "ZZ", and, with "A0" to "Z0", the gap just after each letter.
  std::vector<std::string> probes = {"", "@", "Z", "ZZ", "AA", "BB"};
  for (const Case& c : cases) probes.insert(probes.end(), c.keys.begin(), c.keys.end());
  for (char ch = 'A'; ch <= 'Z'; ++ch) probes.push_back(std::string(1, ch) + "0");

  for (const Case& c : cases) {
    for (std::int16_t dups : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", dups " + std::to_string(dups));
      // Must be opened before the holders, while a root table is still free.
      Opened with(leaf(c.keys), dups);
      const index_detail::EntryTable* table = index_detail::table_of(with.ix.header.data());
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->ordered, c.ordered);
      std::vector<std::unique_ptr<Opened>> holders;
      // Together with the index above, these take every root table, so the next one opened gets
      // none. All are closed at the end of the pass, which frees the tables for the next.
      for (int i = 1; i < index_detail::root_tables; ++i) holders.push_back(std::make_unique<Opened>(leaf({"x"}), 0));
      Opened without(leaf(c.keys), dups);
      ASSERT_EQ(index_detail::table_of(without.ix.header.data()), nullptr);
      for (const std::string& p : probes) {
        for (int call = 0; call < 3; ++call) {
          // Address 3 is the third entry of a leaf. Among the equal keys that is the second C, so
          // with duplicates find_entry has to go past C@2 to reach it.
          KeyEntry a = key(p, 3), b = key(p, 3);
          auto run = [&](KeyEntry& e, IndexFile& ix) {
            return call == 0 ? index_find(e, ix) : call == 1 ? index_locate(e, ix) : index_find_entry(e, ix);
          };
          EXPECT_EQ(run(a, with.ix), run(b, without.ix)) << "call " << call << " of \"" << p << "\"";
          EXPECT_EQ(show(a), show(b)) << "call " << call << " of \"" << p << "\"";
          // Compares where the cursor stands, which the results and records alone would not show
          // when a search fails and leaves the record untouched.
          EXPECT_EQ(with.ix.path[0].offset, without.ix.path[0].offset) << "call " << call << " of \"" << p << "\"";
        }
      }
    }
  }
}

}  // namespace
