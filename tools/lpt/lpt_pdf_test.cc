// The lpt tool making PDFs (the Windows build has no cairo), refusing a
// terminal, ended by a signal: POSIX only.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"
#include "tools/lpt/lpt_test_util.h"

using lpt_testing::lpt;
using print_testing::pdf_form_text;
using print_testing::PdfText;
using testing_support::bin;
using testing_support::ChildResult;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::run_on_terminal;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// The demo club's listing, saved with LPT1=FILE, and its PDF from LPT1=pdf:.
struct SavedListing {
  // Must stay declared before pdf, whose initializer calls dir.file().
  ScratchDir dir;
  std::string stream;
  std::string pdf = dir.file("roster.pdf");
  // Runs the same listing twice, once to a raw stream and once to a PDF, so that the second can
  // serve as the expected result for the first. The checks are EXPECT because the ASSERT macros
  // return from the function, which a constructor does not allow.
  SavedListing() {
    EXPECT_TRUE(print_testing::copy_demo_club(dir.path())) << "made by the demo_club target";
    ChildResult r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1=" + dir.file("listing.prn")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    stream = read_file(dir.file("listing.prn"));
    // The paper size is fixed here and in the lpt runs compared with it, so the pages do not
    // depend on the caller's environment.
    r = run_program({bin("roster"), "7"}, "", dir.path(), {"LPT1=pdf:" + pdf, "PAPERSIZE=a4"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
};

// The page counts are asserted before the loop, which indexes got by the pages of want. A failed
// ASSERT leaves only this function, and the calling test goes on.
void expect_same_pages(const PdfText& got, const PdfText& want) {
  EXPECT_EQ(got.off_grid, "");
  ASSERT_EQ(got.pages.size(), want.pages.size());
  for (std::size_t p = 0; p < want.pages.size(); ++p) EXPECT_EQ(got.pages[p].lines, want.pages[p].lines) << "page " << p + 1;
}

TEST(Lpt, ASavedStreamMakesTheSamePdfAsThePrinter) {
  SavedListing saved;
  const PdfText want = pdf_form_text(saved.pdf);
  // Guards against a short or empty listing, with which the comparison would prove little about
  // page breaks.
  ASSERT_GE(want.pages.size(), 4u);

  std::string out = saved.dir.file("lpt.pdf");
  ChildResult r = lpt({"pdf", saved.dir.file("listing.prn"), out}, "", {"PAPERSIZE=a4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Joined so that one check covers both streams: a successful run prints nothing.
  EXPECT_EQ(r.out + r.err, "");
  expect_same_pages(pdf_form_text(out), want);

  // Standard input to standard output.
  r = lpt({"pdf", "-", "-"}, saved.stream, {"PAPERSIZE=a4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // pdf_form_text reads a file, so the PDF caught from standard output goes into one, over the
  // result of the first run.
  write_file(out, r.out);
  expect_same_pages(pdf_form_text(out), want);

  // A form feed in a stream from elsewhere starts a page.
  r = lpt({"pdf", "-", out}, "\n\rFirst page\n\r\fSecond page\n\r", {"PAPERSIZE=letter"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  PdfText two = pdf_form_text(out);
  // Asserted, since pages[1] is read below.
  ASSERT_EQ(two.pages.size(), 2u);
  EXPECT_EQ(two.pages[0].lines[1], "First page");
  EXPECT_EQ(two.pages[1].lines[0], "Second page");
  // Letter paper is 8.5 inches wide, and 8.5 * 72 points is 612. A4 would give about 595, so this
  // also shows that PAPERSIZE was followed.
  EXPECT_NEAR(two.pages[1].width, 612, 0.01);
}

TEST(Lpt, FilesThatCannotBeUsedAreNamed) {
  ScratchDir dir;
  write_file(dir.file("in.prn"), "a line\n\r");
  std::string missing = dir.file("missing.prn"), out = dir.file("out.pdf");
  ChildResult r = lpt({"pdf", missing, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "lpt: " + missing + ": cannot open it: No such file or directory\n");
  // A missing input must not leave an empty or half-made output.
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

// Names starting with a dot are listed too, so a temporary is counted. The iterator gives no fixed
// order: compare the size or a single name, or sort first.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(Lpt, AProgramEndedBySignalLeavesNoPieceOfThePdf) {
  ScratchDir dir;
  // Old contents to recognise afterwards, since the run must not touch the file before its PDF is
  // complete.
  write_file(dir.file("out.pdf"), "last week's");
  testing_support::Child lpt(testing_support::Program{{bin("lpt"), "pdf", "-", dir.file("out.pdf")}, {}, {}},
                             testing_support::ChildInput::pipe());
  // Part of a stream, and then the input stays open: lpt waits for more,
  // with its PDF begun beside out.pdf.
  lpt.write_input("\n\rListing\n\r");
  // The second file is the temporary. Without this wait the signal could arrive before it exists,
  // and the test would pass without trying its removal.
  EXPECT_TRUE(testing_support::eventually([&] { return files_in(dir.path()).size() == 2; }, 5));
  lpt.send_signal(SIGTERM);
  ChildResult r = lpt.wait();
  // The usual shell form for an end by signal: SIGTERM is 15, so 143.
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.pdf"});
  EXPECT_EQ(read_file(dir.file("out.pdf")), "last week's");
}

// `lpt pdf x.prn x.prn` once replaced the saved stream with its PDF, and a
// killed lpt left its temporary (up to 16 MB) for good.
TEST(Lpt, TheOutputRuleKeepsTheInputAndClearsAKilledRunsTemporary) {
  struct Case {
    const char* what;
    std::function<std::string(const ScratchDir&)> make;  // the output
    int exit_code;
    std::string err;  // after "lpt: OUT: "
  } cases[] = {
      {"the input itself", [](const ScratchDir& d) { return d.file("in.prn"); }, 1,
       "it is also an input of this run\n"},
      {"the input through a link",
       [](const ScratchDir& d) {
         // The relative target is resolved from the link's own directory, so it means the in.prn
         // beside it.
         std::filesystem::create_symlink("in.prn", d.file("link.pdf"));
         return d.file("link.pdf");
       },
       1, "it is also an input of this run ("},
      {"a killed run's temporary beside the output",
       [](const ScratchDir& d) {
         // Named as a temporary of lpt for out.pdf and held by no process, as a killed run leaves
         // it. It is 65536 bytes long.
         write_file(d.file(".out.pdf.pdf-0123456789ab.tmp"), std::string(1 << 16, 'x'));
         return d.file("out.pdf");
       },
       0, ""},
  };
  // Standard input that is the output file itself.
  {
    ScratchDir dir;
    write_file(dir.file("in.prn"), "\n\rListing\n\r");
    // The command line names the input only as "-", so lpt can find the clash only by comparing
    // the open descriptor with the output file.
    int fd = testing_support::input_file(dir.file("in.prn"), "\n\rListing\n\r");
    ChildResult r = testing_support::Child(testing_support::Program{{bin("lpt"), "pdf", "-", dir.file("in.prn")}, {}, {}},
                                           testing_support::ChildInput::descriptor(fd))
                        .wait();
    testing_support::close_input_file(fd);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "lpt: " + dir.file("in.prn") + ": it is also an input of this run (/dev/stdin)\n");
    EXPECT_EQ(read_file(dir.file("in.prn")), "\n\rListing\n\r");
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("in.prn"), "\n\rListing\n\r");
    std::string out = c.make(dir);
    ChildResult r = lpt({"pdf", dir.file("in.prn"), out});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Compares just the length of the expected text, because the message for the link goes on
    // after the opening parenthesis.
    if (c.exit_code != 0) EXPECT_EQ(r.err.substr(0, ("lpt: " + out + ": " + c.err).size()), "lpt: " + out + ": " + c.err);
    else EXPECT_EQ(r.err, "");
    // Checked for each case, refused or not: the input keeps its bytes.
    EXPECT_EQ(read_file(dir.file("in.prn")), "\n\rListing\n\r");
    if (c.exit_code == 0) {
      // rfind from position 0 tests for a prefix, here the PDF header.
      EXPECT_EQ(read_file(out).rfind("%PDF-", 0), 0u);
      std::vector<std::string> names = files_in(dir.path());
      std::sort(names.begin(), names.end());
      // With just these two names left, both the planted temporary and the run's own are gone.
      EXPECT_EQ(names, (std::vector<std::string>{"in.prn", "out.pdf"}));
    }
  }
}

}  // namespace
