// The roster on today's printers and screens: LPT1=pdf:, and a terminal on
// standard output, seen as a user sees them (pdftotext, a pseudo-terminal).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/index_tree.h"
#include "roster/member_record.h"
#include "testing/files.h"
#include "testing/printed_text.h"
#include "testing/process.h"

using index_testing::TreeNode;
using print_testing::pages_of_lines;
using print_testing::pdf_font_names;
using print_testing::pdf_form_text;
using print_testing::pdf_layout_lines;
using print_testing::PdfText;
using testing_support::bin;
using testing_support::ChildResult;
using testing_support::exec_program;
using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::run_on_terminal;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Compared with the whole list of a PDF's fonts, so a second font in the file fails the test as
// well.
const std::vector<std::string> one_font = {"DejaVuSansMono"};

// Directory iteration has no fixed order, so the names are sorted to let two listings be compared
// with ==. Contents are not looked at.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A copy of the demo club (the build's demo_club target), and roster run in it.
struct DemoClub {
  ScratchDir dir;
  DemoClub() { EXPECT_TRUE(print_testing::copy_demo_club(dir.path())) << "made by the demo_club target"; }
  // Type 7 has no filter, so no record is left out of the listing. The program looks for its files
  // in the current directory, which is why it runs in the club's own.
  ChildResult roster(const std::vector<std::string>& env) const {
    return run_program({bin("roster"), "7"}, "", dir.path(), env);
  }
};

// Three members whose names need the code page, as the package stores them.
struct CodePageClub {
  ScratchDir dir;
  // Builds the club's three files by hand: the records back to back in members.dta, a name index
  // of one node that points at them, and a number index without entries.
  CodePageClub() {
    struct Member {
      const char *surname, *first, *number, *sex, *member_class, *handicap, *index;
    };
    // The bytes are code page letters: 0x81 is ü, 0xA4 ñ and 0xA0 á in both 437 and 850, while
    // 0xE0 is α in 437 and Ó in 850. The literal is split after \xA4 because the e that follows
    // would be read as another hex digit.
    const Member members[] = {
        {"M\x81ller", "Hans", "101", "M", "R", "12", "11.9"},
        {"Nu\xA4" "ez", "Ana", "102", "F", "R", "-2", "-1.5"},
        {"\xE0 Briain", "Siobh\xA0n", "103", "F", "J", "20", "19.0"},
    };
    std::string bytes;
    TreeNode names;
    for (const Member& m : members) {
      MemberRecord r;
      using namespace member_layout;
      // The first text refused ends the chain, so the later fields of that record stay empty and
      // the expectation fails.
      EXPECT_TRUE(member_set_text(r, column1_text, m.surname) && member_set_text(r, column2_text, m.first) &&
                  member_set_text(r, column3_text, m.number) && member_set_text(r, sex, m.sex) &&
                  member_set_text(r, member_class, m.member_class) && member_set_text(r, handicap_text, m.handicap) &&
                  member_set_text(r, index_text, m.index));
      // The size before the append is the record's byte offset, so the addresses are 0, 1238 and
      // 2476; pushing the entry after the append would point it at the next record. The keys are
      // the member numbers, already in ascending order.
      names.entries.push_back({m.number, static_cast<std::int32_t>(bytes.size())});
      bytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
    write_file(dir.file("members.dta"), bytes);
    index_testing::write_tree(dir.file("name.inx"), names);
    // The roster opens this index but walks the name index, so the file has to be there and needs
    // no entries.
    index_testing::write_tree(dir.file("number.inx"), TreeNode{});
  }
  ChildResult roster(const std::vector<std::string>& env) const {
    return run_program({bin("roster"), "7"}, "", dir.path(), env);
  }
};

// The listing of the code page club, in the letters of each code page.
std::vector<std::string> listing_lines(int codepage) {
  // The header starts with a line feed and ends with two, which gives the empty lines around it.
  // Padding is counted in code page bytes, one a letter, so the columns line up in characters
  // although ü takes two bytes in this UTF-8 text.
  return {"",
          "Listing of All Golfers",
          "",
          "Müller        Hans          101 M R   -Handicap-> 12  -Index-> 11.9",
          "Nuñez         Ana           102 F R   -Handicap-> +2  -Index-> +1.5",
          std::string(codepage == 850 ? "Ó" : "α") + " Briain      Siobhán       103 F J   -Handicap-> 20  -Index-> 19.0"};
}

TEST(RosterPdf, TheDemoClubsPagesHoldTheStreamsLinesAtTheirPlaces) {
  // The plain byte stream of a first run is the reference; the PDFs of the same club are then
  // checked against its pages, line by line.
  DemoClub club;
  ChildResult r = club.roster({"LPT1=" + club.dir.file("listing.prn")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string stream = read_file(club.dir.file("listing.prn"));
  const std::vector<std::vector<std::string>> pages = pages_of_lines(stream);
  // With a single page the comparisons below would say nothing about page breaks.
  ASSERT_GE(pages.size(), 4u) << "the demo club fills several pages";

  struct Paper {
    const char* name;
    double width, height;
  };
  // Page sizes are in PDF points of 1/72 inch: Letter is 8.5 by 11 inches, so 612 by 792.
  for (Paper paper : {Paper{"a4", 595.276, 841.89}, Paper{"letter", 612, 792}}) {
    SCOPED_TRACE(paper.name);
    std::string pdf = club.dir.file(std::string(paper.name) + ".pdf");
    r = club.roster({"LPT1=pdf:" + pdf, "PAPERSIZE=" + std::string(paper.name)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    PdfText text = pdf_form_text(pdf);
    EXPECT_EQ(text.off_grid, "");
    ASSERT_EQ(text.pages.size(), pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
      EXPECT_NEAR(text.pages[p].width, paper.width, 0.01);
      EXPECT_NEAR(text.pages[p].height, paper.height, 0.01);
      // Has to stop the test on a mismatch, because the loop below indexes 66 lines without a
      // check of its own.
      ASSERT_EQ(text.pages[p].lines.size(), 66u);
      for (std::size_t l = 0; l < 66; ++l)
        EXPECT_EQ(text.pages[p].lines[l], pages[p][l]) << "page " << p + 1 << " line " << l + 1;
    }
    // The text a user gets from pdftotext -layout, page by page.
    std::vector<std::vector<std::string>> layout = pdf_layout_lines(pdf);
    ASSERT_EQ(layout.size(), pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p)
      EXPECT_EQ(layout[p], print_testing::without_blank_lines(pages[p])) << "page " << p + 1;
    EXPECT_EQ(pdf_font_names(pdf), one_font);
  }

  // pdf:- into a pipe: the same PDF text.
  r = club.roster({"LPT1=pdf:-", "PAPERSIZE=a4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // rfind from position 0 can match only at the start, so this asks whether the output begins with
  // the PDF signature.
  EXPECT_EQ(r.out.rfind("%PDF-", 0), 0u);
  write_file(club.dir.file("stdout.pdf"), r.out);
  EXPECT_EQ(pdf_form_text(club.dir.file("stdout.pdf")).pages.size(), pages.size());
  // Compares the extracted text, not the bytes, with the a4.pdf that the loop above left in the
  // club's directory.
  EXPECT_EQ(pdf_layout_lines(club.dir.file("stdout.pdf")), pdf_layout_lines(club.dir.file("a4.pdf")));
}

TEST(RosterPdf, NamesPrintInTheLettersOfTheCodePage) {
  CodePageClub club;
  // The records are the same in both rounds; the one letter expected to differ is the 0xE0 that
  // opens the third surname. 437 is what the program uses when HOLV_CODEPAGE is not given.
  for (int codepage : {437, 850}) {
    SCOPED_TRACE(codepage);
    std::string pdf = club.dir.file("names.pdf");
    std::vector<std::string> env = {"LPT1=pdf:" + pdf};
    if (codepage == 850) env.push_back("HOLV_CODEPAGE=850");
    ChildResult r = club.roster(env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    PdfText text = pdf_form_text(pdf);
    EXPECT_EQ(text.off_grid, "");
    ASSERT_EQ(text.pages.size(), 1u);
    std::vector<std::string> want = listing_lines(codepage);
    // Fills the six lines up to a full page with empty ones, so the comparison also shows that
    // nothing is printed below the listing.
    want.resize(66);
    EXPECT_EQ(text.pages[0].lines, want);
  }
}

TEST(RosterTerminal, ATerminalShowsTheTextAndAPipeGetsTheBytes) {
  CodePageClub club;
  auto text = [](const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  };
  const std::vector<std::string> roster7 = {bin("roster"), "7"};
  struct Case {
    std::vector<std::string> env;
    std::string shown;
  };
  std::string ascii = text(listing_lines(437));
  // Each of these letters occurs once in the listing and takes two bytes in UTF-8, hence strlen
  // for the length to replace; one "?" stands for the whole letter. A letter missing from the
  // listing would make find return npos and replace throw.
  for (const char* letters : {"ü", "ñ", "α", "á"}) ascii.replace(ascii.find(letters), std::strlen(letters), "?");
  const Case cases[] = {
      {{"LPT1", "LC_ALL=C.UTF-8"}, text(listing_lines(437))},
      {{"LPT1=", "LC_ALL=C.UTF-8", "HOLV_CODEPAGE=850"}, text(listing_lines(850))},
      {{"LPT1", "LC_ALL=C"}, ascii},  // no such letters in ASCII
  };
  // Here the lines end in a plain line feed and the letters are in the terminal's encoding, unlike
  // the line feed and carriage return of the byte stream below.
  for (const Case& c : cases) {
    ChildResult r = run_on_terminal(roster7, club.dir.path(), c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.shown) << first_difference(c.shown, r.out);
    EXPECT_EQ(r.err, "");
  }

  // A pipe and a file get the printer's bytes, as before.
  const std::string bytes =
      "\n\rListing of All Golfers\n\n\r"
      "M\x81ller        Hans          101 M R   -Handicap-> 12  -Index-> 11.9\n\r"
      "Nu\xA4" "ez         Ana           102 F R   -Handicap-> +2  -Index-> +1.5\n\r"
      "\xE0 Briain      Siobh\xA0n       103 F J   -Handicap-> 20  -Index-> 19.0\n\r";
  // The UTF-8 locale is set on purpose: on a pipe it must not change the code page bytes.
  ChildResult r = run_program(roster7, "", club.dir.path(), {"LPT1", "LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.out, bytes) << first_difference(bytes, r.out);
  // A path in LPT1 is appended to, so the file must not exist yet if it is to hold exactly one
  // listing.
  r = club.roster({"LPT1=" + club.dir.file("printer.out"), "LC_ALL=C.UTF-8"});
  EXPECT_EQ(read_file(club.dir.file("printer.out")), bytes);

  r = run_program({bin("roster"), "--help"});
  EXPECT_NE(r.out.find("terminal is shown the text"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exact"), std::string::npos) << r.out;
}

TEST(RosterPdf, APdfPrinterThatCannotBeUsedIsThePrintersFailure) {
  CodePageClub club;
  ScratchDir out;
  // Kept apart from `out`, so that the configuration and whatever is cached beside it do not show
  // up when `out` is searched for leftovers.
  ScratchDir fonts;  // a font configuration without fonts
  write_file(fonts.file("fonts.conf"),
             "<?xml version=\"1.0\"?><fontconfig><dir>" + fonts.path() + "</dir><cachedir>" + fonts.path() +
                 "</cachedir></fontconfig>");
  const std::string no_dir = out.file("no/such/dir/listing.pdf");
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string line;  // on standard error
  };
  // The expected lines are prefixes. The one for /sys stops before the system's reason, which can
  // differ between machines; no ordinary file can be created there, even by root.
  const Case cases[] = {
      {"no file named", {"LPT1=pdf:"}, "roster: printer LPT1 (pdf:): no file is named"},
      {"a directory", {"LPT1=pdf:" + out.path()}, "roster: printer LPT1 (pdf:" + out.path() + "): it is a directory"},
      {"a directory that is not there",
       {"LPT1=pdf:" + no_dir},
       "roster: printer LPT1 (pdf:" + no_dir + "): cannot write a file there: No such file or directory"},
      {"a place nobody may write", {"LPT1=pdf:/sys/holv-listing.pdf"},
       "roster: printer LPT1 (pdf:/sys/holv-listing.pdf): cannot write a file there: "},
      {"the font not there",
       {"LPT1=pdf:" + out.file("listing.pdf"), "FONTCONFIG_FILE=" + fonts.file("fonts.conf")},
       "roster: printer LPT1 (pdf:" + out.file("listing.pdf") +
           "): the font DejaVu Sans Mono is not installed (Debian: fonts-dejavu-core)"},
  };
  // Taken before the first run, so a PDF or a temporary file that a failed run leaves in `out`
  // makes the lists differ.
  const std::vector<std::string> before = files_in(out.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = club.roster(c.env);
    // 2 is the printer's failure; 1 would say that the member files could not be used.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    // One line feed means one line of report: the failure is told once, however many characters
    // were sent to the printer.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(files_in(out.path()), before) << "nothing left behind";
  }

  // pdf:- on a terminal: nothing for the terminal, the one line on standard error.
  ChildResult r = run_on_terminal({bin("roster"), "7"}, club.dir.path(), {"LPT1=pdf:-"});
  // Standard output is a terminal in this run, whereas the pdf:- run of the first test had a pipe
  // and got the PDF.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "roster: printer LPT1 (pdf:-): standard output is a terminal, and a PDF on it would be garbage\n");

  // A code page that is not there stops the program before it prints.
  for (const std::string& lpt1 : {"LPT1=pdf:" + out.file("listing.pdf"), "LPT1=" + out.file("listing.prn"),
                                  std::string("LPT1")}) {
    SCOPED_TRACE(lpt1);
    // The setting is checked before the printer is initialised and the member files are opened, so
    // the outcome is the same for a PDF, a plain file and standard output.
    r = club.roster({lpt1, "HOLV_CODEPAGE=852"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "roster: HOLV_CODEPAGE=852: the code page must be 437 or 850\n");
    EXPECT_EQ(files_in(out.path()), before);
    // "cp850" names a valid code page but is not the bare number, and is refused like 852.
    r = run_on_terminal({bin("roster"), "7"}, club.dir.path(), {lpt1, "HOLV_CODEPAGE=cp850"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "roster: HOLV_CODEPAGE=cp850: the code page must be 437 or 850\n");
  }
}

TEST(RosterPdf, TheFileIsReplacedOnlyByAWholePdf) {
  DemoClub club;
  ScratchDir out;
  const std::string pdf = out.file("listing.pdf");
  write_file(pdf, "the PDF of last week");

  // The disc fills up while the PDF is written: the old file stays, and no
  // piece of the new one is left beside it.
  ChildResult r = run_in_child([&] {
    rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    exec_program({{bin("roster"), "7"}, club.dir.path(), {"LPT1=pdf:" + pdf}});
  });
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("roster: printer LPT1 (pdf:" + pdf + "): cannot write to it: File too large\n", 0), 0u)
      << r.err;
  EXPECT_EQ(read_file(pdf), "the PDF of last week");
  EXPECT_EQ(files_in(out.path()), std::vector<std::string>{"listing.pdf"});

  // A sound run replaces it, through a link to it too.
  std::filesystem::create_symlink(pdf, out.file("link.pdf"));
  r = club.roster({"LPT1=pdf:" + out.file("link.pdf")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(pdf).rfind("%PDF-", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(out.file("link.pdf")));
  EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"link.pdf", "listing.pdf"}));

  // A run that ends with exit code 1 (here through the index library's
  // report) leaves a PDF file as it was: a good listing is not replaced by
  // a title page.
  const std::string good = read_file(pdf);
  std::filesystem::remove(club.dir.file("number.inx"));
  r = club.roster({"LPT1=pdf:" + pdf});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_file(pdf), good);
  EXPECT_EQ(pdf_form_text(pdf).pages.size(), 5u);
  EXPECT_EQ(files_in(out.path()), (std::vector<std::string>{"link.pdf", "listing.pdf"}));
}

// A user who may read the club but not write it (a read-only share, a CD):
// the files open read-only when the read-write open is refused, and the
// listing is the same. Once "Unable to open members data file", or the
// index library's report when only an index was read-only.
TEST(RosterReadOnly, AClubThatMayNotBeWrittenIsListed) {
  DemoClub club;
  ChildResult full = club.roster({"LPT1"});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  struct Case {
    const char* what;
    std::vector<const char*> read_only;
  } cases[] = {
      {"every file", {"members.dta", "number.inx", "name.inx"}},
      {"members.dta alone", {"members.dta"}},
      {"one index alone", {"name.inx"}},
  };
  // Runs as nobody when the tests run as root, who may write anything.
  std::filesystem::permissions(club.dir.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"members.dta", "number.inx", "name.inx"}) {
      bool ro = std::find(c.read_only.begin(), c.read_only.end(), std::string(name)) != c.read_only.end();
      // Root's own files stay writable for root but not for nobody: the
      // others' bits are the ones that count then.
      std::filesystem::permissions(club.dir.file(name),
                                   ro ? std::filesystem::perms::owner_read | std::filesystem::perms::others_read
                                      : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::others_read | std::filesystem::perms::others_write);
    }
    std::string before = read_file(club.dir.file("name.inx"));
    ChildResult r = run_in_child([&] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      exec_program({{bin("roster"), "7"}, club.dir.path(), {"LPT1"}});
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, full.out);
    EXPECT_EQ(read_file(club.dir.file("name.inx")), before);
  }
}

// A PDF printer is never written over the club's own files: the listing
// runs, the printer fails (exit 2), the index is as it was.
TEST(RosterReadOnly, APdfPrinterIsNeverOneOfTheClubsFiles) {
  DemoClub club;
  for (const char* name : {"name.inx", "members.dta"}) {
    SCOPED_TRACE(name);
    const std::string before = read_file(club.dir.file(name));
    ChildResult r = club.roster({std::string("LPT1=pdf:") + name});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, std::string("roster: printer LPT1 (pdf:") + name +
                         "): it is also an input of this run\n");
    EXPECT_EQ(read_file(club.dir.file(name)), before);
  }
}

// The exception for pdf:FILE alone: a run that ends with 1 leaves FILE as it
// was, while every other printer still gets the header that was sent.
TEST(RosterReadOnly, AFailedRunLeavesAPdfFileAsItWasAndOtherPrintersGetTheHeader) {
  DemoClub club;
  ScratchDir out;
  ASSERT_EQ(club.roster({"LPT1=pdf:" + out.file("good.pdf")}).exit_code, 0);
  const std::string good = read_file(out.file("good.pdf"));
  // members.dta missing beside indexes that hold entries: refused, exit 1.
  std::filesystem::remove(club.dir.file("members.dta"));
  const std::string header = "\n\rListing of All Golfers\n\n\r";
  struct Case {
    const char* what;
    std::string lpt1;
    std::function<void(const ChildResult&)> check;
  } cases[] = {
      {"pdf:FILE stays as it was", "LPT1=pdf:" + out.file("good.pdf"),
       [&](const ChildResult&) { EXPECT_EQ(read_file(out.file("good.pdf")), good); }},
      {"pdf:- gets the header", "LPT1=pdf:-",
       [](const ChildResult& r) {
         EXPECT_EQ(r.out.rfind("%PDF-", 0), 0u);
       }},
      {"a plain file gets the header", "LPT1=" + out.file("listing.prn"),
       [&](const ChildResult&) { EXPECT_EQ(read_file(out.file("listing.prn")), header); }},
      {"a device gets the header", "LPT1=/dev/null", [](const ChildResult&) {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = club.roster({c.lpt1});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    c.check(r);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"good.pdf", "listing.prn"}));
}

}  // namespace
