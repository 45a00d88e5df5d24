/*
 * Runs the inx program as a child process and compares its exit code, standard output and standard
 * error with the text expected. Most tests work in a scratch directory of their own, feed commands
 * or entries on standard input, and then look at the resulting file with a second run of inx, as
 * list or check, so that what is judged is what reached the disk. Damaged files come from the
 * index_check_testing and index_testing helpers, which build the bytes directly. Exit code 2
 * stands for a command that could not do its work, and 1 mostly for a damaged file or refused
 * input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "platform/files/file_sync.h"
#include "testing/damaged_index.h"
#include "testing/index_tree.h"
#include "testing/files.h"
#include "testing/gtest/bytes.h"
#ifndef _WIN32
#include "testing/interrupted_run.h"
#endif
#include "testing/process.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// Puts the path of the built program in front of `args`, so a test writes just what a user would
// type after "inx". Without `cwd` a test must give full paths; those using bare names such as
// A.INX pass the scratch directory.
ChildResult inx(const std::vector<std::string>& args, const std::string& input = {}, const std::string& cwd = {}) {
  std::vector<std::string> argv{bin("inx")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, cwd);
}

// The calls of a and b are interleaved so that a position or record shared between the two handles
// would change the output. A allows duplicates and B does not, which makes the same kind of
// insertion succeed in one and be refused in the other.
TEST(InxScript, TwoHandlesAlternatelyPrintTheProtocolsLines) {
  const std::string script =
      "# two files at once\n"
      "a create A.INX 1\n"
      "b create B.INX 0\n"
      "a insert \"SMITH\" 200\n"
      "b insert \"ZETA\" 7\n"
      "\n"
      "a insert \"JONES\" 100\n"
      "b insert \"ALPHA\" 1\n"
      "a insert \"SMITH\" 300\n"
      "b insert \"ALPHA\" 2\n"
      "a first\n"
      "b last\n"
      "a next\n"
      "b prev\n"
      "a next\n"
      "b prev\n"
      "a next\n"
      "b prev\n"
      "a next\n"
      "a find_entry \"SMITH\" 200\n"
      "b locate \"B\"\n"
      "a find \"NOBODY\"\n"
      "b find_entry \"ZETA\" 99\n"
      "a delete \"JONES\" 100\n"
      "a close\n"
      "b flush\n"
      "b close\n"
      "a open A.INX 1\n"
      "a next\n"
      "a next\n"
      "a next\n"
      "a close\n"
      "  c\tcreate C.INX 0\n"
      "c insert \"q\\x01\\\"\\\\\\xE9~\" -5\n"
      "c locate \"\"\n"
      "c close\n";
  // One line per call; the comment and the blank line give none. first and last print a bare 1 and
  // leave the handle before the first or after the last entry, so the next after first yields
  // "JONES". locate "B" finds no equal key and returns 0 with the following entry, "ZETA" 7, while
  // find "NOBODY" returns 0 with the key asked for and the address 200 left from the call before.
  const std::string expected =
      "1\n"
      "1\n"
      "1 \"SMITH\" 200 -1\n"
      "1 \"ZETA\" 7 -1\n"
      "1 \"JONES\" 100 -1\n"
      "1 \"ALPHA\" 1 -1\n"
      "1 \"SMITH\" 300 -1\n"
      "0 \"ALPHA\" 2 -1\n"      // refused: the record keeps what the line set
      "1\n"
      "1\n"
      "1 \"JONES\" 100 -1\n"
      "1 \"ZETA\" 7 -1\n"
      "1 \"SMITH\" 300 -1\n"    // the newest duplicate first
      "1 \"ALPHA\" 1 -1\n"
      "1 \"SMITH\" 200 -1\n"
      "-2 \"ALPHA\" 1 -1\n"
      "-2 \"SMITH\" 200 -1\n"
      "1 \"SMITH\" 200 -1\n"
      "0 \"ZETA\" 7 -1\n"
      "0 \"NOBODY\" 200 -1\n"
      "1 \"ZETA\" 7 -1\n"       // without duplicates the stored address comes back
      "1 \"JONES\" 100 -1\n"
      "1\n"
      "ok\n"
      "1\n"
      "1\n"
      "1 \"SMITH\" 300 -1\n"
      "1 \"SMITH\" 200 -1\n"
      "-2 \"SMITH\" 200 -1\n"
      "1\n"
      "1\n"
      "1 \"q\\x01\\\"\\\\\\xe9~\" -5 -1\n"
      "0 \"q\\x01\\\"\\\\\\xe9~\" -5 -1\n"
      "1\n";
  ScratchDir dir;
  ChildResult r = inx({"script"}, script, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(expected, r.out);
  EXPECT_EQ(r.err, "");
  // Read by new processes after the closes: "JONES", deleted in the script, is gone, and the
  // refused "ALPHA" 2 never got in.
  EXPECT_EQ(inx({"list", "A.INX"}, {}, dir.path()).out, "\"SMITH\" 300\n\"SMITH\" 200\n");
  EXPECT_EQ(inx({"list", "B.INX"}, {}, dir.path()).out, "\"ALPHA\" 1\n\"ZETA\" 7\n");
}

// The first next runs on an empty file and returns -2 with the record as it began: an empty key
// and two zeros. After close and open, prev returns -2 again but shows "K" 9 -1, so the record
// belongs to the handle's name and outlives the file it had open.
TEST(InxScript, AFreshRecordIsZeroAndPersistsAcrossClose) {
  ScratchDir dir;
  ChildResult r = inx({"script"},
                      "h create X.INX 0\n"
                      "h next\n"
                      "h insert \"K\" 9\n"
                      "h close\n"
                      "h open X.INX 0\n"
                      "h prev\n"
                      "h next\n"
                      "h close\n",
                      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(std::string("1\n-2 \"\" 0 0\n1 \"K\" 9 -1\n1\n1\n-2 \"K\" 9 -1\n1 \"K\" 9 -1\n1\n"), r.out);
}

TEST(InxScript, LinesThatCannotRunStopTheScriptWithTheirNumber) {
  // Lines 1 to 4 run (a comment and a blank line count too); line 5 is the case.
  const std::string head = "# start\na create A.INX 0\n\na insert \"K\" 1\n";
  struct Case {
    std::string line, message;
  } cases[] = {
      {"a find \"K\\q\"", "line 5: unknown escape \\q in key"},
      {"a find \"K\\x4\"", "line 5: \\x must be followed by two hex digits"},
      {"a find \"K", "line 5: key has no closing double quote"},
      {"a find K", "line 5: a key must start with a double quote"},
      {"a find \"1234567890123456789012345\"", "line 5: the key has 25 bytes, more than 24"},
      {"a find \"K\\x00\"", "line 5: the key holds a NUL byte"},
      {"a frobnicate", "line 5: unknown call frobnicate"},
      {"b create B.INX 2", "line 5: DUPS must be the digit 0 or the digit 1, not 2"},
      {"b create B.INX 01", "line 5: DUPS must be the digit 0 or the digit 1, not 01"},
      {"b next", "line 5: handle b is not open"},
      {"b flush", "line 5: handle b is not open"},
      {"a open A.INX 0", "line 5: handle a is already open"},
      {"a create A.INX 0", "line 5: handle a is already open"},
      // A second handle on one file lost 1,549 of 3,000 entries, every call printing 1.
      {"b open A.INX 0", "line 5: A.INX is the file handle a has open"},
      {"b create a.inx 1", "line 5: a.inx is the file handle a has open"},
      {"b open ./A.INX 0", "line 5: ./A.INX is the file handle a has open"},
      {"a insert \"K\"", "line 5: missing ADDR"},
      {"a insert \"K\" 12x", "line 5: ADDR must be a signed decimal 32-bit number, not 12x"},
      {"a insert \"K\" 2147483648", "line 5: ADDR must be a signed decimal 32-bit number"},
      {"a next now", "line 5: unexpected text at the end: now"},
      {"a find \"K\"x", "line 5: a blank must follow the key's closing quote"},
      {"a", "line 5: missing call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    // The close after the bad line is there to show that the script stops: had it run, there would
    // be a third line of output and the insertion would be on the disk.
    ChildResult r = inx({"script"}, head + c.line + "\na close\n", dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "1\n1 \"K\" 1 -1\n") << "the lines before it ran, none after";
    // A search and not a comparison, so a case may give just a part of the message.
    EXPECT_NE(r.err.find("inx script: " + c.message), std::string::npos) << r.err;
    // Nothing was written back: the insertion stayed in memory.
    EXPECT_EQ(read_file(dir.file("A.INX")).size(), 1030u);
  }
}

// A library error gives exit code 1, not the 2 of a line that cannot run, and its text goes to
// standard output after the 1 of the create. The close on the last line prints nothing, since the
// program has ended by then.
TEST(InxScript, AFatalLibraryErrorEndsTheRunAsTheLibraryDoes) {
  ScratchDir dir;
  ChildResult r = inx({"script"}, "a create A.INX 0\nb open MISSING.INX 0\na close\n", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_SAME_BYTES(std::string("1\n\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n"), r.out);
}

TEST(InxScript, ScriptsWithDosLineEndsAndDosNamesRun) {
  ScratchDir dir;
  ChildResult r = inx({"script"}, "a create sub\\Name.INX 1\r\na close\r\nb open SUB\\NAME.inx 1\r\nb close\r\n",
                      dir.path());
  // sub does not exist: the create fails as the library reports it.
  EXPECT_EQ(r.exit_code, 1);
  // With the directory there, the same script runs through. The file is created as sub\Name.INX
  // and opened as SUB\NAME.inx, so backslashes separate directories and case does not matter. The
  // CR before each line end has to go as well, or "1\r" would be no valid DUPS.
  std::filesystem::create_directory(dir.file("sub"));
  r = inx({"script"}, "a create sub\\Name.INX 1\r\na close\r\nb open SUB\\NAME.inx 1\r\nb close\r\n", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1\n1\n1\n1\n");
}

TEST(InxCheck, EachKindOfDamageIsReportedAndTheExitCodeIsOne) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  write_file(path, index_check_testing::sound_file());
  // The undamaged file must pass first, or the failures below would prove nothing. Its 4 nodes are
  // the root and three leaves, with 2 + 3 + 3 + 2 = 10 entries; the 2 released nodes are counted
  // apart.
  ChildResult sound = inx({"check", path, "--dups", "0"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out;
  EXPECT_EQ(sound.out, path + ": sound: height 2, 4 nodes, 10 entries, 2 released nodes\n");
  // Each damage is done to a new copy of the sound file, so they do not add up. The DUPS value
  // comes from the case, since some damage may count only for one of the two, and it is given as
  // --dups=N here where the run above used two arguments.
  for (const auto& d : index_check_testing::damages()) {
    SCOPED_TRACE(d.name);
    std::string file = index_check_testing::sound_file();
    d.damage(file);
    write_file(path, file);
    ChildResult r = inx({"check", path, "--dups=" + std::to_string(d.dups)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(d.expected), std::string::npos) << r.out;
    // One line per problem, each naming the file.
    for (std::size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
      EXPECT_EQ(r.out.compare(at, path.size() + 2, path + ": "), 0) << r.out;
  }
}

// Without --dups the two equal keys are accepted, as with 1. With 0 the second is reported at
// offset 10, because an entry with a key of one byte takes 10 bytes and the first one starts at 0.
TEST(InxCheck, DuplicatesAreJudgedByTheDupsGiven) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  index_testing::write_tree(path, index_testing::leaf({"A", "A"}));
  EXPECT_EQ(inx({"check", path}).exit_code, 0);
  ChildResult strict = inx({"check", path, "--dups", "0"});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, path + ": node 0 (root) offset 10: key \"A\" repeats the key at node 0 (root) offset 0 "
                               "(no duplicates in a dups 0 file)\n");
}

TEST(InxCheck, AFileThatCannotBeReadGivesTwo) {
  ScratchDir dir;
  ChildResult missing = inx({"check", dir.file("none.inx")});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "inx check: " + dir.file("none.inx") + ": cannot open: file not found\n");
  EXPECT_EQ(inx({"check", dir.path()}).exit_code, 2);  // a directory
  // The value 2 is refused while the arguments are read; the file x does not exist either, and
  // both would give 2.
  EXPECT_EQ(inx({"check", dir.file("x"), "--dups", "2"}).exit_code, 2);
  EXPECT_EQ(inx({"check"}).exit_code, 2);
}

TEST(InxDump, ShowsTheHeaderEveryNodeAndTheFreeList) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  std::string file = index_check_testing::sound_file();
  // 3078 is the third node, 1030 + 2 * 1024, and its used count is at byte 4. Its two entries of
  // 10 bytes end at 20, so a count of 21 leaves one byte over that cannot be an entry.
  index_check_testing::poke16(file, 3078 + 4, 21);  // an entry running past used
  write_file(path, file);
  ChildResult r = inx({"dump", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The fault is shown below the entries that could be decoded, and the exit code stays 0. The
  // sizes agree: 1030 + 5 * 1024 = 6150. The two released nodes are shown by their link alone, and
  // the last line follows the same links from free_head.
  const std::string expected = path +
                               ": 6150 bytes: the header and 5 nodes\n"
                               "header: height 2, free_head 4102\n"
                               "node 0 (root): position 0, used 20, leftmost 1030\n"
                               "       0  \"D\"  address 4  right 2054\n"
                               "      10  \"H\"  address 8  right 3078\n"
                               "node 1030: position 1030, used 30, leftmost -1\n"
                               "       0  \"A\"  address 1  right -1\n"
                               "      10  \"B\"  address 2  right -1\n"
                               "      20  \"C\"  address 3  right -1\n"
                               "node 2054: position 2054, used 30, leftmost -1\n"
                               "       0  \"E\"  address 5  right -1\n"
                               "      10  \"F\"  address 6  right -1\n"
                               "      20  \"G\"  address 7  right -1\n"
                               "node 3078: position 3078, used 21, leftmost -1\n"
                               "       0  \"I\"  address 9  right -1\n"
                               "      10  \"J\"  address 10  right -1\n"
                               "  ! offset 20: entry runs past used 21\n"
                               "node 4102: released, next 5126\n"
                               "node 5126: released, next -1\n"
                               "free list: 4102 5126 -1\n";
  EXPECT_SAME_BYTES(expected, r.out);

  // A new file is the header alone: the root is inside it, so there are 0 nodes after it, yet the
  // height is 1.
  ChildResult created = inx({"create", dir.file("new.inx"), "1"});
  EXPECT_EQ(created.exit_code, 0);
  EXPECT_SAME_BYTES(dir.file("new.inx") +
                       ": 1030 bytes: the header and 0 nodes\n"
                       "header: height 1, free_head -1\n"
                       "node 0 (root): position 0, used 0, leftmost -1\n"
                       "free list: empty\n",
                   inx({"dump", dir.file("new.inx")}).out);
}

// However a file is damaged, dump ends normally: 0 when the header could be read, 1 when the file
// is shorter than its 1030 bytes. The text is not compared, only that the file is named.
TEST(InxDump, DamagedFilesAreShownNotFollowed) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  for (const auto& d : index_check_testing::damages()) {
    SCOPED_TRACE(d.name);
    std::string file = index_check_testing::sound_file();
    d.damage(file);
    write_file(path, file);
    ChildResult r = inx({"dump", path});
    EXPECT_EQ(r.exit_code, file.size() < 1030 ? 1 : 0) << r.err;
    EXPECT_NE(r.out.find(path + ": "), std::string::npos);
  }
  std::string file = index_check_testing::sound_file();
  // The last released node, whose link was -1, now leads back to the first. The walk prints 4102 a
  // second time and stops there.
  index_check_testing::poke32(file, 5126, 4102);
  write_file(path, file);
  EXPECT_NE(inx({"dump", path}).out.find("free list: 4102 5126 4102 (a cycle)\n"), std::string::npos);
}

TEST(InxList, EveryEntryInKeyOrder) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  index_testing::write_tree(path, index_testing::two_levels());
  ChildResult r = inx({"list", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(std::string("\"A\" 1\n\"B\" 2\n\"C\" 3\n\"D\" 4\n\"E\" 5\n\"F\" 6\n\"G\" 7\n\"H\" 8\n\"I\" 9\n\"J\" 10\n"),
                   r.out);
  // Addresses count up from the -1 given, so the three keys get -1, 0 and 1. The keys are an empty
  // one, one with a quote to escape, and one of bytes printed as \xHH, which must sort after the
  // letters.
  index_testing::write_tree(path, index_testing::leaf({"", "a\"b", "\x7f\xff"}, -1));
  EXPECT_SAME_BYTES(std::string("\"\" -1\n\"a\\\"b\" 0\n\"\\x7f\\xff\" 1\n"), inx({"list", path}).out);

  std::string damaged = index_check_testing::sound_file();
  // Entries start at byte 10 of a node and "D" takes 10 bytes, so byte 20 is the right link of
  // "H". Without it the leaf with "I" and "J" cannot be reached.
  index_check_testing::poke32(damaged, 10 + 10, 0);  // the root's second child lost
  write_file(path, damaged);
  ChildResult d = inx({"list", path});
  EXPECT_EQ(d.exit_code, 1);
  // What the walk could reach is still listed, in order, and the damage is told on standard error
  // and by exit code 1.
  EXPECT_EQ(d.out, "\"A\" 1\n\"B\" 2\n\"C\" 3\n\"D\" 4\n\"E\" 5\n\"F\" 6\n\"G\" 7\n\"H\" 8\n");
  EXPECT_NE(d.err.find("is damaged"), std::string::npos) << d.err;
}

TEST(InxBuild, InsertsTheLinesAndReportsThoseRefused) {
  ScratchDir dir;
  std::string path = dir.file("b.inx");
  const std::string input =
      "SMITH J\t200\n"
      "\"JONES\\x20A\"\t100\r\n"
      "\n"
      "SMITH J\t300\n"
      "no tab here\n"
      "\"bad\\q\"\t1\n"
      "TOO LONG FOR A KEY RECORD\t5\n"
      "ADAMS\t12x\n"
      "\"\\xe9t\\xe9\"\t-7\n";
  ChildResult r = inx({"build", path, "0"}, input);
  // Refused lines do not stop the build: the file is made with the entries that fit, and exit code
  // 1 tells that some did not.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_SAME_BYTES(std::string("inx build: line 4: refused: key \"SMITH J\" is already in the index\n"
                               "inx build: line 5: refused: no tab between KEY and ADDRESS\n"
                               "inx build: line 6: refused: unknown escape \\q in key (only \\\", \\\\ and \\xHH)\n"
                               "inx build: line 7: refused: the key has 25 bytes, more than 24\n"
                               "inx build: line 8: refused: ADDRESS must be a signed decimal 32-bit number\n"
                               "inx build: " + path + ": 3 entries inserted, 5 lines refused\n"),
                   r.err);
  // The key starting with byte 0xE9 comes last, so keys are ordered by unsigned bytes.
  EXPECT_EQ(inx({"list", path}).out, "\"JONES A\" 100\n\"SMITH J\" 200\n\"\\xe9t\\xe9\" -7\n");
  EXPECT_EQ(inx({"check", path, "--dups", "0"}).exit_code, 0);

  // Built over the file of the first run. Both lines are accepted with DUPS 1, and the later one
  // is listed first, as with the script's insertions.
  ChildResult dups = inx({"build", path, "1"}, "SMITH J\t200\nSMITH J\t300\n");
  EXPECT_EQ(dups.exit_code, 0) << dups.err;
  EXPECT_EQ(inx({"list", path}).out, "\"SMITH J\" 300\n\"SMITH J\" 200\n");
}

TEST(InxBuild, ManyLinesMakeASoundTree) {
  ScratchDir dir;
  std::string input, listed;
  for (int i = 0; i < 2000; ++i) {
    char key[32];
    // 7919 is a prime that does not divide 2000, so i * 7919 % 2000 takes each value from 0 to
    // 1999 once, in a scattered order: 0, 1919, 1838 and so on. That makes 2000 different keys,
    // which a dups 0 file must accept without a refusal.
    std::snprintf(key, sizeof key, "MEMBER %05d", (i * 7919) % 2000);
    input += std::string(key) + "\t" + std::to_string(i) + "\n";
  }
  ChildResult r = inx({"build", dir.file("m.inx"), "0"}, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ChildResult c = inx({"check", dir.file("m.inx"), "--dups", "0"});
  EXPECT_EQ(c.exit_code, 0) << c.out;
  EXPECT_NE(c.out.find("2000 entries"), std::string::npos) << c.out;
}

// An endless line (/dev/zero) took 1.4 GB in three seconds: a line is
// refused at 64 KiB and skipped to its end, and the lines after it still count.
TEST(InxBuild, ALineOver64KiBIsRefusedAndTheRestBuilt) {
  // 1 MiB, 16 times the longest line allowed, with no line end in it.
  const std::string zeros(1 << 20, '\0');
  struct Case {
    std::string name, input, refused;
    int inserted;
  } cases[] = {
      {"a long key", "A\t1\n" + std::string(100 * 1024, 'K') + "\t2\nB\t3\n", "line 2", 2},
      {"zeros with no line end", "A\t1\n" + zeros, "line 2", 1},
      {"zeros, then a line", zeros + "\nB\t3\n", "line 1", 1},
      {"one byte over", std::string(64 * 1024 - 1, 'K') + "\t1\nB\t3\n", "line 1", 1},
  };
  // The last case is 65,535 letters, a tab and a digit, 65,537 bytes against a limit of 65,536. An
  // overlong line counts as one line and one refusal whatever its length, and a "B" line after it
  // is still inserted, which shows that the skipping stops at the line end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("b.inx");
    ChildResult r = inx({"build", path, "0"}, c.input);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_SAME_BYTES("inx build: " + c.refused + ": refused: a line longer than 64 KiB\n" + "inx build: " + path + ": " +
                          std::to_string(c.inserted) + " entries inserted, 1 lines refused\n",
                      r.err);
  }
  ScratchDir dir;
  // Three bytes of quoted key, 65,531 blanks, a tab and a digit make exactly 65,536 bytes. The
  // line is still refused, but for its contents, so the message must not speak of the length.
  ChildResult at_limit = inx({"build", dir.file("b.inx"), "1"}, "\"A\"" + std::string(64 * 1024 - 5, ' ') + "\t1\n");
  EXPECT_EQ(at_limit.exit_code, 1);
  EXPECT_NE(at_limit.err.find("line 1: refused: "), std::string::npos) << at_limit.err;
  EXPECT_EQ(at_limit.err.find("64 KiB"), std::string::npos) << "a line of 64 KiB is read: " << at_limit.err;
}

// Where a build skips such a line and goes on, a script ends at it with exit code 2, because the
// calls after it could depend on the one lost. The single 1 is the output of the create.
TEST(InxScript, ALineOver64KiBStopsTheScript) {
  ScratchDir dir;
  ChildResult r = inx({"script"}, "a create A.INX 0\n" + std::string(1 << 20, '\0'), dir.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_NE(r.err.find("inx script: line 2: a line longer than 64 KiB"), std::string::npos) << r.err;
}

TEST(Inx, HelpAndBadCommandLines) {
  ChildResult help = inx({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* usage : {"inx create FILE DUPS", "inx build FILE DUPS", "inx dump FILE", "inx list FILE",
                            "inx check FILE [--dups 0|1]", "inx script"})
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage;
  // The help of a command is the same text through "inx CMD --help" and "inx help CMD". Calling
  // rfind with position 0 tests only the start of the text, so the usage line has to come first.
  for (const char* command : {"create", "build", "dump", "list", "check", "script"}) {
    ChildResult one = inx({command, "--help"});
    EXPECT_EQ(one.exit_code, 0) << command;
    EXPECT_EQ(one.out.rfind(std::string("Usage: inx ") + command, 0), 0u) << one.out;
    EXPECT_EQ(inx({"help", command}).out, one.out);
  }
  // No command, an unknown one, a missing or bad argument and one too many all give 2.
  EXPECT_EQ(inx({}).exit_code, 2);
  EXPECT_EQ(inx({"frob"}).exit_code, 2);
  EXPECT_EQ(inx({"create", "x.inx"}).exit_code, 2);
  EXPECT_EQ(inx({"create", "x.inx", "2"}).exit_code, 2);
  EXPECT_EQ(inx({"dump"}).exit_code, 2);
  EXPECT_EQ(inx({"script", "extra"}).exit_code, 2);
}

}  // namespace

namespace {

// Scripts made of random pieces, valid and not: every run ends with one of
// the three exit codes, and a refusal names a line that exists.
TEST(InxScript, RandomScriptsEndCleanly) {
  const char* handles[] = {"a", "b"};
  // The numbers 14 and 16 in the loop below are the lengths of this table and the next, and have
  // to change with them.
  const char* calls[] = {"create", "open", "close", "flush", "first", "last", "next", "prev",
                         "find", "locate", "find_entry", "insert", "delete", "bogus"};
  // Good and bad arguments mixed: the key ending in X has 24 bytes and just fits, the one ending
  // in XY has 25. Others hold a NUL, lack the closing quote or are empty.
  const char* words[] = {"A.INX", "B.INX", "0", "1", "2", "\"K\"", "\"L\\x00\"", "\"\\xff\\x7f\"", "\"unterminated",
                         "\"12345678901234567890123X\"", "\"12345678901234567890123XY\"", "-1", "2147483647", "x",
                         "\"a\\\\\"", "\"\""};
  // The seed is fixed and the numbers are used without a library distribution, so a run number in
  // a failure message leads to the same script each time.
  std::mt19937 random(4242);
  // Shared by all the runs, so later scripts also meet files that earlier ones left behind, some
  // of them never closed.
  ScratchDir dir;
  for (int run = 0; run < 60; ++run) {
    std::string script;
    int lines = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < lines; ++i) {
      // In about two of three rounds a create comes before the random call. If that handle is
      // already open the line is refused, which ends the script there.
      if (random() % 3) {
        // Mostly well-formed calls on a handle, so that runs get past line one.
        std::string h = handles[random() % 2];
        script += h + " create " + h + ".INX " + std::to_string(random() % 2) + "\n";
      }
      script += std::string(handles[random() % 2]) + " " + calls[random() % 14];
      for (int w = static_cast<int>(random() % 3); w > 0; --w) script += std::string(" ") + words[random() % 16];
      script += "\n";
    }
    ChildResult r = inx({"script"}, script, dir.path());
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 2) << "seed 4242 run " << run << "\n"
                                                                           << script << r.err;
    if (r.exit_code == 2) {
      EXPECT_EQ(r.err.rfind("inx script: line ", 0), 0u) << "seed 4242 run " << run << "\n" << r.err;
    }
  }
}

}  // namespace

namespace {

// Gives n insertion lines with the addresses 0 to n - 1. The keys are all different as long as n
// is no multiple of the prime 7919: for n = 10 they are numbered 0, 9, 8 and so on down to 1.
// Tests on dups 0 files rely on this, since a repeated key would be refused.
std::string inserts(int n, const std::string& handle = "a") {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "MEMBER %05d", (i * 7919) % n);
    s += handle + " insert \"" + key + "\" " + std::to_string(i) + "\n";
  }
  return s;
}

// How inx check counts them.
std::string entries_text(long n) { return " " + std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// A script that forgot a close used to exit 0 with its root never written
// (1 of 30,000 entries reachable): what is left open is closed and named.
TEST(InxScript, HandlesLeftOpenAtTheEndAreClosedAndNamed) {
  // `err` is compared whole, so a case with "" also demands silence. The handles are named in
  // alphabetical order and not in that of opening: c, b, a are opened and "a, b, c" is reported.
  // An index with no insertions, as B.INX in that case, must come out sound with 0 entries.
  struct Case {
    const char* what;
    std::string script;
    int exit_code;
    std::string err;
    std::vector<std::pair<std::string, int>> files;  // name, entries
  } cases[] = {
      {"30,000 insertions and no close", "a create A.INX 0\n" + inserts(30000), 2,
       "inx script: the script ended with a still open: closed\n", {{"A.INX", 30000}}},
      {"one of two closed", "b create B.INX 1\na create A.INX 0\n" + inserts(500) + inserts(700, "b") + "a close\n", 2,
       "inx script: the script ended with b still open: closed\n", {{"A.INX", 500}, {"B.INX", 700}}},
      {"three open, named in order", "c create C.INX 0\nb create B.INX 0\na create A.INX 0\n" + inserts(10, "c"), 2,
       "inx script: the script ended with a, b, c still open: closed\n", {{"C.INX", 10}, {"B.INX", 0}}},
      {"every handle closed", "a create A.INX 0\n" + inserts(50) + "a close\n", 0, "", {{"A.INX", 50}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ChildResult r = inx({"script"}, c.script, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    for (const auto& [name, entries] : c.files) {
      ChildResult check = inx({"check", dir.file(name)});
      EXPECT_EQ(check.exit_code, 0) << c.what << ": " << check.out;
      // The text searched for starts with a blank, so 500 entries are not found inside a larger
      // number such as 1500.
      EXPECT_NE(check.out.find(entries_text(entries)), std::string::npos) << c.what << ": " << check.out;
    }
  }
}

// POSIX only: signals and a shell pipeline.
#ifndef _WIN32
// Ctrl-C, SIGTERM or SIGHUP while a script waits for its next line used to
// end it with the root unwritten: the files are closed, then it ends by the
// signal.
TEST(InxScript, ASignalWhileWaitingForInputClosesTheFilesThenEndsByIt) {
  const std::pair<int, std::string> signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  // 3001 lines, the create and 3000 insertions, which is the line number the message must give.
  const std::string script = "a create A.INX 0\n" + inserts(3000);  // no close: more was to come
  for (const auto& [sig, name] : signals) {
    ScratchDir dir;
    testing_support::InterruptedRun r =
        testing_support::run_interrupted({bin("inx"), "script"}, dir.path(), script, sig, {}, 1, 3001);
    // The usual shell number for an end by a signal: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(r.exit_code, 128 + sig) << name;
    EXPECT_EQ(r.err, "inx script: " + name + " after line 3001: closed a\n");
    ChildResult check = inx({"check", dir.file("A.INX"), "--dups", "0"});
    EXPECT_EQ(check.exit_code, 0) << name << ": " << check.out;
    // Every insertion made before the signal is in the file, so the close wrote the whole tree
    // back.
    EXPECT_NE(check.out.find(" 3000 entries"), std::string::npos) << name << ": " << check.out;
  }
}

// A reader that goes away (`inx script | head -1`) used to end the script by
// SIGPIPE with its root unwritten: it stops between calls, its files whole.
TEST(InxScript, AReaderThatGoesAwayStopsTheScriptWithItsFilesWhole) {
  ScratchDir dir;
  write_file(dir.file("s.txt"), "a create A.INX 0\n" + inserts(30000));
  // The shell takes the argument after the command text as $0, here the path of inx, which saves
  // quoting it. head leaves after one byte, and the script's later writes then find the pipe
  // closed.
  ChildResult r = run_program({"/bin/sh", "-c", "\"$0\" script < s.txt | head -c 1 >/dev/null", bin("inx")}, {},
                              dir.path());
  const std::string said = "inx script: standard output: Broken pipe after line ";
  // When the pipe breaks is a matter of timing, so the line number is not known beforehand. It is
  // read from the message, and the start of the message must be right before substr and stol can
  // be used on it.
  ASSERT_EQ(r.err.rfind(said, 0), 0u) << r.err;
  long lines = std::stol(r.err.substr(said.size()));
  EXPECT_EQ(r.err, said + std::to_string(lines) + ": closed a\n");
  ChildResult check = inx({"check", dir.file("A.INX"), "--dups", "0"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find(entries_text(lines - 1)), std::string::npos) << check.out;
}
#endif

// inx build used to truncate the old file first: an interrupted build left
// a fraction of the new entries and none of the old.
TEST(InxBuild, TheOldFileIsReplacedWholeAndNothingIsLeftBesideIt) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  std::string path = dir.file("B.INX");
  ASSERT_EQ(inx({"build", path, "0"}, "OLD\t1\n").exit_code, 0);
#ifndef _WIN32  // POSIX file modes
  // Mode 0640, which the new file must take over from the old one; it is compared after the second
  // build.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  // A killed run's temporary goes, even when its number is that of a
  // running process (the system reuses them); one a live run holds stays.
  std::string dead = dir.file(".B.INX.inx-1.tmp");
  std::string running = dir.file(".B.INX.inx-0123456789ab.tmp");
  write_file(dead, "left by a killed build");
  write_file(running, "another build at work");
  // The claim is what marks the second temporary as in use; without it the build would be free to
  // remove it like the first. take gives a false value when it succeeds.
  platform::Claim held;
  ASSERT_FALSE(held.take(running));
  ChildResult r = inx({"build", path, "0"}, "NEW\t2\nNEWER\t3\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(inx({"list", path}).out, "\"NEW\" 2\n\"NEWER\" 3\n");
#ifndef _WIN32
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(running));
  // The claim is given up and its file removed by the test itself, so that whatever else is then
  // beside B.INX was left by the build.
  held.release();
  fs::remove(running);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"B.INX"});

#ifndef _WIN32  // symbolic links
  // Through a symbolic link: the file it leads to is replaced, the link stays.
  fs::create_directory(dir.file("real"));
  fs::rename(path, dir.file("real/X.INX"));
  // The link's target is relative to the directory of the link, so it leads to the file just moved
  // into real.
  fs::create_symlink("real/X.INX", path);
  EXPECT_EQ(inx({"build", path, "0"}, "LINKED\t4\n").exit_code, 0);
  // Renaming the new file onto the path as given would have put it in place of the link and left
  // real/X.INX with its old entries.
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(inx({"list", dir.file("real/X.INX")}).out, "\"LINKED\" 4\n");
#endif

  // What is not a file is not replaced.
  fs::create_directory(dir.file("D.INX"));
  // The refusal comes with exit code 1 and the directory must still be there afterwards.
  ChildResult d = inx({"build", dir.file("D.INX"), "0"}, "K\t1\n");
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_EQ(d.err, "inx build: " + dir.file("D.INX") + ": a directory, not an index file; nothing written\n");
  EXPECT_TRUE(fs::is_directory(dir.file("D.INX")));
}

// A file whose writer ended without closing: its header's root is older
// than its nodes, so only a salvage gets its entries back.
TEST(InxSalvage, TakesEachPairOfEveryNodeNotReleasedIntoASoundFile) {
  using index_testing::node_at;
  using index_testing::RawNode;
  ScratchDir dir;
  // The root over two leaves; a stale copy of the first leaf with an entry
  // more, which no node names; a released node; a leaf with an equal key.
  std::vector<RawNode> nodes = {
      {node_at(1), {{node_at(2), 20, "M"}}},
      {-1, {{-1, 1, "A"}, {-1, 2, "B"}}},
      {-1, {{-1, 3, "N"}, {-1, 4, "O"}}},
      {-1, {{-1, 1, "A"}, {-1, 2, "B"}, {-1, 5, "C"}}},
      {-2, {{-1, 9, "Z"}}},
      {-1, {{-1, 7, "A"}}},
  };
  write_file(dir.file("W.INX"), index_testing::raw_file(nodes, 2));
  // The file must count as damaged to begin with, or the salvage would have nothing to show.
  ASSERT_EQ(inx({"check", dir.file("W.INX")}).exit_code, 1);

  ChildResult r = inx({"salvage", "W.INX", "OUT.INX"}, {}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Found are 1 + 2 + 2 + 3 + 1 = 9 entries, without the "Z" of the released node. The stale leaf
  // repeats "A" 1 and "B" 2, so 7 are kept. A repeat is the same key with the same address, which
  // is why "A" 7 stays.
  EXPECT_EQ(r.out, "W.INX: 9 entries found in 5 nodes (1 released node skipped), 7 kept in OUT.INX, 2 repeats dropped\n");
  EXPECT_EQ(inx({"check", dir.file("OUT.INX")}).exit_code, 0);
  EXPECT_EQ(inx({"list", dir.file("OUT.INX")}).out, "\"A\" 7\n\"A\" 1\n\"B\" 2\n\"C\" 5\n\"M\" 20\n\"N\" 3\n\"O\" 4\n");

  // With --dups 0 a key is kept once: "A" 7 goes because "A" 1 was taken before it, leaving 9 - 2
  // - 1 = 6. Unlike a repeat it carries an address that is lost, so it is also named on standard
  // error.
  ChildResult strict = inx({"salvage", "W.INX", "STRICT.INX", "--dups", "0"}, {}, dir.path());
  EXPECT_EQ(strict.exit_code, 0) << strict.err;
  EXPECT_EQ(strict.out,
            "W.INX: 9 entries found in 5 nodes (1 released node skipped), 6 kept in STRICT.INX, 2 repeats dropped, "
            "1 equal key dropped\n");
  EXPECT_EQ(strict.err, "inx salvage: dropped \"A\" 7: the key is kept with another address (--dups 0)\n");
  EXPECT_EQ(inx({"check", dir.file("STRICT.INX"), "--dups", "0"}).exit_code, 0);

  // The damaged file is kept, and a salvage never goes over it.
  std::string before = read_file(dir.file("W.INX"));
  // w.inx and W.INX are one file here, since names are matched without regard to case. The salvage
  // must see that before it creates anything, and the bytes are compared to prove it.
  ChildResult over = inx({"salvage", "W.INX", "w.inx"}, {}, dir.path());
  EXPECT_EQ(over.exit_code, 2);
  EXPECT_EQ(over.err, "inx salvage: w.inx is W.INX: the salvage goes into a new file, the damaged one is kept\n");
  EXPECT_EQ(read_file(dir.file("W.INX")), before);
  EXPECT_EQ(inx({"salvage", "NONE.INX", "OUT.INX"}, {}, dir.path()).exit_code, 2);
  EXPECT_EQ(inx({"salvage", "W.INX"}, {}, dir.path()).exit_code, 2);
}

// The 30,000 entries of a script refused before its close (nothing written
// back): the nodes on the disk hold all but those of the last few changed
// nodes, and a salvage gives every one of them back.
TEST(InxSalvage, AScriptEndedWithoutWritingBackIsSalvaged) {
  ScratchDir dir;
  // The unknown call stops the script while a is open, so what the library still held in memory is
  // not written.
  ChildResult r = inx({"script"}, "a create A.INX 0\n" + inserts(30000) + "a bogus\n", dir.path());
  ASSERT_EQ(r.exit_code, 2);
  EXPECT_EQ(inx({"check", dir.file("A.INX")}).exit_code, 1);
  ChildResult s = inx({"salvage", "A.INX", "S.INX", "--dups", "0"}, {}, dir.path());
  ASSERT_EQ(s.exit_code, 0) << s.err;
  EXPECT_EQ(inx({"check", dir.file("S.INX"), "--dups", "0"}).exit_code, 0);
  std::string listed = inx({"list", dir.file("S.INX")}).out;
  // list prints one line for an entry, so the line ends give the number of entries.
  long entries = std::count(listed.begin(), listed.end(), '\n');
  // Eight pool buffers of at most 37 entries each were not written.
  EXPECT_GE(entries, 30000 - 8 * 37) << s.out;
  // Together with the bound above, 30,000 - 296 = 29,704, this says that something was lost but no
  // more than the buffers could hold. With nothing lost the test would not have met the case it is
  // for.
  EXPECT_LT(entries, 30000) << s.out;
  EXPECT_NE(s.out.find(" " + std::to_string(entries) + " kept in S.INX, 0 repeats dropped"), std::string::npos) << s.out;
  // Every entry given back is one the script inserted, with its address.
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    // In a line such as "MEMBER 07919" 1 the quote and "MEMBER " fill columns 0 to 7, the five
    // digits start at 8, and the address follows the closing quote and a blank at 15. The key must
    // be address * 7919 % 30000, which is 7919 for address 1, so a pair put together from two
    // entries would be noticed.
    int number = std::stoi(line.substr(8, 5));
    int address = std::stoi(line.substr(15));
    ASSERT_EQ(number, (address * 7919) % 30000) << line;
  }
}

}  // namespace

namespace {

// A salvage reads a file it cannot trust: whatever the damage, it ends with
// a sound file holding what it kept, and a sound file comes out as it went in.
TEST(InxSalvage, AnyDamageGivesASoundFileOfWhatWasKept) {
  ScratchDir dir;
  std::string path = dir.file("t.inx"), out = dir.file("out.inx");
  write_file(path, index_check_testing::sound_file());
  // The other half of the promise: nothing is dropped, added or reordered when there is no damage.
  ASSERT_EQ(inx({"salvage", path, out}).exit_code, 0);
  EXPECT_EQ(inx({"list", out}).out, inx({"list", path}).out);

  // Writes `file`, salvages it and checks the result; `what` names the case in a failure. Every
  // call uses the same two paths, so the output of one run is replaced by the next. A failed
  // ASSERT leaves just this lambda, and the loops go on with the next case.
  auto salvaged = [&](const std::string& file, const std::string& what) {
    write_file(path, file);
    ChildResult r = inx({"salvage", path, out});
    ASSERT_EQ(r.exit_code, 0) << what << r.err;
    ChildResult check = inx({"check", out});
    EXPECT_EQ(check.exit_code, 0) << what << check.out;
    std::string listed = inx({"list", out}).out;
    long entries = std::count(listed.begin(), listed.end(), '\n');
    // The number kept that the salvage reports must be the number of entries listed. The comma and
    // blank before it keep 12 from matching in 112.
    EXPECT_NE(r.out.find(", " + std::to_string(entries) + " kept in "), std::string::npos) << what << r.out;
  };
  for (const auto& d : index_check_testing::damages()) {
    std::string file = index_check_testing::sound_file();
    d.damage(file);
    salvaged(file, d.name + ": ");
  }
  // Bytes changed at random in a file of three levels.
  ChildResult made = inx({"script"}, "a create " + path + " 1\n" + inserts(3000) + "a close\n");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string whole = read_file(path);
  std::mt19937 random(77);
  for (int run = 0; run < 40; ++run) {
    std::string file = whole;
    // Between 1 and 200 bytes are overwritten, anywhere in the file, the header included.
    for (int n = 1 + static_cast<int>(random() % 200); n > 0; --n)
      file[random() % file.size()] = static_cast<char>(random());
    // Every fourth run also cuts the file at a random length, which can fall inside a node or even
    // inside the header. The salvage must still end with 0 and a sound file.
    if (run % 4 == 0) file.resize(random() % file.size());
    salvaged(file, "seed 77 run " + std::to_string(run) + ": ");
  }
}

}  // namespace
