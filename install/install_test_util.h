// What the installer's tests share: its screen texts, and the media on
// drive A: with drive C: beside it, in scratch directories.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace install_testing {

// Compared byte for byte, so the oddities count too: the double full stops, the missing blank
// after "Note:" and the blank that follows "\holv." before the line ends.
inline const std::string instructions =
    "You are about to install Holvane from a distribution diskette.\n\n"
    "If you have the holvset.zip file, just unzip it.. Do not use this process.\n\n"
    "This install program should be used as follows:\n"
    "    By entering at a DOS prompt:\n"
    "      'a:INSTALL c:\\holv'\n"
    "       where 'c:\\holv' directory which will contain this software.\n"
    "       Note:You must include the '\\' character in the directory name.\n\n"
    "The install program will copy all files from the A: disk to the\n"
    "directory of your choice.  The recommended directory is \\holv. \n\n";

inline const std::string no_argument = "\n\nYou must include the subdirectory as described above.. Try again..\n";
inline const std::string no_backslash = "\n\nYou must include the '\\' character as above.. Try again..\n";
// Expected only where an outside interpreter is set; the built-in one accepts names with blanks
// and these characters.
inline const std::string not_plain =
    "\n\nThe directory name may not hold blanks or any of & | < > ^ \" % ; , =.. Try again..\n";

// The target appears as it was typed: "c:\holv\" keeps its last backslash here.
inline std::string confirmation(const std::string& target) {
  return "You have asked to install the program in the " + target +
         " directory\n"
         "If this is ok.. Press the 'ENTER' key to begin the installation\n"
         "If this is NOT ok.. press any key but the 'ENTER' key\n";
}

inline const std::string box_lines[] = {
    "***********************************************\n",
    "*          Installation Complete              *\n",
    "***********************************************\n",
    "* You  should  now  configure  the system for *\n",
    "* your 'home' golf course..  This can be done *\n",
    "* by entering the command 'CONFIG' right now. *\n",
    "**********************************************\n",
};

// The box is set off by one empty line, which belongs to the installer's output and not to the
// interpreter's listing before it.
inline std::string completion() {
  std::string s = "\n";
  for (const std::string& line : box_lines) s += line;
  return s;
}

inline const std::string clear = "\x1b[H\x1b[2J";

// The distribution media: a few files, one of them binary, plus what "*.*"
// must leave alone (a directory, a hidden file).
inline const std::string program_bytes("MZ\x90\0\x03\0\r\n\x1a\xff\xfe", 11);

// The disks of one run. Both scratch directories come into being with the object, before the
// constructor fills A:, and C: starts empty.
struct Media {
  testing_support::ScratchDir a, c;
  Media() {
    // These bytes include NULs, a CR LF, a 1A and values above 7F, so a copy that treats the file
    // as text or stops at a NUL would change them and fail expect_package_in.
    testing_support::write_file(a.file("CONFIG.EXE"), program_bytes);
    testing_support::write_file(a.file("HOLV.EXE"), "holv program");
    testing_support::write_file(a.file("members.dta"), std::string(1238, '\0'));
    mkdir(a.file("docs").c_str(), 0755);
    testing_support::write_file(a.file(".hidden"), "x");
  }
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const {
    // The names without "=" carry no value. The caller's entries are put after them, so that a
    // test can still supply a drive or an interpreter.
    std::vector<std::string> e = {"DOS_DRIVE_A=" + a.path(), "DOS_DRIVE_C=" + c.path(), "DOS_DRIVE_B", "DOS_DRIVE_D",
                                  "COMSPEC", "HOLV_COMSPEC"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // The keys are the program's entire input; an empty string means that it meets the end of input
  // at its first read.
  testing_support::ChildResult install(const std::vector<std::string>& args, const std::string& keys,
                      const std::vector<std::string>& more_env = {}) const {
    std::vector<std::string> argv = {testing_support::bin("install")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run_program(argv, keys, c.path(), env(more_env));
  }
};

inline const std::string listing =
    "A:CONFIG.EXE\n"
    "A:HOLV.EXE\n"
    "A:members.dta\n"
    "        3 file(s) copied\n";

// Names directly in the directory, hidden files and subdirectories included, so an empty set means
// that nothing at all was created. The set makes the order in which the system lists them
// irrelevant.
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The names must match exactly: a missing file fails, and so does an extra one such as docs or
// .hidden. A test with files of its own in the directory has to remove them first.
inline void expect_package_in(const std::string& dir) {
  EXPECT_EQ(entries(dir), (std::set<std::string>{"CONFIG.EXE", "HOLV.EXE", "members.dta"})) << dir;
  EXPECT_EQ(testing_support::read_file(dir + "/CONFIG.EXE"), program_bytes);
  EXPECT_EQ(testing_support::read_file(dir + "/HOLV.EXE"), "holv program");
  EXPECT_EQ(testing_support::read_file(dir + "/members.dta"), std::string(1238, '\0'));
}

inline void expect_screen(const std::string& expected, const testing_support::ChildResult& r, const std::string& what) {
  EXPECT_EQ(r.out, expected) << what << ": " << testing_support::first_difference(expected, r.out);
  // Nothing may go to standard error, refusals and failures included: their texts are expected on
  // standard output.
  EXPECT_EQ(r.err, "") << what;
}

// The test adds the reason and its final newline.
inline const std::string incomplete = "\nThe installation did not complete: ";

}  // namespace install_testing
