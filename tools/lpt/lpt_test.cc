// The lpt tool on streams saved from the roster's printer: usage and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"
#include "tools/lpt/lpt_test_util.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

using lpt_testing::lpt;

namespace {

TEST(Lpt, TextHasOrdinaryLineEndsInTheLocalesEncoding) {
  ScratchDir dir;
  ASSERT_TRUE(print_testing::copy_demo_club(dir.path())) << "made by the demo_club target";
  ChildResult r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1=" + dir.file("listing.prn")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string stream = read_file(dir.file("listing.prn"));
  r = lpt({"text", dir.file("listing.prn")}, "", {"LC_ALL=C.UTF-8"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want;
  // The stream ends its lines with "\n\r", so dropping each '\r' leaves ordinary line ends. The
  // other bytes are expected unchanged, which holds only while the demo listing has no characters
  // that UTF-8 writes differently.
  for (char c : stream)
    if (c != '\r') want += c;
  EXPECT_EQ(r.out, want) << first_difference(want, r.out);
  // Two empty texts would be equal as well, so a known line is looked for.
  EXPECT_NE(r.out.find("\nAbernethy     Alasdair"), std::string::npos) << "a line starts with the surname";

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string text;
  };
  // 0x81 and 0xA4 are ü and ñ in both code pages, while 0xE0 is α in 437 and Ó in 850, so the last
  // name shows which page was used. The literal is split after \xA4 because the e of "ez" is a hex
  // digit and would become part of the escape.
  const std::string accents = "\n\rM\x81ller, Nu\xA4" "ez, \xE0 Briain\n\r";
  // In order: 437 when nothing is said, the environment's choice, the option winning over the
  // environment, and a question mark for what the locale cannot show.
  const Case cases[] = {
      {{"text", "-"}, {"LC_ALL=C.UTF-8"}, "\nMüller, Nuñez, α Briain\n"},
      {{"text", "-"}, {"LC_ALL=C.UTF-8", "HOLV_CODEPAGE=850"}, "\nMüller, Nuñez, Ó Briain\n"},
      {{"--codepage", "850", "text", "-"}, {"LC_ALL=C.UTF-8", "HOLV_CODEPAGE=437"}, "\nMüller, Nuñez, Ó Briain\n"},
#ifndef _WIN32  // the Windows programs write UTF-8 whatever the locale
      {{"text", "-"}, {"LC_ALL=C"}, "\nM?ller, Nu?ez, ? Briain\n"},
#endif
  };
  for (const Case& c : cases) {
    r = lpt(c.args, accents, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.text);
  }
}

TEST(Lpt, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string says;
  };
  // Each text is only the beginning of the message. The last case has a bad environment and a
  // correct command line, and its text stops before any usage line.
  const Case cases[] = {
      {{}, {}, "lpt: say pdf or text\nusage: lpt"},
      {{"print", "x"}, {}, "lpt: unknown command 'print'\nusage: lpt"},
      {{"pdf", "in.prn"}, {}, "lpt: pdf takes IN and OUT\nusage: lpt"},
      {{"text"}, {}, "lpt: text takes IN\nusage: lpt"},
      {{"text", "a", "b"}, {}, "lpt: text takes IN\nusage: lpt"},
      {{"text", "-x"}, {}, "lpt: '-x' is not a file name (- is standard input or output)\nusage: lpt"},
      {{"--codepage"}, {}, "lpt: --codepage needs 437 or 850\nusage: lpt"},
      {{"--codepage", "852", "text", "-"}, {}, "lpt: --codepage 852: the code page must be 437 or 850\nusage: lpt"},
      {{"text", "-"}, {"HOLV_CODEPAGE=852"}, "lpt: HOLV_CODEPAGE=852: the code page must be 437 or 850\n"},
  };
  for (const Case& c : cases) {
    // The input is not empty, so a run that wrongly went on to print it would fail the check of
    // r.out.
    ChildResult r = lpt(c.args, "x", c.env);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
  }
  // Help that was asked for goes to standard output with exit code 0, while the errors above put
  // the usage on standard error.
  ChildResult r = lpt({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("usage: lpt", 0), 0u);
  EXPECT_NE(r.out.find("print nothing"), std::string::npos);
}

}  // namespace
