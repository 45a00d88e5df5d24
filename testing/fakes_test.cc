// The testing library's own fakes: in-memory files, and a FileOps that
// records every call and fails the one asked for.
#include <gtest/gtest.h>

#include <string>

#include "testing/memory_files.h"
#include "testing/recording_files.h"

namespace {

using platform::DosAccess;
using testing_support::FileCall;
using testing_support::MemoryFiles;
using testing_support::RecordedCall;
using testing_support::RecordingFiles;

// MemoryFiles is driven directly here, with one file named in two spellings, one handle that may
// only read and one that may write, so that their rights and positions can be told apart.
TEST(MemoryFiles, NamesFoldCaseAndHandlesAreDosHandles) {
  MemoryFiles files;
  files.put("C:\\CLUB\\NAME.INX", "abcdef");
  std::int16_t h = 0, other = 0;
  ASSERT_EQ(files.open("c:/club/name.inx", DosAccess::read_only, h), 0);
  EXPECT_GE(h, 5);
  char buf[4] = {};
  std::size_t done = 0;
  EXPECT_EQ(files.read(h, buf, 4, done), 0);
  // The file has six bytes: the first read took four and moved the handle's position to 4, so this
  // one finds two, sets done to 2 and still returns 0.
  EXPECT_EQ(files.read(h, buf, 4, done), 0);
  EXPECT_EQ(std::string(buf, done), "ef") << "a read goes on where the last one ended";
  EXPECT_EQ(files.write_at(h, 0, "x", 1, done), 5) << "read-only";
  platform::FileIdentity a, b;
  ASSERT_EQ(files.identify("C:\\CLUB\\NAME.INX", a), 0);
  ASSERT_EQ(files.identify("c:/club/name.inx", b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(files.open("missing.inx", DosAccess::read_only, other), 2);
  ASSERT_EQ(files.create("new.inx", other), 0);
  EXPECT_NE(other, h);
  // The new file is empty, so a write at 3 first fills bytes 0 to 2 with zeros, and the file ends
  // at 3 + 3 = 6 bytes.
  EXPECT_EQ(files.write_at(other, 3, "xyz", 3, done), 0);
  EXPECT_EQ(files.bytes("NEW.INX"), std::string("\0\0\0xyz", 6));
  EXPECT_EQ(files.close(h), 0);
  EXPECT_EQ(files.close(h), 6);
  EXPECT_EQ(files.open_handles(), 1);
}

// Over files in memory: the nth call of a kind fails as a disc would fail
// it, every call is in the log, and the calls after the failure are told.
TEST(RecordingFiles, FailsTheNthCallOfAKindAndRecordsEveryCall) {
  struct Case {
    FileCall kind;
    int nth;
    // A short transfer counts as a success, with result 0, but moves 3 of the 4 bytes asked for.
    bool short_transfer;
    std::size_t failing;  // which call of the run below
    std::int16_t result;
  } cases[] = {
      {FileCall::create, 2, false, 3, 5},   {FileCall::open, 1, false, 4, 2},      {FileCall::write_at, 1, false, 1, 162},
      {FileCall::write_at, 2, true, 2, 0},  {FileCall::read_at, 2, false, 6, 161}, {FileCall::read_at, 1, true, 5, 0},
      {FileCall::length, 1, false, 7, 162}, {FileCall::close, 1, false, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    MemoryFiles memory;
    memory.put("a.dat", "0123456789");
    RecordingFiles files(memory);
    files.fail(c.kind, c.nth, c.short_transfer);
    std::size_t told = 0;
    files.after_failure = [&](const RecordedCall&) { ++told; };
    std::int16_t h = 0, g = 0;
    char buf[4];
    std::size_t done[9] = {};
    std::int64_t length = 0;
    // A braced list is evaluated from left to right, so the writes get the handle that the first
    // create set. The index of a call here is also its index in the log, in done and in
    // Case::failing.
    const std::int16_t results[] = {
        files.create("b.dat", g),
        files.write_at(g, 0, "abcd", 4, done[1]),
        files.write_at(g, 4, "efgh", 4, done[2]),
        files.create("c.dat", g),
        files.open("a.dat", DosAccess::read_only, h),
        files.read_at(h, 0, buf, 4, done[5]),
        files.read_at(h, 4, buf, 4, done[6]),
        files.length(h, length),
        files.close(h),
    };
    ASSERT_EQ(files.log().size(), std::size(results));
    // Results after the failing call are left unchecked, since a failed open leaves the later
    // calls without a good handle for a.dat.
    for (std::size_t i = 0; i < c.failing; ++i) EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(results[c.failing], c.result);
    EXPECT_EQ(files.log()[c.failing].result, c.result);
    if (c.short_transfer) {
      EXPECT_EQ(done[c.failing], 3u);
    }
    // With the create of c.dat failing at index 3, for example, 9 - 1 - 3 = 5 calls follow it.
    EXPECT_EQ(told, std::size(results) - 1 - c.failing);
    // The log holds what was asked for, so both lines hold even in the case where this write moved
    // only three bytes.
    EXPECT_EQ(files.log()[2].position, 4);
    EXPECT_EQ(files.log()[2].bytes, "efgh");
    // With the first write refused, the second one at 4 leaves four zeros before it; with the
    // second cut short, its last byte is missing.
    const std::string written = c.failing == 1 ? std::string("\0\0\0\0efgh", 8) : c.failing == 2 ? "abcdefg" : "abcdefgh";
    EXPECT_EQ(memory.bytes("b.dat"), written);
    // Three handles are given out and one is closed, which leaves 2. If the create of c.dat fails,
    // only two are given out and 1 is left; if the open fails, there is nothing to close and 2 are
    // left.
    EXPECT_EQ(memory.open_handles(), c.kind == FileCall::create ? 1 : 2) << "a failing close has closed all the same";
  }
}

}  // namespace
