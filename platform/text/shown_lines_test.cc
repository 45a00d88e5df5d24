/*
 * Sends text through a ShownLines in pieces and compares what reaches the target, escaped and
 * joined by line; a buffer that refuses every write then checks that a failure comes back to the
 * writer.
 */
#include "platform/text/shown_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

using platform::ShownLines;

namespace {

// The stream as a program writes its messages: in pieces.
std::string written(const std::vector<std::string>& pieces) {
  std::ostringstream to;
  {
    // The inner block ends `shown` before to.str() is read: its destructor passes on a last line
    // without a line feed, such as "two".
    ShownLines shown(to);
    std::ostream out(&shown);
    for (const std::string& p : pieces) out << p;
  }
  return to.str();
}

TEST(ShownLines, EachLineIsShownWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string out;
  };
  const Case cases[] = {
      {"a message in pieces", {"club: ", "/club", ": sound, ", "3", " members\n"}, "club: /club: sound, 3 members\n"},
      {"an escape sequence in a piece", {"club: ", "Ma\x1b[31mc", "\n"}, "club: Ma\\x1b[31mc\n"},
      {"two lines in one piece", {"one\ntwo\n"}, "one\ntwo\n"},
      {"a character in two pieces", {"M\xC3", "\xBCller\n"}, "Müller\n"},
      {"a C1 control in two pieces", {"a\xC2", "\x9B" "b\n"}, "a\\x9bb\n"},
      {"a last line without its end", {"one\n", "two"}, "one\ntwo"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.pieces), c.out) << c.what;
}

// A target that takes nothing: the failure shows on both streams.
class FullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(ShownLines, AFailedWriteShowsInBothStreams) {
  FullBuffer full;
  std::ostream to(&full);
  ShownLines shown(to);
  std::ostream out(&shown);
  // The line feed makes put_line() write at once; overflow() then returns eof and xsputn() a short
  // count, which carries the failure from `to` to `out`.
  out << "a line\n";
  EXPECT_TRUE(to.bad());
  out << "the next" << std::flush;
  EXPECT_TRUE(out.bad());
}

}  // namespace
