// The installer's whole screen text, byte for byte, for each way a run can go,
// run as a program with drives A: and C: in scratch directories, with the
// built-in interpreter and with an outside one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "install/install_test_util.h"
#include "testing/files.h"
#include "testing/logging_interpreter.h"
#include "testing/process.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::interpreter_variable;
using testing_support::logging_interpreter;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

using namespace install_testing;

// Each size counts the newline, so the box is six lines of 47 characters and a last one of 46.
// completion() builds the expected screens from these same lines, so a slip in the table shows
// here by line number before it shows as a difference in a whole screen.
TEST(InstallTexts, TheBoxHasItsWidths) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box_lines[i].size(), 48u) << "line " << i + 1;
  EXPECT_EQ(box_lines[6].size(), 47u);
  EXPECT_EQ(box_lines[0], std::string(47, '*') + "\n");
  EXPECT_EQ(box_lines[6], std::string(46, '*') + "\n");
}

TEST(Install, RefusedCommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {"no argument", {}, no_argument},
      {"no backslash", {"c:holv"}, no_backslash},
      {"a slash is not a backslash", {"c:/holv"}, no_backslash},
  };
  for (const Case& k : cases) {
    // A new Media for each case: the check that C: is empty then speaks of this run alone.
    Media m;
    auto r = m.install(k.args, "\r");
    // Enter is waiting on the input, yet the confirmation is not in the expected screen: a refused
    // command line ends the run before the question is asked.
    expect_screen(instructions + k.refusal, r, k.what);
    EXPECT_EQ(r.exit_code, 1) << k.what;
    EXPECT_TRUE(entries(m.c.path()).empty()) << k.what;
  }
}

// Any key but Enter ends the run at once: nothing created, nothing printed.
TEST(Install, DeclinedRunsCreateNothing) {
  struct Case {
    const char* what;
    std::string target;
    std::string keys;
  } cases[] = {
      {"the key x, after a lone backslash", "\\", "x"},
      {"a cursor key, after a trailing backslash", "c:\\holv\\", "\x1b[A\r"},
      {"end of input", "c:\\holv", ""},
      {"a line feed is not Enter", "c:\\holv", "\n"},
  };
  // The keys are judged by what comes first. In the cursor key's case a \r follows the escape
  // sequence and must not be taken for the answer, or the run would go on to install.
  for (const Case& k : cases) {
    Media m;
    auto r = m.install({k.target}, k.keys);
    expect_screen(instructions + confirmation(k.target), r, k.what);
    // Declining is a normal end with 0, apart from the 1 of a refused command line and the 3 of an
    // incomplete installation.
    EXPECT_EQ(r.exit_code, 0) << k.what;
    EXPECT_TRUE(entries(m.c.path()).empty()) << k.what;
  }
}

TEST(Install, CompletedRuns) {
  std::string long_name = "holvane-handicap-package-for-the-golf-club-of-tomorrow";
  // The name has 54 characters, so three 'x' are added; with the three of "c:\" in front the
  // target comes to 60. A name longer than 57 would make the unsigned subtraction wrap to a huge
  // count.
  long_name += std::string(57 - long_name.size(), 'x');
  struct Case {
    const char* what;
    std::string target;
    bool existing;         // the directory is there before the run
    std::string messages;  // the interpreter's, before the copy's listing
    std::string lands_in;  // below C:
  } cases[] = {
      {"a new directory", "c:\\holv", false, "", "holv"},
      {"a directory that exists", "c:\\holv", true, "Unable to create directory\n", "holv"},
      {"a trailing backslash", "c:\\holv\\", false, "", "holv"},
      {"a lone backslash: the root of C:", "\\", false, "Unable to create directory\n", ""},
      {"a target of 60 characters", "c:\\" + long_name, false, "", long_name},
      {"any character a name can hold, without COMSPEC", "c:\\a&b;c d", false, "", "a&b;c d"},
  };
  // Index 4 is the case with the long name. A case put in above it moves the index, and the
  // assertion then stops the test before the first run.
  ASSERT_EQ(cases[4].target.size(), 60u);
  for (const Case& k : cases) {
    Media m;
    // The directory is filled before the run, so that the test can show both that md's complaint
    // does not stop the installation and that a file already there keeps its contents.
    if (k.existing) {
      mkdir(m.c.file(k.lands_in).c_str(), 0755);
      write_file(m.c.file(k.lands_in + "/mine.txt"), "kept");
    }
    auto r = m.install({k.target}, "\r");
    expect_screen(instructions + confirmation(k.target) + k.messages + listing + completion(), r, k.what);
    EXPECT_EQ(r.exit_code, 0) << k.what;
    // With an empty lands_in the package goes into the root of C:, which is the scratch directory
    // itself.
    std::string dir = k.lands_in.empty() ? m.c.path() : m.c.file(k.lands_in);
    if (k.existing) {
      EXPECT_EQ(read_file(dir + "/mine.txt"), "kept");
      // expect_package_in compares the complete list of names, so the extra file has to be gone
      // before it looks.
      std::filesystem::remove(dir + "/mine.txt");
    }
    expect_package_in(dir);
  }
}

TEST(Install, ATargetOnAnotherDrive) {
  Media m;
  ScratchDir d;
  // env() already names DOS_DRIVE_D without a value; this entry comes after it and gives the drive
  // a directory.
  auto r = m.install({"d:\\pkg"}, "\r", {"DOS_DRIVE_D=" + d.path()});
  expect_screen(instructions + confirmation("d:\\pkg") + listing + completion(), r, "drive D:");
  EXPECT_EQ(r.exit_code, 0);
  expect_package_in(d.file("pkg"));
  // The drive letter in the target decides where the files go, so nothing may turn up on C:.
  EXPECT_TRUE(entries(m.c.path()).empty());
}

TEST(Install, AnUnmappedDriveIsReportedByEachCommand) {
  Media m;
  auto r = m.install({"q:\\pkg"}, "\r");
  // Five lines for four commands: md, the first cd and the last cd print one each, while copy
  // prints the error and then its count of 0.
  std::string messages =
      "Invalid drive specification\n"
      "Invalid drive specification\n"
      "Invalid drive specification\n"
      "        0 file(s) copied\n"
      "Invalid drive specification\n";
  std::string expected = instructions + confirmation("q:\\pkg") + messages + incomplete + "the target could not be reached.\n";
  expect_screen(expected, r, "drive Q:");
  EXPECT_EQ(r.exit_code, 3);
}

// A copy that did not put every file of A: into the target is a failed
// installation: no box, the interpreter's messages and the reason, exit 3.
TEST(Install, IncompleteInstallationsSayWhyAndEndWith3) {
  struct Case {
    const char* what;
    std::string target;
    // Runs after Media has filled drive A: and before the installer starts. It takes a const Media
    // because it changes files on the disks and not the object.
    std::function<void(const Media&)> setup;
    std::string messages;  // the interpreter's
    std::string reason;
  } cases[] = {
      {"an unmapped drive", "q:\\pkg", [](const Media&) {},
       "Invalid drive specification\nInvalid drive specification\nInvalid drive specification\n"
       "        0 file(s) copied\nInvalid drive specification\n",
       "the target could not be reached.\n"},
      {"the target is a file", "c:\\holv", [](const Media& m) { write_file(m.c.file("holv"), "mine"); },
       "Unable to create directory\nInvalid directory\nInvalid directory\n        0 file(s) copied\nInvalid directory\n",
       "the target could not be reached.\n"},
      {"a parent that is missing", "c:\\no\\holv", [](const Media&) {},
       "Unable to create directory\nInvalid directory\nInvalid directory\n        0 file(s) copied\nInvalid directory\n",
       "the target could not be reached.\n"},
      {"an empty drive A:", "c:\\holv",
       [](const Media& m) {
         // The directory docs and the file .hidden stay on the drive, so this also shows that
         // "*.*" does not count them as files found. The target itself can be made, hence no
         // message from md or cd.
         for (const char* f : {"CONFIG.EXE", "HOLV.EXE", "members.dta"}) std::filesystem::remove(m.a.file(f));
       },
       "File not found - A:*.*\n        0 file(s) copied\n", "no file was found on drive A:.\n"},
#ifndef _WIN32  // a name that no Windows file has
      {"a name that is not one file name", "c:\\holv",
       [](const Media& m) { write_file(m.a.file("c:pwned.txt"), "x"); },
       "A:CONFIG.EXE\nA:HOLV.EXE\nInvalid file name - A:c:pwned.txt\nA:members.dta\n        3 file(s) copied\n",
       "1 of 4 files were not copied into c:\\holv.\n"},
#endif
      {"a file that cannot be copied", "c:\\holv",
       [](const Media& m) {
         // The target exists already, which gives md's message. One of the three files is then
         // blocked by a directory of its name; the copy goes on to members.dta, so the count is 2
         // and the reason says 1 of 3.
         mkdir(m.c.file("holv").c_str(), 0755);
         mkdir(m.c.file("holv/HOLV.EXE").c_str(), 0755);  // a directory where the file goes
       },
       "Unable to create directory\nA:CONFIG.EXE\nA:HOLV.EXE\nAccess denied\nA:members.dta\n        2 file(s) copied\n",
       "1 of 3 files were not copied into c:\\holv.\n"},
  };
  for (const Case& k : cases) {
    Media m;
    k.setup(m);
    auto r = m.install({k.target}, "\r");
    // The reason takes the place of completion(): the whole screen is compared, so a box printed
    // after a failed copy would show up as a difference.
    expect_screen(instructions + confirmation(k.target) + k.messages + incomplete + k.reason, r, k.what);
    EXPECT_EQ(r.exit_code, 3) << k.what;
  }
}

TEST(InstallWithComspec, TheFourLinesArriveInOrderOneProcessEach) {
  Media m;
  ScratchDir tools;
  auto interpreter = logging_interpreter(tools);
  auto r = m.install({"c:\\holv"}, "\r", interpreter.env);
  // The interpreter's own output stands where the built-in one would print its messages and
  // listing. It copies nothing, yet the box follows, because with an outside interpreter the
  // installer goes by how the copy line ended and not by the files in the target.
  std::string shown =
      "interpreter: md c:\\holv\n"
      "interpreter: cd c:\\holv\n"
      "interpreter: copy a:*.* c:\\holv\n"
      "interpreter: cd c:\\holv\n";
  expect_screen(instructions + confirmation("c:\\holv") + shown + completion(), r, "COMSPEC");
  EXPECT_EQ(r.exit_code, 0);
  // One line for each start of the interpreter, with "/c" and the whole command as two separate
  // arguments. The order matters: the directory is made before it is entered and filled.
  std::string log =
      "</c> <md c:\\holv>\n"
      "</c> <cd c:\\holv>\n"
      "</c> <copy a:*.* c:\\holv>\n"
      "</c> <cd c:\\holv>\n";
  std::string got = read_file(interpreter.log);
  EXPECT_EQ(got, log) << first_difference(log, got);
  EXPECT_TRUE(entries(m.c.path()).empty()) << "only the interpreter acts";
}

TEST(InstallWithComspec, TargetsWithInterpreterSyntaxAreRefusedBeforeAnythingRuns) {
  // A sample of the characters that not_plain lists. The built-in interpreter takes such names, as
  // "c:\a&b;c d" in CompletedRuns shows; they are refused here because the target would become
  // part of a command line.
  for (std::string target : {"c:\\a&b", "c:\\a|b", "c:\\my dir", "c:\\%PATH%", "c:\\a>b", "c:\\a;b"}) {
    Media m;
    ScratchDir tools;
    auto interpreter = logging_interpreter(tools);
    auto r = m.install({target}, "\r", interpreter.env);
    expect_screen(instructions + not_plain, r, target);
    EXPECT_EQ(r.exit_code, 1) << target;
    // The log is looked for and not read: if it existed, the interpreter would have been started
    // at least once.
    EXPECT_FALSE(testing_support::file_exists(interpreter.log)) << target;
  }
}

// The interpreter's copy line decides: one that fails is an incomplete
// installation, its exit code said.
TEST(InstallWithComspec, AFailedCopyLineIsAnIncompleteInstallation) {
  Media m;
  ScratchDir tools;
  auto r = m.install({"c:\\holv"}, "\r", logging_interpreter(tools, "copy").env);
  // The last cd is still sent after the copy has failed; the failure is reported once all four
  // lines have run.
  std::string shown =
      "interpreter: md c:\\holv\n"
      "interpreter: cd c:\\holv\n"
      "interpreter: copy a:*.* c:\\holv\n"
      "interpreter: cd c:\\holv\n";
  expect_screen(instructions + confirmation("c:\\holv") + shown + incomplete +
                    "the copy into c:\\holv ended with exit code 4.\n",
                r, "a failed copy line");
  EXPECT_EQ(r.exit_code, 3);
}

// The host's own interpreter (cmd.exe, whose A: is not the media; sh, which
// has no copy command) cannot copy the media: its copy line's exit code says
// so, whatever the interpreter printed.
TEST(InstallWithComspec, TheHostsOwnInterpreterIsJudgedByItsCopyLine) {
  Media m;
  std::string path = m.c.path();
  if (path.size() > 1 && path[1] == ':') path = path.substr(2);  // the drive is named once, below
  // The host's path becomes a DOS one: a scratch directory /tmp/x would give the target
  // c:\tmp\x\holv.
  std::replace(path.begin(), path.end(), '/', '\\');
  const std::string target = "c:" + path + "\\holv";
  auto r = m.install({target}, "\r", {interpreter_variable + "=" + testing_support::host_interpreter()});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  // What the host's interpreter prints differs between systems, so the screen is not compared
  // whole. rfind from position 0 succeeds only if the output begins with the expected text; the
  // reason is then searched for further on.
  EXPECT_EQ(r.out.rfind(instructions + confirmation(target), 0), 0u) << r.out;
  const std::string said = incomplete + "the copy into " + target + " ended with exit code ";
  std::size_t at = r.out.find(said);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The rest of the output, from the exit code to the end, is compared: any code will do except 0,
  // which would contradict the failure.
  EXPECT_NE(r.out.substr(at + said.size()), "0.\n");
  EXPECT_EQ(r.out.find("Installation Complete"), std::string::npos);
}

// "--help" holds no backslash and would be refused with exit 1 if it were taken for a target. The
// usage text has to be the first thing printed, ahead of the instructions.
TEST(Install, Help) {
  Media m;
  auto r = m.install({"--help"}, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Usage: install", 0), 0u) << r.out;
  EXPECT_TRUE(entries(m.c.path()).empty());
}

}  // namespace
