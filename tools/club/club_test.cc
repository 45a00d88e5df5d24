/*
 * Runs the built club program on small CSV lists in scratch directories and compares its exit
 * code, its messages and the bytes of the files it leaves. Expected data records are laid out by
 * hand, so a change in the layout shows up here, while index contents are read back through the
 * index library as "KEY@ADDRESS" texts. The CSV reader and the name key rule are also called
 * directly, without a child process. A write failure is provoked in a child of the test itself,
 * with file operations replaced there. Directory listings are compared in full, so a forgotten
 * temporary file fails a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "index/check.h"
#include "testing/index_tree.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/recording_files.h"
#include "tools/club/club_test_util.h"
#include "tools/club/import.h"
#include "tools/club/members.h"
#include <array>
#include <algorithm>


namespace {

using namespace club_testing;

// A record laid out by hand: texts at the offsets the package reads them.
std::string record(const std::string& number, const std::string& surname, const std::string& first,
                   const std::string& member_class, const std::string& sex, const std::string& handicap,
                   const std::string& index) {
  // The zero fill supplies the end of each text and the empty fields, and it makes the bytes
  // between the sex and the handicap expected zeros in a newly imported record.
  std::string r(1238, '\0');
  // Copies the characters without a terminator and without a length check, so a text must be
  // shorter than the distance to the next offset. The surname has 24 - 8 = 16 bytes, hence the
  // limit of 15 characters that the error messages below give.
  auto put = [&](std::size_t offset, const std::string& text) { std::memcpy(r.data() + offset, text.data(), text.size()); };
  put(0, number);
  put(8, surname);
  put(24, first);
  put(38, member_class);
  put(40, sex);
  put(88, handicap);
  put(92, index);
  return r;
}

// Directory iteration has no defined order, so the names are sorted before they are compared. The
// sort goes by byte value, which puts upper-case names before lower-case ones. Subdirectories are
// listed by name but not entered.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Passes no options; tests that need some build their own argument list. The result carries the
// exit code and both output streams, so a refusal can be checked like a success.
ChildResult import(const std::string& csv_path, const std::string& dir) {
  return run_program({bin("club"), "import", csv_path, dir});
}

TEST(ClubImport, WritesRecordsAndBothIndexes) {
  ScratchDir dir;
  // The rows are deliberately out of number and name order, so that file order and index order
  // differ. The class and sex of the first row are in lower case, and its handicaps have a plus
  // sign, which is stored as a minus: "+2" becomes "-2".
  write_file(dir.file("members.csv"), header +
                                          "1002,Baker,Bob,j,m,+2,+1.5\n"
                                          "1001,Adams,Ann,R,F,12,11.9\n"
                                          "1003,Adams,,R,F,,\n");
  ChildResult r = import(dir.file("members.csv"), dir.file("club"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "club: 3 members imported into " + dir.file("club") + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listing(dir.file("club")), (std::vector<std::string>{"members.dta", "name.inx", "number.inx"}));

  // Records stand in the order of the list, unsorted: 1002 at 0, 1001 at 1238 and 1003 at 2476.
  // The addresses in the index entries below follow from this.
  std::string expected = record("1002", "Baker", "Bob", "J", "M", "-2", "-1.5") +
                         record("1001", "Adams", "Ann", "R", "F", "12", "11.9") +
                         record("1003", "Adams", "", "R", "F", "", "");
  std::string got = read_file(dir.file("club/members.dta"));
  EXPECT_EQ(got, expected) << first_difference(expected, got);

  // The last argument says whether the index takes duplicate keys: 0 for numbers, 1 for names. A
  // member without a first name gets the bare surname as key, with no trailing space, so "ADAMS"
  // sorts before "ADAMS ANN".
  EXPECT_EQ(entries(dir.file("club/number.inx"), 0), (std::vector<std::string>{"1001@1238", "1002@0", "1003@2476"}));
  EXPECT_EQ(entries(dir.file("club/name.inx"), 1), (std::vector<std::string>{"ADAMS@2476", "ADAMS ANN@1238", "BAKER BOB@0"}));
  EXPECT_TRUE(index_inspect::index_check_file(dir.file("club/number.inx"), 0).sound());
  EXPECT_TRUE(index_inspect::index_check_file(dir.file("club/name.inx"), 1).sound());
}

TEST(ClubImport, TheRosterListsAnImportedClub) {
  ScratchDir dir;
  // Young comes first in the list but last in the listing, which shows that the roster goes by the
  // name index. Baker is a man and must not appear.
  write_file(dir.file("members.csv"), header +
                                          "7,Young,Yvonne,J,F,30,29.1\n"
                                          "3,Adams,Ann,R,F,12,11.9\n"
                                          "5,Baker,Bob,R,M,+2,+1.5\n");
  ASSERT_EQ(import(dir.file("members.csv"), dir.path()).exit_code, 0);
  // The roster gets no directory among its arguments; it finds the club's files in the directory
  // it is run in.
  ChildResult r = run_program({bin("roster"), "1"}, "", dir.path(), {"LPT1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The roster ends its lines with LF and then CR, in that order; writing them as CR LF here would
  // break the comparison.
  std::string expected =
      "\n\rListing of all Lady Golfers\n\n\r"
      "Adams         Ann           3 F R   -Handicap-> 12  -Index-> 11.9\n\r"
      "Young         Yvonne        7 F J   -Handicap-> 30  -Index-> 29.1\n\r";
  EXPECT_EQ(r.out, expected) << first_difference(expected, r.out);
}

TEST(ClubImport, ColumnsAreFoundByTheirTitles) {
  // The list starts with a UTF-8 byte-order mark, has its columns in another order and under other
  // titles, and contains a blank line and quoted fields with a comma and doubled quotes.
  std::string csv =
      "\xEF\xBB\xBF"
      "Gender, Surname ,First_Name,E-mail,Member No.,Class,HCP,Handicap Index\r\n"
      "f,\"O'Neill\",\"Mary, Jo\",mary@example.org,7,r,5,4.8\r\n"
      "\r\n"
      "M,\"Say \"\"Hi\"\"\",Al,,8,J,-1,+0.3\r\n";
  club::MemberList list = club::members_from_csv(csv);
  // The message after an assertion is evaluated only when it fails, so problems[0] is not touched
  // while the list of problems is empty.
  ASSERT_TRUE(list.problems.empty()) << list.problems[0].line << ": " << list.problems[0].text;
  ASSERT_EQ(list.members.size(), 2u);
  using T = std::array<std::string, club::field_count>;
  EXPECT_EQ(list.members[0].line, 2);
  // The texts come in the fixed order of number, surname, first name, class, sex, handicap and
  // index, whatever the order of the columns.
  EXPECT_EQ(list.members[0].text, (T{"7", "O'Neill", "Mary, Jo", "R", "F", "5", "4.8"}));
  EXPECT_EQ(list.members[1].line, 4);
  EXPECT_EQ(list.members[1].text, (T{"8", "Say \"Hi\"", "Al", "J", "M", "-1", "-0.3"}));
  // A column that matches no field gives a note and not a problem, so the import can still go
  // ahead.
  ASSERT_EQ(list.notes.size(), 1u);
  EXPECT_EQ(list.notes[0].text, "the column \"E-mail\" is ignored");
}

// The texts are passed as code page 437 bytes, already converted. The long name shows the cut: 15
// letters, a space and 8 letters of the first name make 24 bytes. Some literals are split in two
// because a hex escape would otherwise swallow a following "e" as another digit.
TEST(ClubImport, NameKeys) {
  struct Case {
    const char* surname;
    const char* first;
    const char* key;
  } cases[] = {
      {"Smith", "John", "SMITH JOHN"},
      {"Fitzwilliamsson", "Bartholomew", "FITZWILLIAMSSON BARTHOLO"},  // cut to 24 bytes
      {"Lee", "", "LEE"},
      {"d'Arcy", "\x90va", "D'ARCY EVA"},           // CP437 E acute, folded
      {"Stra\xe1" "e", "\x9b", "STRA\xe1" "E \x9b"},      // sharp s and the cent sign have no base letter
  };
  for (const Case& c : cases) EXPECT_EQ(club::name_key(c.surname, c.first, platform::CodePage::cp437), c.key);
}

// A list with any bad row is refused as a whole. Each case runs against the same existing club,
// whose three files must keep their bytes.
TEST(ClubImport, BadRowsAreReportedWithTheirLineNumbersAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::string csv;
    std::string errors;  // every line before the closing one
  } cases[] = {
      {"texts too long",
       header + "1,Adams,Ann,R,F,1,1\n" + "12345678,Fitzwilliamsson-Smythe,Bartholomew-James,R,F,12.5,1\n",
       "3: number \"12345678\" is 8 characters long; at most 7 fit\n"
       "3: surname \"Fitzwilliamsson-Smythe\" is 22 characters long; at most 15 fit\n"
       "3: first name \"Bartholomew-James\" is 17 characters long; at most 13 fit\n"
       "3: handicap \"12.5\" is 4 characters long; at most 3 fit\n"},
      {"sex and class", header + "1,Adams,Ann,Q,X,1,1\n2,Baker,Bob,RJ,M,1,1\n",
       "2: class must be R (regular) or J (junior), not \"Q\"\n"
       "2: sex must be F (female, lady) or M (male, man), not \"X\"\n"
       "3: class must be R (regular) or J (junior), not \"RJ\"\n"},
      {"missing texts", header + ",Adams,Ann,R,F,1,1\n3,,Cy,,,1,1\n",
       "2: number is empty\n"
       "3: surname is empty\n"
       "3: class is empty\n"
       "3: sex is empty\n"},
      {"control characters", header + "1,\"Ab\rc\",Ann,R,F,1,1\n2,Baker,\"Bo\x1A\",R,M,1,1\n3,\"Line\nbreak\",X,R,M,1,1\n",
       // a CR alone ends a line as spreadsheets on old Macs write them, also inside quotes
       "2: surname holds a control character (byte 13)\n"
       "4: first name holds a control character (byte 26)\n"
       "5: surname holds a control character (byte 10)\n"},
      {"field counts", header + "1,Adams,Ann,R,F,1\n2,Baker,Bob,R,M,1,1,extra\n",
       "2: 6 fields where the header has 7\n"
       "3: 8 fields where the header has 7\n"},
      {"duplicate numbers", header + "1,Adams,Ann,R,F,1,1\n2,Baker,Bob,R,M,1,1\n1,Clark,Cy,R,M,1,1\n",
       "4: number \"1\" is already on line 2\n"},
      {"a header without the needed columns", "number,name,class\n1,Adams,R\n",
       "1:8: note: the column \"name\" is ignored\n"
       "1: no column for surname in the header\n"
       "1: no column for sex in the header\n"
       "1: the header was read as 3 columns separated by commas; if the list is separated otherwise, name the "
       "separator with --separator\n"},
      {"an unclosed quote", header + "1,Adams,Ann,R,F,1,1\n2,\"Baker,Bob,R,M,1,1\n",
       "3: a quoted field that is never closed\n"},
      {"text after a quote", header + "1,\"Adams\"x,Ann,R,F,1,1\n", "2: text after a closing quote\n"},
      {"an empty file", "", "1: no header line naming the columns\n"},
  };
  ScratchDir dir;
  write_file(dir.file("good.csv"), header + "1,Old,Member,R,F,1,1\n");
  // The old club goes into a subdirectory, apart from the CSV files, so that its listing holds the
  // three files alone.
  ASSERT_EQ(import(dir.file("good.csv"), dir.file("club")).exit_code, 0);
  std::string before[3];
  const char* files[] = {"members.dta", "name.inx", "number.inx"};
  for (int i = 0; i < 3; ++i) before[i] = read_file(dir.file("club/") + files[i]);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("bad.csv"), c.csv);
    ChildResult r = import(dir.file("bad.csv"), dir.file("club"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // Turns each expected line into "club: PATH:LINE: text". The closing line is added once, after
    // all the errors of the case.
    std::string expected;
    std::istringstream lines(c.errors);
    for (std::string line; std::getline(lines, line);) expected += "club: " + dir.file("bad.csv") + ":" + line + "\n";
    expected += "club: nothing was written; mend the rows above and import again\n";
    EXPECT_EQ(r.err, expected) << first_difference(expected, r.err);
    // Checks for leftovers of the refused import first, then compares contents. Both would miss
    // something alone: a stray file leaves the contents equal, and a rewritten file leaves the
    // listing equal.
    EXPECT_EQ(listing(dir.file("club")), (std::vector<std::string>{"members.dta", "name.inx", "number.inx"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(dir.file("club/") + files[i]), before[i]) << files[i];
  }
}

// The new list is valid, so the import gets as far as writing. The old club must survive whichever
// of the first three writes fails.
TEST(ClubImport, AFatalErrorOfTheLibraryLeavesTheOldClubAndNoTemporaryFiles) {
  ScratchDir dir;
  write_file(dir.file("old.csv"), header + "1,Old,Member,R,F,1,1\n");
  ASSERT_EQ(import(dir.file("old.csv"), dir.path()).exit_code, 0);
  std::string old_names = read_file(dir.file("name.inx"));
  std::string csv = header;
  // With 200 members the import makes enough writes for the third to be reached; if it made fewer,
  // the injected failure would not occur and the exit code check would fail.
  for (int i = 0; i < 200; ++i) csv += std::to_string(100 + i) + ",Member" + std::to_string(i) + ",New,R,M,1,1\n";
  write_file(dir.file("new.csv"), csv);

  for (int failing_write = 1; failing_write <= 3; ++failing_write) {
    SCOPED_TRACE(failing_write);
    // The index library ends the process on a fatal error, so the import runs in a child;
    // otherwise it would take the whole test program with it.
    ChildResult r = run_in_child([&] {
      testing_support::RecordingFiles files;
      files.fail(testing_support::FileCall::write_at, failing_write);
      // The replacement lasts as long as this object, so it has to stand before the import. It is
      // declared after the recorder it refers to and is therefore destroyed first.
      platform::UseFileOps use(files);
      std::ostringstream out, err;
      club::import_club(dir.file("new.csv"), dir.path(), {}, out, err);
    });
    EXPECT_EQ(r.exit_code, 1);
    // This text is looked for in the child's standard output. The string streams given to
    // import_club exist only in the child and are lost with it.
    EXPECT_NE(r.out.find("ERROR WHILE WRITING FILE"), std::string::npos) << r.out;
    // The club shares its directory with the two CSV files, hence five names. Neither a temporary
    // file nor a backup directory may be among them.
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"members.dta", "name.inx", "new.csv", "number.inx", "old.csv"}));
    EXPECT_EQ(read_file(dir.file("name.inx")), old_names);
  }

  // Into a directory of its own making (only the last of a path is made):
  // that goes too.
  ChildResult r = run_in_child([&] {
    testing_support::RecordingFiles files;
    files.fail(testing_support::FileCall::write_at, 2);
    platform::UseFileOps use(files);
    std::ostringstream out, err;
    club::import_club(dir.file("new.csv"), dir.file("made"), {}, out, err);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir.file("made")));
}

// Moves a fresh club to names in mixed case and imports a changed list over it.
TEST(ClubImport, FilesCopiedFromDosMediaAreChangedWhereTheyAre) {
  ScratchDir dir;
  write_file(dir.file("members.csv"), header + "1,Adams,Ann,R,F,1,1\n");
  ASSERT_EQ(import(dir.file("members.csv"), dir.file("made")).exit_code, 0);
  for (auto [from, to] : {std::pair{"members.dta", "MEMBERS.DTA"}, {"name.inx", "NAME.INX"}, {"number.inx", "Number.Inx"}})
    fs::rename(dir.file("made/") + from, dir.file(to));
  // Removing a directory this way works only when it is empty, so this also shows that the first
  // import made nothing besides the three files.
  fs::remove(dir.file("made"));
  write_file(dir.file("members.csv"), header + "1,Adams,Anne,R,F,1,1\n");
  ChildResult r = import(dir.file("members.csv"), dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The files keep their own spelling, and no lower-case twins appear beside them. The backup
  // directory comes from the second import, which replaced an existing club.
  EXPECT_EQ(listing(dir.path()),
            (std::vector<std::string>{"MEMBERS.DTA", "NAME.INX", "Number.Inx", "club-backup", "members.csv"}));
  EXPECT_EQ(read_file(dir.file("MEMBERS.DTA")), record("1", "Adams", "Anne", "R", "F", "1", "1"));
  // The changed first name gives a new key, while the address stays 0 because the record is
  // rewritten in its place.
  EXPECT_EQ(entries(dir.file("NAME.INX"), 1), std::vector<std::string>{"ADAMS ANNE@0"});
}

TEST(ClubImport, AClubBeyondTheRostersReachIsWrittenWithANote) {
  ScratchDir dir;
  // Numbers run down from 5000 to 2901, so they arrive in reverse key order. The 97 surnames
  // repeat, while the first names differ.
  std::string csv = header;
  for (int i = 0; i < 2100; ++i)
    csv += std::to_string(5000 - i) + ",Member" + std::to_string(i % 97) + ",N" + std::to_string(i) + ",R,M,1,1\n";
  write_file(dir.file("members.csv"), csv);
  ChildResult r = import(dir.file("members.csv"), dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Passing the limit of 2001 is not an error: the exit code is 0 and the indexes below still hold
  // all 2100 entries.
  EXPECT_EQ(r.err, "club: note: the roster lists only the first 2001 members in name order\n");
  for (auto [name, dups] : {std::pair{"number.inx", 0}, std::pair{"name.inx", 1}}) {
    index_inspect::CheckReport report = index_inspect::index_check_file(dir.file(name), dups);
    EXPECT_TRUE(report.sound()) << name << ": " << (report.problems.empty() ? report.error : report.problems[0]);
    EXPECT_EQ(report.entries, 2100) << name;
    // A height of at least 2 shows that the list was long enough to split nodes, so the soundness
    // check covers more than a single node.
    EXPECT_GE(report.height, 2) << name;
  }
}

// Mistakes in the command itself give exit code 2, while a list that cannot be read gives 1.
TEST(ClubImport, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err_start;
  } cases[] = {
      {{}, 2, "usage: club import"},
      {{"export"}, 2, "club: club export takes DIR and an optional FILE\nusage:"},
      {{"frobnicate", "x"}, 2, "club: no command frobnicate\n"},
      {{"import", "--codepage", "852", "a", "b"}, 2, "club: --codepage must be 437 or 850, not 852\n"},
      {{"import", "--codepage=437", "--separator", "|", "a", "b"}, 2, "club: --separator must be , ; or tab, not |\n"},
      {{"import", "--bogus", "a", "b"}, 2, "club: unknown option --bogus\n"},
      {{"import", "a", "b", "--codepage"}, 2, "club: the option --codepage needs a value\n"},
      {{"check", "--remove-missing", "a"}, 2, "club: club check takes no --remove-missing\n"},
      {{"import", "--input-encoding=latin2", "a", "b"}, 2,
       "club: --input-encoding must be utf-8, windows-1252 or utf-16, not latin2\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{bin("club")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildResult r = run_program(argv);
    EXPECT_EQ(r.exit_code, c.code) << argv.size();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the usage text that may follow is left open.
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
  // Neither "a" nor "b" has to exist: the bad code page is reported before a missing list could
  // be.
  ChildResult r = run_program({bin("club"), "import", "a", "b"}, "", "", {"HOLV_CODEPAGE=999"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("club: HOLV_CODEPAGE=999: the code page must be 437 or 850\n", 0), 0u) << r.err;
  // Help that was asked for goes to standard output with exit code 0, unlike the usage text after
  // a mistake, which goes to standard error.
  for (const char* help : {"--help", "-h"}) {
    r = run_program({bin("club"), help});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("usage: club import", 0), 0u);
  }
  r = run_program({bin("club"), "import", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  ScratchDir dir;
  r = import(dir.file("none.csv"), dir.file("club"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: cannot read " + dir.file("none.csv") + ": No such file or directory\n");
  // The target directory must not be created when the list cannot be read.
  EXPECT_FALSE(fs::exists(dir.file("club")));
  // A "-" in place of the list reads it from standard input, which run_program takes as its second
  // argument.
  r = run_program({bin("club"), "import", "-", dir.file("club")}, header + "1,Adams,Ann,R,F,1,1\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("club/members.dta")), record("1", "Adams", "Ann", "R", "F", "1", "1"));
}

}  // namespace
