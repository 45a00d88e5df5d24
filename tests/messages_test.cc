// Every program as a user runs it, with outside text that holds controls in
// each place a message shows it: what reaches standard error (and the notes
// on standard output) has no control byte but the line end, no DEL and no C1
// character; each message is one line; the specified texts before them are
// byte for byte as they were.
#include "tests/messages_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using namespace messages_testing;
using testing_support::bin;
using testing_support::ScratchDir;
using testing_support::write_file;

struct Case {
  const char* what;
  std::function<void(const ScratchDir&)> setup;
  std::vector<std::string> argv;  // argv[0]: a program of build/bin
  std::vector<std::string> env;
  std::string input;
  Shown expected;
};

// A club of two members; the first one's surname is then written into
// members.dta with an escape sequence in it, as another program may leave it.
void club_with_escape(const ScratchDir& dir) {
  write_file(dir.file("members.csv"), "number,surname,first name,class,sex\n1,Maxxxxxc,Ann,R,F\n2,Smith,Bob,R,M\n");
  ASSERT_EQ(run_in(dir, {bin("club"), "import", "members.csv", "club"}).exit_code, 0);
  replace_in_file(dir.file("club/members.dta"), "Maxxxxxc", "Ma\x1b[31mc");
}

// The same with the name index's key changed alike, so that the files agree.
void club_with_escape_in_both(const ScratchDir& dir) {
  club_with_escape(dir);
  replace_in_file(dir.file("club/name.inx"), "MAXXXXXC", "MA\x1b[31MC");
}

const std::string escaped_surname = "Ma\\x1b[31mc";

const Case cases[] = {
    {"slideshow: a picture name with a line feed and an escape sequence",
     [](const ScratchDir& d) { write_file(d.file("pics.fil"), "5\r\nmiss\n\x1b[2Jing\r\n\r\n"); },
     {bin("slideshow")}, {"SLIDESHOW_DISPLAY=none"}, "",
     {Stream::err, "There was an error: number => 4\r\n", "slideshow: miss\\x0a\\x1b[2Jing: cannot be opened ("}},
    {"slideshow: a picture name with a C1 control",
     [](const ScratchDir& d) { write_file(d.file("pics.fil"), "5\r\nmiss\xC2\x9Bing\r\n\r\n"); },
     {bin("slideshow")}, {"SLIDESHOW_DISPLAY=none"}, "",
#ifdef _WIN32
     // Windows reads the names of pics.fil in the code page, as it opens them.
     {Stream::err, "There was an error: number => 4\r\n", "slideshow: miss┬¢ing: cannot be opened (not found)"}},
#else
     {Stream::err, "There was an error: number => 4\r\n", "slideshow: miss\\x9bing: cannot be opened (not found)"}},
#endif
    {"slideshow: an unknown display setting", nullptr, {bin("slideshow")}, {"SLIDESHOW_DISPLAY=\x1b[2J"}, "",
     {Stream::err, "", "slideshow: SLIDESHOW_DISPLAY: unknown display \"\\x1b[2J\""}},
    {"roster: a printer path", nullptr, {bin("roster"), "7"}, {"LPT1=no-dir/\x1b]0;X\a/lpt"}, "",
     {Stream::err, "", "roster: printer LPT1 (no-dir/\\x1b]0;X\\x07/lpt): cannot open it: "}},
    {"roster: a code page setting", nullptr, {bin("roster"), "7"}, {"HOLV_CODEPAGE=8\x1b[2J"}, "",
     {Stream::err, "", "roster: HOLV_CODEPAGE=8\\x1b[2J: the code page must be 437 or 850"}},
    {"inx: a handle name left open", nullptr, {bin("inx"), "script"}, {}, "h\x1b[31m create a.inx 0\n",
     {Stream::err, "", "inx script: the script ended with h\\x1b[31m still open: closed"}},
    {"inx: a handle name not open", nullptr, {bin("inx"), "script"}, {}, "\xC2\x9B" "h first\n",
     {Stream::err, "", "inx script: line 1: handle \\x9bh is not open"}},
    {"inx: a call of no name", nullptr, {bin("inx"), "script"}, {}, "h fi\x1b[2Jrst\n",
     {Stream::err, "", "inx script: line 1: unknown call fi\\x1b[2Jrst"}},
    {"inx: a command", nullptr, {bin("inx"), "ch\x1b[2Jeck"}, {}, "",
     {Stream::err, "", "inx: unknown command ch\\x1b[2Jeck"}},
    {"club import: a title with an escape sequence",
     [](const ScratchDir& d) { write_file(d.file("m.csv"), "number,surname,sex,class,e\x1b[31mmail\n1,Adams,F,R,x\n"); },
     {bin("club"), "import", "m.csv", "club"}, {}, "",
     {Stream::err, "", "club: m.csv:1:26: note: the column \"e\\x1b[31mmail\" is ignored"}},
    {"club import: a title with a line end",
     [](const ScratchDir& d) { write_file(d.file("m.csv"), "number,surname,sex,class,\"e\nmail\"\n1,Adams,F,R,x\n"); },
     {bin("club"), "import", "m.csv", "club"}, {}, "",
     {Stream::err, "", "club: m.csv:1:26: note: the column \"e\\x0amail\" is ignored"}},
    {"club import: a C1 control that has no place in the code page",
     [](const ScratchDir& d) { write_file(d.file("m.csv"), "number,surname,sex,class\n1,Ad\xC2\x9B" "ams,F,R\n"); },
     {bin("club"), "import", "m.csv", "club"}, {}, "",
     {Stream::err, "", "\"\\x9b\" (U+009B) in surname \"Ad\\x9bams\" has no place in code page 437"}},
    {"club import: a record text with letters of the code page",
     [](const ScratchDir& d) { write_file(d.file("m.csv"), "number,surname,first name,sex,class\n1,Müllerabcdefghi,Ann,F,R\n"); },
     {bin("club"), "import", "m.csv", "club"}, {}, "",
     {Stream::err, "", "club: m.csv:2: note: the surname \"Müllerabcdefghi\" is 15 characters long"}},
    {"club check: a record surname", club_with_escape, {bin("club"), "check", "club"}, {}, "",
     {Stream::out, "", "where club's rule gives \"MA\\x1b[31MC ANN\""}},
    {"club export: a record surname", club_with_escape_in_both, {bin("club"), "export", "club", "out.csv"}, {}, "",
     {Stream::err, "", "(1 " + escaped_surname + " Ann) would not import as the record holds it"}},
    {"club: an option's value", nullptr, {bin("club"), "check", "--codepage", "4\x1b[2J", "club"}, {}, "",
     {Stream::err, "", "club: --codepage must be 437 or 850, not 4\\x1b[2J"}},
    {"lpt: a code page argument", nullptr, {bin("lpt"), "--codepage", "\x1b[2J", "text", "-"}, {}, "",
     {Stream::err, "", "lpt: --codepage \\x1b[2J: the code page must be 437 or 850"}},
#ifndef _WIN32
    // A change of the club's files, which under wine's share modes is refused
    // for now ("club: ...\\club/name.inx: Permission denied").
    {"club set: a record surname", club_with_escape_in_both, {bin("club"), "set", "club", "1", "first name=Anne"}, {}, "",
     {Stream::out, "", "change 1 " + escaped_surname + " Ann: first name \"Ann\" to \"Anne\""}},
    // File names that hold controls, which Windows has not.
    {"install: a media name with a C1 control",
     [](const ScratchDir& d) {
       make_directory(d.file("media"));
       make_directory(d.file("c"));
       write_file(d.file("media/a\xC2\x9B" "b"), "x");
     },
     {bin("install"), "C:\\HOLV"}, {"DOS_DRIVE_A=media", "DOS_DRIVE_C=c", "COMSPEC"}, "\r",
     {Stream::out, "", "A:a\\x9bb"}},
    {"install: a media name with an escape sequence",
     [](const ScratchDir& d) {
       make_directory(d.file("media"));
       make_directory(d.file("c"));
       write_file(d.file("media/a\x1b[2Jb"), "x");
     },
     {bin("install"), "C:\\HOLV"}, {"DOS_DRIVE_A=media", "DOS_DRIVE_C=c", "COMSPEC"}, "\r",
     {Stream::out, "", "Invalid file name - A:a\\x1b[2Jb"}},
    {"inx check: a file name", nullptr, {bin("inx"), "check", "a\x1b[2J.inx"}, {}, "",
     {Stream::err, "", "inx check: a\\x1b[2J.inx: cannot open: "}},
    {"lpt: an input name", nullptr, {bin("lpt"), "text", "a\n\x1b[2J"}, {}, "",
     {Stream::err, "", "lpt: a\\x0a\\x1b[2J: cannot open it: "}},
    {"club check: a directory name with a line end",
     [](const ScratchDir& d) {
       write_file(d.file("m.csv"), "number,surname,sex,class\n1,Adams,F,R\n");
       ASSERT_EQ(run_in(d, {bin("club"), "import", "m.csv", "a\nb"}).exit_code, 0);
     },
     {bin("club"), "check", "a\nb"}, {}, "", {Stream::out, "", "club: a\\x0ab: sound, 1 members"}},
    {"club check: a directory name", nullptr, {bin("club"), "check", "no\x1b[2Jclub"}, {}, "",
     {Stream::err, "", "no\\x1b[2Jclub"}},
    {"club export: an output name with a line end",
     [](const ScratchDir& d) {
       write_file(d.file("m.csv"), "number,surname,sex,class\n1,Adams,F,R\n");
       ASSERT_EQ(run_in(d, {bin("club"), "import", "m.csv", "club"}).exit_code, 0);
     },
     {bin("club"), "export", "club", "no-dir/a\nb"}, {}, "", {Stream::err, "", "club: no-dir/a\\x0ab: "}},
    {"pic info: a file name in the report",
     [](const ScratchDir& d) { write_file(d.file("p\x1b[2J.pic"), std::string(64768, '\0')); },
     {bin("pic"), "info", "p\x1b[2J.pic"}, {}, "", {Stream::out, "", "file: p\\x1b[2J.pic"}},
    {"pic: a file name", nullptr, {bin("pic"), "info", "a\x1b[2J\xC2\x9B"}, {}, "",
     {Stream::err, "", "pic: a\\x1b[2J\\x9b: cannot read: "}},
    // The PDF's paper, which the Windows build leaves to its printer.
    {"lpt: a paper setting with a C1 control", nullptr, {bin("lpt"), "pdf", "-", "out.pdf"}, {"PAPERSIZE=a\xC2\x9B" "b"}, "",
     {Stream::err, "", "lpt: note: PAPERSIZE=a\\x9bb is not a paper the PDF is made on"}},
    {"roster: a paper setting that is no UTF-8", nullptr, {bin("roster"), "7"}, {"LPT1=pdf:out.pdf", "PAPERSIZE=a\xFF" "b"}, "",
     {Stream::err, "", "roster: note: PAPERSIZE=a\\xffb is not a paper the PDF is made on"}},
#endif
};

TEST(Messages, OutsideTextIsShownEscapedInOneLine) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.setup) c.setup(dir);
    if (testing::Test::HasFatalFailure()) return;
    testing_support::ChildResult r = run_in(dir, c.argv, c.env, c.input);
    expect_shown(r, c.expected);
  }
}

// How the show ends after a failure: the specified console text (the error
// line on the console, or the fatal report on standard output) as it always
// was, then exactly one line that names the file and says why.
TEST(Messages, TheShowNamesEachFailureInOneLineAfterTheSpecifiedText) {
  struct Case {
    const char* what;
    std::string playlist;  // no pics.fil when empty
    int exit_code;
    std::string console;    // the error line, on standard error without a terminal
    std::string report;     // the start of the fatal report on standard output
    std::string naming;     // the one line after them
  };
  const Case cases[] = {
      {"a picture that is not there", "0\r\nnone.pic\r\n\r\n", 0, "There was an error: number => 4\r\n", "",
       "slideshow: none.pic: cannot be opened (not found)\n"},
      {"a picture that is a directory", "0\r\ndir.pic\r\n\r\n", 0, "There was an error: number => 4\r\n", "",
       "slideshow: dir.pic: cannot be opened (access denied)\n"},
      {"no playlist", "", 2, "", "Runtime error 002 at ", "slideshow: pics.fil: not found\n"},
      {"a delay that is no number", "5s\r\na.pic\r\n\r\n", 106, "", "Runtime error 106 at ",
       "slideshow: pics.fil: the first line is not a number of seconds\n"},
      {"no failure", "0\r\n", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    make_directory(dir.file("dir.pic"));
    if (!c.playlist.empty()) write_file(dir.file("pics.fil"), c.playlist);
    testing_support::ChildResult r = run_in(dir, {bin("slideshow")}, {"SLIDESHOW_DISPLAY=none"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.console + c.naming);
    if (c.report.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      // "Runtime error NNN at SSSS:OOOO." and CR LF, one line.
      EXPECT_EQ(r.out.substr(0, c.report.size()), c.report) << r.out;
      EXPECT_EQ(r.out.size(), c.report.size() + 12) << r.out;
      EXPECT_EQ(r.out.substr(r.out.size() - 3), ".\r\n") << r.out;
    }
  }
}

}  // namespace
