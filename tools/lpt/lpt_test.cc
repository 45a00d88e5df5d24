// The lpt tool on streams saved from the roster's printer.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"

using print_testing::pdf_form_text;
using print_testing::PdfText;
using testing_support::bin;
using testing_support::ChildResult;
using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_on_terminal;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

ChildResult lpt(const std::vector<std::string>& args, const std::string& input = {},
                const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{bin("lpt")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, {}, env);
}

// The demo club's listing, saved with LPT1=FILE, and its PDF from LPT1=pdf:.
struct SavedListing {
  ScratchDir dir;
  std::string stream;
  std::string pdf = dir.file("roster.pdf");
  SavedListing() {
    EXPECT_TRUE(print_testing::copy_demo_club(dir.path())) << "made by the demo_club target";
    ChildResult r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1=" + dir.file("listing.prn")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    stream = read_file(dir.file("listing.prn"));
    r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1=pdf:" + pdf, "PAPERSIZE=a4"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
};

void expect_same_pages(const PdfText& got, const PdfText& want) {
  EXPECT_EQ(got.off_grid, "");
  ASSERT_EQ(got.pages.size(), want.pages.size());
  for (std::size_t p = 0; p < want.pages.size(); ++p) EXPECT_EQ(got.pages[p].lines, want.pages[p].lines) << "page " << p + 1;
}

TEST(Lpt, ASavedStreamMakesTheSamePdfAsThePrinter) {
  SavedListing saved;
  const PdfText want = pdf_form_text(saved.pdf);
  ASSERT_GE(want.pages.size(), 4u);

  std::string out = saved.dir.file("lpt.pdf");
  ChildResult r = lpt({"pdf", saved.dir.file("listing.prn"), out}, "", {"PAPERSIZE=a4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  expect_same_pages(pdf_form_text(out), want);

  // Standard input to standard output.
  r = lpt({"pdf", "-", "-"}, saved.stream, {"PAPERSIZE=a4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  write_file(out, r.out);
  expect_same_pages(pdf_form_text(out), want);

  // A form feed in a stream from elsewhere starts a page.
  r = lpt({"pdf", "-", out}, "\n\rFirst page\n\r\fSecond page\n\r", {"PAPERSIZE=letter"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  PdfText two = pdf_form_text(out);
  ASSERT_EQ(two.pages.size(), 2u);
  EXPECT_EQ(two.pages[0].lines[1], "First page");
  EXPECT_EQ(two.pages[1].lines[0], "Second page");
  EXPECT_NEAR(two.pages[1].width, 612, 0.01);
}

TEST(Lpt, TextHasOrdinaryLineEndsInTheLocalesEncoding) {
  SavedListing saved;
  ChildResult r = lpt({"text", saved.dir.file("listing.prn")}, "", {"LC_ALL=C.UTF-8"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string want;
  for (char c : saved.stream)
    if (c != '\r') want += c;
  EXPECT_EQ(r.out, want) << first_difference(want, r.out);
  EXPECT_NE(r.out.find("\nAbernethy     Alasdair"), std::string::npos) << "a line starts with the surname";

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string text;
  };
  const std::string stream = "\n\rM\x81ller, Nu\xA4" "ez, \xE0 Briain\n\r";
  const Case cases[] = {
      {{"text", "-"}, {"LC_ALL=C.UTF-8"}, "\nMüller, Nuñez, α Briain\n"},
      {{"text", "-"}, {"LC_ALL=C.UTF-8", "HOLV_CODEPAGE=850"}, "\nMüller, Nuñez, Ó Briain\n"},
      {{"--codepage", "850", "text", "-"}, {"LC_ALL=C.UTF-8", "HOLV_CODEPAGE=437"}, "\nMüller, Nuñez, Ó Briain\n"},
      {{"text", "-"}, {"LC_ALL=C"}, "\nM?ller, Nu?ez, ? Briain\n"},
  };
  for (const Case& c : cases) {
    r = lpt(c.args, stream, c.env);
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
    ChildResult r = lpt(c.args, "x", c.env);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
  }
  ChildResult r = lpt({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("usage: lpt", 0), 0u);
  EXPECT_NE(r.out.find("print nothing"), std::string::npos);
}

TEST(Lpt, FilesThatCannotBeUsedAreNamed) {
  ScratchDir dir;
  write_file(dir.file("in.prn"), "a line\n\r");
  std::string missing = dir.file("missing.prn"), out = dir.file("out.pdf");
  ChildResult r = lpt({"pdf", missing, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "lpt: " + missing + ": cannot open it: No such file or directory\n");
  EXPECT_FALSE(file_exists(out));

  r = lpt({"pdf", dir.file("in.prn"), dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "lpt: " + dir.path() + ": it is a directory\n");

  // An input that cannot be read to its end leaves no output behind.
  r = lpt({"pdf", dir.path(), out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "lpt: " + dir.path() + ": cannot read it: Is a directory\n");
  EXPECT_FALSE(file_exists(out));

  // No PDF for a terminal.
  r = run_on_terminal({bin("lpt"), "pdf", dir.file("in.prn"), "-"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lpt: standard output: standard output is a terminal, and a PDF on it would be garbage\n");
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(Lpt, AProgramEndedBySignalLeavesNoPieceOfThePdf) {
  ScratchDir dir;
  write_file(dir.file("out.pdf"), "last week's");
  testing_support::Child lpt(testing_support::Program{{bin("lpt"), "pdf", "-", dir.file("out.pdf")}, {}, {}},
                             testing_support::ChildInput::pipe());
  // Part of a stream, and then the input stays open: lpt waits for more,
  // with its PDF begun beside out.pdf.
  lpt.write_input("\n\rListing\n\r");
  EXPECT_TRUE(testing_support::eventually([&] { return files_in(dir.path()).size() == 2; }, 5));
  lpt.send_signal(SIGTERM);
  ChildResult r = lpt.wait();
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.pdf"});
  EXPECT_EQ(read_file(dir.file("out.pdf")), "last week's");
}

}  // namespace
