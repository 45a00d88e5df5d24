#include "pc/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/pc_fakes.h"

using platform::TextFile;
using testing_support::FakePc;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

TEST(WholeNumber, Texts) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"5", 5},
      {"+5", 5},
      {"-2", -2},
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", std::nullopt},   // beyond the decimal range
      {"-2147483648", std::nullopt},  // the value is checked before the sign
      {"$A", 10},
      {"$a", 10},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // hexadecimal fills all 32 bits
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"$100000000", std::nullopt},
      {"$000000000001", 1},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"+-5", std::nullopt},
      {"$-5", std::nullopt},
      {"5s", std::nullopt},
      {"1.5", std::nullopt},
      {"$G", std::nullopt},
      {"0x10", std::nullopt},
      {"five", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(platform::parse_whole_number(k.text), k.value) << '"' << k.text << '"';
}

class TextFileTest : public testing::Test {
 protected:
  // Each in a file of its own: the emulated DOS keeps the ones before open,
  // and Windows lets nobody rewrite a file in use.
  TextFile open(const std::string& contents) {
    std::string name = dir.file("t" + std::to_string(opened++) + ".txt");
    write_file(name, contents);
    TextFile f({machine.pc().data_segment(), 0x1000});
    EXPECT_EQ(f.reset(name), 0);
    return f;
  }

  // Every name line up to the end of the data, as the show reads them.
  std::vector<std::string> lines(TextFile& f) {
    std::vector<std::string> out;
    for (;;) {
      bool ended = false;
      EXPECT_EQ(f.at_end(ended), 0);
      if (ended) return out;
      std::string line;
      EXPECT_EQ(f.read_line(line, 255), 0);
      EXPECT_EQ(f.skip_line(), 0);
      out.push_back(line);
    }
  }

  ScratchDir dir;
  FakePc machine;
  int opened = 0;
};

TEST_F(TextFileTest, ReadIntegerSkipsBlanksAndCountsThirtyTwoCharacters) {
  struct Case {
    std::string contents;
    std::int16_t result;
    std::int32_t value;
    std::string next_line;  // what a read_line after the number and a skip gives
  } cases[] = {
      {"5\r\na.pic\r\n", 0, 5, "a.pic"},
      {"5 seconds\r\na.pic\r\n", 0, 5, "a.pic"},
      {"\r\n\r\n  \t3\r\nfirst\r\n", 0, 3, "first"},
      {"", 0, 0, ""},
      {"   \r\n", 0, 0, ""},
      {"\x1a" "5\r\n", 0, 0, ""},
      {"7\x1a" "9\r\nx\r\n", 0, 7, ""},
      {"000000000000000000000000000000005\r\n", 0, 0, ""},   // 33 digits: the 5 does not count
      {"00000000000000000000000000000005x\r\nn\r\n", 0, 5, "n"},  // nor does the 33rd character's error
      {"5s\r\n", 106, 0, ""},
      {"+\r\n", 106, 0, ""},
      {"seconds\r\n", 106, 0, ""},
      {"5\n6\r\nname\r\n", 0, 5, "name"},  // a lone LF ends the number's text but not the line
  };
  for (const Case& k : cases) {
    TextFile f = open(k.contents);
    std::int32_t value = -99;
    EXPECT_EQ(f.read_integer(value), k.result) << testing::PrintToString(k.contents);
    if (k.result != 0) continue;
    EXPECT_EQ(value, k.value) << testing::PrintToString(k.contents);
    EXPECT_EQ(f.skip_line(), 0);
    std::string line;
    EXPECT_EQ(f.read_line(line, 255), 0);
    EXPECT_EQ(line, k.next_line) << testing::PrintToString(k.contents);
  }
}

TEST_F(TextFileTest, LinesEndAtCarriageReturns) {
  const std::string long_line(300, 'x');
  const std::string across(200, 'y');  // longer than the read buffer
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\r\nb\r\n", {"a\n", "b"}},  // a line feed on its own is part of the line
      {"a\nb\nc\n", {"a\nb\nc\n"}},
      {"a\r\n\nb\r\n", {"a", "\nb"}},  // only one line feed belongs to the line end
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
      {"a\r\n\x1a\r\nd\r\n", {"a"}},
      {long_line + "\r\nz\r\n", {long_line.substr(0, 255), "z"}},
      {across + "\r\n" + across + "\r\n", {across, across}},
      {" LOOP\r\nloop \r\n", {" LOOP", "loop "}},  // nothing is trimmed
      {"", {}},
  };
  for (const Case& k : cases) {
    TextFile f = open(k.contents);
    EXPECT_EQ(lines(f), k.lines) << testing::PrintToString(k.contents);
  }
}

TEST_F(TextFileTest, ResetClosesAndStartsAgain) {
  TextFile f = open("first\r\n");
  std::string line;
  EXPECT_EQ(f.read_line(line, 255), 0);
  EXPECT_EQ(line, "first");
  write_file(dir.file("u.txt"), "second\r\n");
  std::vector<std::uint8_t> calls;
  machine.pc().hooks.trace = [&](std::uint8_t, const platform::Regs& in, const platform::Regs&) {
    calls.push_back(platform::high_byte(in.ax));
  };
  EXPECT_EQ(f.reset(dir.file("u.txt")), 0);
  EXPECT_EQ(f.read_line(line, 255), 0);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(calls, (std::vector<std::uint8_t>{0x3E, 0x3D, 0x3F}));
}

TEST_F(TextFileTest, FailuresAreReturned) {
  TextFile f({machine.pc().data_segment(), 0x1000});
  bool ended = false;
  EXPECT_EQ(f.at_end(ended), platform::file_not_open);
  EXPECT_EQ(f.reset(dir.file("missing")), 2);
  EXPECT_EQ(f.reset(std::string(200, 'n')), 3) << "a name too long for the file's record";

  TextFile g = open("5\r\n");
  machine.pc().hooks.dos_failure = [](const platform::Regs&) -> std::uint16_t { return 161; };
  std::int32_t value;
  EXPECT_EQ(g.read_integer(value), 161);
  EXPECT_EQ(g.reset(dir.file("t0.txt")), 161) << "the close before the reopen failed";
}

}  // namespace
