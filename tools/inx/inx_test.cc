#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "index/check_cases.h"
#include "index/test_tree.h"
#include "testing/files.h"
#include "testing/gtest/bytes.h"
#include "testing/process.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

ChildResult inx(const std::vector<std::string>& args, const std::string& input = {}, const std::string& cwd = {}) {
  std::vector<std::string> argv{bin("inx")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, cwd);
}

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
  EXPECT_EQ(inx({"list", "A.INX"}, {}, dir.path()).out, "\"SMITH\" 300\n\"SMITH\" 200\n");
  EXPECT_EQ(inx({"list", "B.INX"}, {}, dir.path()).out, "\"ALPHA\" 1\n\"ZETA\" 7\n");
}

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
    ChildResult r = inx({"script"}, head + c.line + "\na close\n", dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "1\n1 \"K\" 1 -1\n") << "the lines before it ran, none after";
    EXPECT_NE(r.err.find("inx script: " + c.message), std::string::npos) << r.err;
    // Nothing was written back: the insertion stayed in memory.
    EXPECT_EQ(read_file(dir.file("A.INX")).size(), 1030u);
  }
}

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
  std::filesystem::create_directory(dir.file("sub"));
  r = inx({"script"}, "a create sub\\Name.INX 1\r\na close\r\nb open SUB\\NAME.inx 1\r\nb close\r\n", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1\n1\n1\n1\n");
}

TEST(InxCheck, EachKindOfDamageIsReportedAndTheExitCodeIsOne) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  write_file(path, index_check_testing::sound_file());
  ChildResult sound = inx({"check", path, "--dups", "0"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out;
  EXPECT_EQ(sound.out, path + ": sound: height 2, 4 nodes, 10 entries, 2 released nodes\n");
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
  EXPECT_EQ(inx({"check", dir.file("x"), "--dups", "2"}).exit_code, 2);
  EXPECT_EQ(inx({"check"}).exit_code, 2);
}

TEST(InxDump, ShowsTheHeaderEveryNodeAndTheFreeList) {
  ScratchDir dir;
  std::string path = dir.file("t.inx");
  std::string file = index_check_testing::sound_file();
  index_check_testing::poke16(file, 3078 + 4, 21);  // an entry running past used
  write_file(path, file);
  ChildResult r = inx({"dump", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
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

  ChildResult created = inx({"create", dir.file("new.inx"), "1"});
  EXPECT_EQ(created.exit_code, 0);
  EXPECT_SAME_BYTES(dir.file("new.inx") +
                       ": 1030 bytes: the header and 0 nodes\n"
                       "header: height 1, free_head -1\n"
                       "node 0 (root): position 0, used 0, leftmost -1\n"
                       "free list: empty\n",
                   inx({"dump", dir.file("new.inx")}).out);
}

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
  index_testing::write_tree(path, index_testing::leaf({"", "a\"b", "\x7f\xff"}, -1));
  EXPECT_SAME_BYTES(std::string("\"\" -1\n\"a\\\"b\" 0\n\"\\x7f\\xff\" 1\n"), inx({"list", path}).out);

  std::string damaged = index_check_testing::sound_file();
  index_check_testing::poke32(damaged, 10 + 10, 0);  // the root's second child lost
  write_file(path, damaged);
  ChildResult d = inx({"list", path});
  EXPECT_EQ(d.exit_code, 1);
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
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_SAME_BYTES(std::string("inx build: line 4: refused: key \"SMITH J\" is already in the index\n"
                               "inx build: line 5: refused: no tab between KEY and ADDRESS\n"
                               "inx build: line 6: refused: unknown escape \\q in key (only \\\", \\\\ and \\xHH)\n"
                               "inx build: line 7: refused: the key has 25 bytes, more than 24\n"
                               "inx build: line 8: refused: ADDRESS must be a signed decimal 32-bit number\n"
                               "inx build: " + path + ": 3 entries inserted, 5 lines refused\n"),
                   r.err);
  EXPECT_EQ(inx({"list", path}).out, "\"JONES A\" 100\n\"SMITH J\" 200\n\"\\xe9t\\xe9\" -7\n");
  EXPECT_EQ(inx({"check", path, "--dups", "0"}).exit_code, 0);

  ChildResult dups = inx({"build", path, "1"}, "SMITH J\t200\nSMITH J\t300\n");
  EXPECT_EQ(dups.exit_code, 0) << dups.err;
  EXPECT_EQ(inx({"list", path}).out, "\"SMITH J\" 300\n\"SMITH J\" 200\n");
}

TEST(InxBuild, ManyLinesMakeASoundTree) {
  ScratchDir dir;
  std::string input, listed;
  for (int i = 0; i < 2000; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "MEMBER %05d", (i * 7919) % 2000);
    input += std::string(key) + "\t" + std::to_string(i) + "\n";
  }
  ChildResult r = inx({"build", dir.file("m.inx"), "0"}, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ChildResult c = inx({"check", dir.file("m.inx"), "--dups", "0"});
  EXPECT_EQ(c.exit_code, 0) << c.out;
  EXPECT_NE(c.out.find("2000 entries"), std::string::npos) << c.out;
}

TEST(Inx, HelpAndBadCommandLines) {
  ChildResult help = inx({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* usage : {"inx create FILE DUPS", "inx build FILE DUPS", "inx dump FILE", "inx list FILE",
                            "inx check FILE [--dups 0|1]", "inx script"})
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage;
  for (const char* command : {"create", "build", "dump", "list", "check", "script"}) {
    ChildResult one = inx({command, "--help"});
    EXPECT_EQ(one.exit_code, 0) << command;
    EXPECT_EQ(one.out.rfind(std::string("Usage: inx ") + command, 0), 0u) << one.out;
    EXPECT_EQ(inx({"help", command}).out, one.out);
  }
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
  const char* calls[] = {"create", "open", "close", "flush", "first", "last", "next", "prev",
                         "find", "locate", "find_entry", "insert", "delete", "bogus"};
  const char* words[] = {"A.INX", "B.INX", "0", "1", "2", "\"K\"", "\"L\\x00\"", "\"\\xff\\x7f\"", "\"unterminated",
                         "\"12345678901234567890123X\"", "\"12345678901234567890123XY\"", "-1", "2147483647", "x",
                         "\"a\\\\\"", "\"\""};
  std::mt19937 random(4242);
  ScratchDir dir;
  for (int run = 0; run < 60; ++run) {
    std::string script;
    int lines = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < lines; ++i) {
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
