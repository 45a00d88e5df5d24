// Another program changing an index file this one has open: on Windows its
// share modes refuse that, as they should for a file in use (and there is
// no map), so these cases are POSIX only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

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

}  // namespace
