/*
 * Checks the text translation by writing raw bytes to a scratch file and reading them back through
 * a stream. Most tests open through a helper whose smart pointer closes the stream and checks the
 * result of the close. The stream is declared after the scratch directory, so it is closed before
 * that directory object is destroyed.
 */
#include "platform/files/text_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files/dos_name.h"
#include "testing/files.h"

using platform::text_open;
using platform::text_read;
using platform::text_seek;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// unique_ptr skips its deleter for null, so a failed open does not reach text_close.
struct Closer {
  void operator()(platform::TextStream* s) const { EXPECT_EQ(platform::text_close(s), 0); }
};
using Stream = std::unique_ptr<platform::TextStream, Closer>;

// A failed open is reported here but does not stop the test: the caller then gets a null stream.
Stream open_existing(const std::string& path) {
  auto r = text_open(path, "r+");
  EXPECT_EQ(r.error, 0) << path;
  return Stream(r.stream);
}

// Reads `count` bytes at `offset` into a buffer that starts as `before`.
std::string read_at(platform::TextStream& s, std::int64_t offset, std::size_t count, std::string before,
                    std::size_t* delivered = nullptr) {
  EXPECT_EQ(text_seek(s, offset), 0);
  // The padding dots show which bytes the read left alone: 6 delivered out of 12 leaves six dots
  // at the end.
  before.resize(count, '.');
  std::size_t n = text_read(s, before.data(), count);
  if (delivered) *delivered = n;
  return before;
}

TEST(TextStream, ReadingDropsCarriageReturnsAndEndsAtByte26) {
  ScratchDir dir;
  // The literal is split after \x1A because f is a hex digit and would be taken into the escape.
  // The file is 21 bytes long, with byte 26 at offset 8 and CRs at 2, 4 and 11.
  write_file(dir.file("f"), "ab\rc\r\nde\x1A" "fg\rhijklmnop");
  auto s = open_existing(dir.file("f"));
  struct Case {
    std::int64_t offset;
    std::size_t count;
    std::string expected;
    std::size_t delivered;
  } cases[] = {
      {0, 4, "abc\n", 4},            // two CRs dropped; the bytes behind them fill up
      {0, 12, "abc\nde......", 6},   // byte 26 ends the read, the rest stays as it was
      {2, 3, "c\nd", 3},             // raw offsets: 2 is the first CR
      {9, 5, "fghij", 5},            // past the 26, reading starts afresh
      {16, 8, "lmnop...", 5},        // the end of the file
      {21, 3, "...", 0},             // at the end
      {1000, 3, "...", 0},           // past the end
  };
  for (const Case& c : cases) {
    std::size_t n = 0;
    EXPECT_EQ(read_at(*s, c.offset, c.count, "", &n), c.expected) << "offset " << c.offset;
    EXPECT_EQ(n, c.delivered) << "offset " << c.offset;
  }
}

TEST(TextStream, Byte26EndsEveryReadUntilTheNextPositioning) {
  ScratchDir dir;
  write_file(dir.file("f"), "xy\x1Azw");
  auto s = open_existing(dir.file("f"));
  char buf[4] = {'-', '-', '-', '-'};
  ASSERT_EQ(text_seek(*s, 0), 0);
  // This read takes x and y and consumes the 26, leaving z and w unread in the stream's buffer.
  // Only the ended mark keeps the next read from delivering them.
  EXPECT_EQ(text_read(*s, buf, 4), 2u);
  EXPECT_EQ(text_read(*s, buf, 4), 0u);  // no seek: still ended
  EXPECT_EQ(std::string(buf, 4), "xy--");
  ASSERT_EQ(text_seek(*s, 0), 0);
  EXPECT_EQ(text_read(*s, buf, 1), 1u);  // stops before the 26 ...
  EXPECT_EQ(text_read(*s, buf + 1, 3), 1u);  // ... which the next read meets
  EXPECT_EQ(std::string(buf, 4), "xy--");
}

TEST(TextStream, ConsecutiveReadsContinueAcrossTheStreamsBuffer) {
  // Longer than the stream's own buffer, with CRs at its edges.
  std::string raw, expected;
  // CRs follow the letters at multiples of 511 and at the last index of each 512, ten in all since
  // 511 meets both conditions. The raw file is thus 3010 bytes for 3000 expected.
  for (int i = 0; i < 3000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    raw += c;
    expected += c;
    if (i % 511 == 0 || i % 512 == 511) raw += '\r';
  }
  ScratchDir dir;
  write_file(dir.file("f"), raw);
  auto s = open_existing(dir.file("f"));
  std::string got(1238 * 3, '\0');
  ASSERT_EQ(text_seek(*s, 0), 0);
  std::size_t total = 0;
  // Each read wants more than two buffers' worth, so refills happen in the middle of a read and
  // leftovers pass to the next. The three deliver 1238, 1238 and 524 bytes.
  for (int k = 0; k < 3; ++k) total += text_read(*s, got.data() + total, 1238);
  EXPECT_EQ(total, expected.size());
  got.resize(total);
  EXPECT_EQ(got, expected) << testing_support::first_difference(expected, got);
}

TEST(TextStream, NegativePositionIsRefusedAndLeavesTheStreamWhereItWas) {
  ScratchDir dir;
  write_file(dir.file("f"), "abcdef");
  auto s = open_existing(dir.file("f"));
  char buf[2];
  ASSERT_EQ(text_seek(*s, 2), 0);
  // The refusal comes before any state changes, so the read below still starts at offset 2 and
  // gets "cd".
  EXPECT_EQ(text_seek(*s, -1), -1);
  ASSERT_EQ(text_read(*s, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "cd");
}

TEST(TextStream, OpeningModes) {
  ScratchDir dir;
  auto missing = text_open(dir.file("none.dta"), "r+");
  EXPECT_EQ(missing.stream, nullptr);
  EXPECT_EQ(missing.error, platform::dos_file_not_found);
  EXPECT_FALSE(testing_support::file_exists(dir.file("none.dta"))) << "r+ never creates";

  write_file(dir.file("old.dta"), "old contents");
  auto emptied = text_open(dir.file("old.dta"), "w+");
  ASSERT_EQ(emptied.error, 0);
  EXPECT_EQ(read_file(dir.file("old.dta")), "");
  EXPECT_EQ(platform::text_close(emptied.stream), 0);

  auto created = text_open(dir.file("new.dta"), "w+");
  ASSERT_EQ(created.error, 0);
  EXPECT_TRUE(testing_support::file_exists(dir.file("new.dta")));
  EXPECT_EQ(platform::text_close(created.stream), 0);

  // The mode must match exactly, so "rb" is refused without the file being opened, even though it
  // exists.
  EXPECT_EQ(text_open(dir.file("new.dta"), "rb").error, 12);
  EXPECT_EQ(text_open(dir.path(), "r+").error, platform::dos_access_denied);
}

TEST(TextStream, DosNamesFindFilesCopiedFromDosMedia) {
  ScratchDir dir;
  write_file(dir.file("MEMBERS.DTA"), "X\r\nY");
  // The backslash and the lower-case name both differ from how the file was written, so finding it
  // depends on DOS name lookup.
  auto s = open_existing(dir.path() + "\\members.dta");
  // Stops the test before a null stream would be dereferenced below.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_at(*s, 0, 3, ""), "X\nY");
}

}  // namespace
