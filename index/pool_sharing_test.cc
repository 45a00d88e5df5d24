// Another program changing an index file this one has open: on Windows its
// share modes refuse that, as they should for a file in use (and there is
// no map), so these cases are POSIX only.
#include <gtest/gtest.h>

#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "index/internal.h"
#include "testing/index_tree.h"
#include "platform/files/dos_file.h"
#include "platform/files/mapped_file.h"
#include "testing/files.h"
#include "testing/process.h"

using index_testing::leaf;
using index_testing::TreeNode;
using index_testing::write_tree;
using platform::UseFileOps;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;
using namespace index_layout;

namespace {

std::string read_failure(long position) {
  return "\n  ERROR WHILE READING FILE - Record Number " + std::to_string(position) + "\n";
}

// Another program cuts the file short between two finds of this one: the
// second, reaching a node that was cut off, ends with the read failure at
// that node, whether reads come from a map or from pread, and whether the
// cut falls on a page boundary (the map faults) or inside the page that
// holds the node (the map reads zeros there, which the node check refuses).
TEST(IndexPool, AFileCutByAnotherProcessBetweenTwoFinds) {
  TreeNode wide;  // nine leaves at 1030 ... 9222; "q" in the last
  for (int i = 0; i < 9; ++i) {
    wide.entries.emplace_back(std::string(1, static_cast<char>('b' + 2 * i)), i);
    wide.children.push_back(leaf({std::string(1, static_cast<char>('a' + 2 * i))}));
  }
  wide.entries.pop_back();
  for (bool mapped : {true, false}) {
    for (off_t cut : {8192, 9232}) {
      SCOPED_TRACE(std::string(mapped ? "map" : "pread") + ", cut at " + std::to_string(cut));
      ScratchDir dir;
      std::string path = dir.file("a.inx");
      write_tree(path, wide);
      auto r = run_in_child([&] {
        platform::MappedFileOps map(platform::system_file_ops());
        UseFileOps use(mapped ? static_cast<platform::FileOps&>(map) : platform::system_file_ops());
        IndexFile ix{};
        index_open(path, ix, 0);
        KeyEntry a = index_testing::key("a"), q = index_testing::key("q");
        std::printf("%d\n", index_find(a, ix));
        std::fflush(stdout);
        // Another process cuts the file short under the open handle.
        if (run_in_child([&] { _exit(truncate(path.c_str(), cut) == 0 ? 0 : 1); }).exit_code != 0) _exit(3);
        std::printf("%d\n", index_find(q, ix));
      });
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "1\n" + read_failure(9222)) << first_difference("1\n" + read_failure(9222), r.out);
    }
  }
}

// A node read again is checked again unless its bytes are exactly those
// found sound before: one changed on disk since (here by another program,
// to a `used` past the entry area) is a read failure as ever.
TEST(IndexPool, ANodeChangedOnDiskSinceItWasCheckedIsCheckedAgain) {
  TreeNode wide;  // nine leaves at 1030 ... 9222
  for (int i = 0; i < 9; ++i) {
    wide.entries.emplace_back(std::string(1, static_cast<char>('b' + 2 * i)), i);
    wide.children.push_back(leaf({std::string(1, static_cast<char>('a' + 2 * i))}));
  }
  wide.entries.pop_back();
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "unchanged");
    ScratchDir dir;
    std::string path = dir.file("a.inx");
    write_tree(path, wide);
    auto r = run_in_child([&] {
      IndexFile ix{};
      index_open(path, ix, 0);
      KeyEntry a = index_testing::key("a");
      std::printf("%d\n", index_find(a, ix));
      for (std::int32_t p = 2054; p <= 9222; p += 1024) index_detail::level_load(1, p);  // 1030 leaves the pool
      if (damaged) {
        std::string bytes = read_file(path);
        bytes[1030 + node_used] = '\x10';
        bytes[1030 + node_used + 1] = '\x04';  // 1040
        write_file(path, bytes);
      }
      std::printf("%d\n", index_find(a, ix));
    });
    std::string want = damaged ? "1\n" + read_failure(1030) : "1\n1\n";
    EXPECT_EQ(r.out, want) << first_difference(want, r.out);
    EXPECT_EQ(r.exit_code, damaged ? 1 : 0);
  }
}

// A node this program has checked is not checked again while it holds the
// file's lock, so a program that writes the file without taking the lock
// can fool it. Leaf 1030 ("a", "c", "e") is found, checked and kept, then
// leaves the pool; the other program changes it on disk, and the next find
// reads it again. Caught, as a read failure at the node (or at the node a
// changed child leads to): a changed position, used or leftmost, the last
// entry's NUL gone, a child where a leaf has none. Not caught: changes
// inside the entries with used and the last NUL as they were, which give
// wrong results, never a read outside the node. A node read for the first
// time is checked whatever it holds.
TEST(IndexPool, ANodeChangedBehindTheLockIsCaughtOrGivesWrongResults) {
  TreeNode wide;  // nine leaves at 1030 ... 9222; 1030 holds a, c, e
  for (int i = 0; i < 9; ++i) {
    wide.entries.emplace_back(std::string(1, static_cast<char>('f' + 2 * i)), i);
    wide.children.push_back(i == 0 ? leaf({"a", "c", "e"}) : leaf({std::string(1, static_cast<char>('e' + 2 * i))}));
  }
  wide.entries.pop_back();
  const int a = node_entries;       // offsets in leaf 1030 of "a" and "c" (10 bytes each) and "e"
  const int c = node_entries + 10;
  const int e = node_entries + 20;
  struct Case {
    const char* name;
    int at;  // offset in the leaf; -1: nothing changed
    std::string bytes;
    bool read_before;  // checked and kept before the change (else changed before the open)
    std::string want;  // the second find of "c" and the key it gave, or the report
    bool walk = false;  // a walk of every entry instead of the second find
  } cases[] = {
      {"unchanged", -1, "", true, "1 c\n"},
      {"position", node_position, std::string("\x07\x04\0\0", 4), true, read_failure(1030)},
      {"used", node_used, std::string("\x10\x04", 2), true, read_failure(1030)},
      {"leftmost", node_leftmost, std::string("\x06\x04\0\0", 4), true, read_failure(1030)},
      {"the last NUL", e + entry_key + 1, "E", true, read_failure(1030)},
      {"a leaf's child", c + entry_right, std::string("\x88\x13\0\0", 4), true, "1 c\n"},  // 5000
      {"a leaf's child, walked to", c + entry_right, std::string("\x88\x13\0\0", 4), true, read_failure(5000), true},
      {"a key, same length", c + entry_key, "d", true, "0 c\n"},
      {"a NUL inside", a + entry_key + 1, "A", true, "1 c\n"},
      {"a NUL inside, not kept", a + entry_key + 1, "A", false, read_failure(1030)},
      {"a key, not kept", c + entry_key, "\xff", false, "0 c\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    std::string path = dir.file("a.inx");
    write_tree(path, wide);
    auto change = [&] {
      if (k.at < 0) return;
      std::string bytes = read_file(path);
      bytes.replace(static_cast<std::size_t>(1030 + k.at), k.bytes.size(), k.bytes);
      write_file(path, bytes);
    };
    auto r = run_in_child([&] {
      if (!k.read_before) change();
      IndexFile ix{};
      index_open(path, ix, 0);  // the first descent reads 1030
      KeyEntry found = index_testing::key("c");
      if (k.read_before) {
        if (index_find(found, ix) != 1) _exit(3);
        for (std::int32_t p = 2054; p <= 9222; p += 1024) index_detail::level_load(1, p);  // 1030 leaves the pool
        change();
      }
      if (k.walk) {
        for (const std::string& entry : index_testing::walk(ix)) std::printf("%s\n", entry.c_str());
        return;
      }
      found = index_testing::key("c");
      int result = index_find(found, ix);
      std::printf("%d %s\n", result, std::string(key_entry_key(found)).c_str());
    });
    EXPECT_EQ(r.out, k.want) << first_difference(k.want, r.out);
    EXPECT_EQ(r.exit_code, k.want.rfind("\n  ERROR", 0) == 0 ? 1 : 0);
  }
}

#if defined(__SANITIZE_ADDRESS__)
void poison(const void* at, std::size_t size) { ASAN_POISON_MEMORY_REGION(at, size); }
#else
void poison(const void*, std::size_t) {}
#endif

// Random changes behind the lock to nodes that are kept, then every kind of
// operation: each run ends as a sound one does or with the library's own
// report of a failed read or write, never with a crash or (in the ASan
// build) a read or write outside what the library owns.
TEST(IndexPool, RandomChangesBehindTheLockNeverReachOutsideANode) {
  int fooled = 0, caught = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    std::string path = dir.file("a.inx");
    auto r = run_in_child([&] {
      std::mt19937 rng(seed);
      auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
      IndexFile ix{};
      index_create(path, ix, seed % 2);
      std::vector<std::string> keys;
      for (int i = 0; i < 600; ++i) {
        std::string k;
        for (std::size_t n = 1 + below(24); n > 0; --n) k += static_cast<char>('A' + below(26));
        keys.push_back(k);
        KeyEntry e = index_testing::key(k, i);
        index_insert(e, ix);
      }
      index_close(ix);
      index_open(path, ix, seed % 2);
      // In the ASan build even the slots' zero tails are out of bounds: a
      // read past a node's 1024 bytes is reported, not only one past the slot.
      for (index_detail::PoolSlot& slot : index_detail::state.pool) poison(slot.tail.data(), slot.tail.size());
      for (const std::string& k : keys) {  // every node checked and kept
        KeyEntry e = index_testing::key(k);
        index_find(e, ix);
      }
      std::string bytes = read_file(path);
      std::size_t nodes = (bytes.size() - 1030) / 1024;
      // Odd seeds: letters over a few bytes of the entries (a key changed, a
      // NUL gone); even seeds: any bytes anywhere in a node, header fields too.
      for (int change = 0; change < 3; ++change) {
        std::size_t node = 1030 + 1024 * below(nodes);
        std::size_t at = seed % 2 ? 10 + below(1014) : below(4) == 0 ? 4 + below(6) : 10 + below(1014);
        for (std::size_t n = 1 + below(4); n > 0 && at < 1024; --n, ++at)
          bytes[node + at] = static_cast<char>(seed % 2 ? 'A' + below(26) : below(3) == 0 ? 0 : below(256));
      }
      write_file(path, bytes);
      for (int op = 0; op < 400; ++op) {
        KeyEntry e = index_testing::key(keys[below(keys.size())], static_cast<std::int32_t>(op));
        switch (below(5)) {
          case 0: index_find(e, ix); break;
          case 1: index_locate(e, ix); break;
          case 2: index_insert(e, ix); break;
          case 3: index_delete(e, ix); break;
          default:
            for (int step = 0; step < 50 && index_next(e, ix) == 1; ++step) {
            }
        }
      }
      index_close(ix);
      std::printf("done\n");
    });
    bool ended = r.exit_code == 0 && r.out == "done\n";
    bool reported = r.exit_code == 1 && (r.out.find("ERROR WHILE READING FILE") != std::string::npos ||
                                         r.out.find("ERROR WHILE WRITING FILE") != std::string::npos);
    EXPECT_TRUE(ended || reported) << "exit " << r.exit_code << ", signal " << r.signal << ": " << r.out << r.err;
    (ended ? fooled : caught)++;
  }
  // Some changes are caught and some are not: both ways were taken.
  EXPECT_GT(fooled, 0);
  EXPECT_GT(caught, 0);
}

}  // namespace
