// club import into a club's existing files, member lists as spreadsheets
// export them, and code pages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "index/check.h"
#include "index/index.h"
#include "testing/index_tree.h"
#include "tools/club/club_test_util.h"


namespace {

using namespace club_testing;
// Bytes in one record of members.dta. An index entry's address is the record's byte offset in that
// file, so the addresses expected below are multiples of it: 0, 1238, 2476, 3714, 4952.
constexpr std::size_t record_size = 1238;

// Reads from `offset` up to the next NUL, through c_str(), so a field without its own NUL would
// run on into the bytes behind it. `record` may also be a whole file, with the record's start
// added to the offset.
std::string text_at(const std::string& record, std::size_t offset) { return record.c_str() + offset; }

// The bytes the package's other programs own in a record of this club:
// behind the sex letter and its NUL, and behind the index's NUL.
bool foreign_byte(const std::string& record, std::size_t i) {
  // The index text has no fixed width, so its end is measured: "11.9" fills bytes 92 to 95, its
  // NUL is byte 96, and foreign bytes start again at 97.
  std::size_t index_end = 92 + std::strlen(record.c_str() + 92);
  return (i >= 42 && i < 88) || i > index_end;
}

// Gives the foreign bytes a pattern that varies with the byte's place and the record's number, so
// that a byte zeroed, shifted or taken from another record is likely to show in a comparison. The
// bytes club owns, their NULs among them, stay as they are.
void fill_foreign_bytes(const std::string& path) {
  std::string data = read_file(path);
  for (std::size_t r = 0; r < data.size(); r += record_size) {
    std::string rec = data.substr(r, record_size);
    for (std::size_t i = 0; i < record_size; ++i)
      if (foreign_byte(rec, i)) data[r + i] = static_cast<char>(0xA5 ^ (i * 7) ^ (r / record_size));
  }
  write_file(path, data);
}

std::string roster_lines(const std::string& dir, const std::vector<std::string>& env = {}) {
  std::vector<std::string> e{"LPT1"};
  e.insert(e.end(), env.begin(), env.end());
  ChildResult r = run_program({bin("roster"), "7"}, "", dir, e);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a string cannot do.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// A directory is walked in no set order, so the names are sorted; stamped names then stand oldest
// first. A missing folder counts as no backups.
std::vector<std::string> backups(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir + "/club-backup")) return names;
  for (const auto& e : fs::directory_iterator(dir + "/club-backup")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Imports a list into a new club, marks the foreign bytes, then imports a changed list over it: as
// a dry run, for real, with --remove-missing, and once more with nothing left to do. Each step
// builds on the files the step before left, so their order matters.
TEST(ClubMerge, AReimportChangesOnlyTheListsTextsAndKeepsEveryOtherByte) {
  ScratchDir scratch;
  std::string dir = scratch.file("club");
  write_file(scratch.file("old.csv"), header +
                                          "1001,Adams,Ann,R,F,12,11.9\n"
                                          "1002,Baker,Bob,J,M,+2,+1.5\n"
                                          "1003,Clark,Cy,R,M,20,19.8\n"
                                          "1004,Dunn,Di,R,F,30,29\n");
  ChildResult first_look = run_club({"import", "--dry-run", scratch.file("old.csv"), dir});
  EXPECT_EQ(first_look.exit_code, 0) << first_look.err;
  EXPECT_EQ(first_look.out, "would add 1001 Adams Ann\nwould add 1002 Baker Bob\nwould add 1003 Clark Cy\n"
                            "would add 1004 Dunn Di\nclub: " + shown(dir) + ": 4 added, 0 changed, 0 removed (a dry run: "
                            "nothing was changed)\n");
  EXPECT_FALSE(fs::exists(dir));
  ASSERT_EQ(run_club({"import", scratch.file("old.csv"), dir}).exit_code, 0);
  // The pattern goes in before the snapshot below, so the later comparisons, the backup's
  // included, cover the foreign bytes too.
  fill_foreign_bytes(dir + "/members.dta");
  std::string old_files[3];
  const char* names[] = {"members.dta", "number.inx", "name.inx"};
  for (int i = 0; i < 3; ++i) old_files[i] = read_file(dir + "/" + names[i]);

  // Ann's surname changes, Bob's index, Cy stays as he is, Di is missing, Ed is new;
  // the list has no first-name column, so no first name is touched.
  write_file(scratch.file("new.csv"), "number,surname,class,sex,handicap,index\n"
                                      "1001,Adamson,R,F,12,11.9\n"
                                      "1002,Baker,J,M,+2,+1.4\n"
                                      "1003,Clark,R,M,20,19.8\n"
                                      "1005,Evans,R,M,5,4.5\n");
  ChildResult dry = run_club({"import", "--dry-run", scratch.file("new.csv"), dir});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  // The list's +1.5 is stored as -1.5, so a plus index is reported with a minus sign. Changes name
  // the member as it was before, hence Adams and not Adamson. Di, missing from the list, is not
  // mentioned without --remove-missing.
  EXPECT_EQ(dry.out,
            "would add 1005 Evans\n"
            "would change 1001 Adams Ann: surname \"Adams\" to \"Adamson\"\n"
            "would change 1002 Baker Bob: index \"-1.5\" to \"-1.4\"\n"
            "club: " + shown(dir) + ": 1 added, 2 changed, 0 removed (a dry run: nothing was changed)\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(dir + "/" + names[i]), old_files[i]) << names[i];
  EXPECT_EQ(backups(dir), std::vector<std::string>{});

  ChildResult r = run_club({"import", scratch.file("new.csv"), dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> made = backups(dir);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(r.out, "add 1005 Evans\n"
                   "change 1001 Adams Ann: surname \"Adams\" to \"Adamson\"\n"
                   "change 1002 Baker Bob: index \"-1.5\" to \"-1.4\"\n"
                   "club: " + shown(dir) + ": 1 added, 2 changed, 0 removed; the old files are in " +
                       shown(dir + "/club-backup/") +
                       made[0] + "\n");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(read_file(dir + "/club-backup/" + made[0] + "/" + names[i]), old_files[i]) << "backup of " << names[i];

  std::string data = read_file(dir + "/members.dta");
  ASSERT_EQ(data.size(), 5 * record_size);
  const std::string& before = old_files[0];
  // Compares the foreign bytes of the four old records. For Bob (record 1) only those from byte 97
  // on take part: his index fills bytes 92 to 95 and its NUL is byte 96, both before and after the
  // change.
  for (std::size_t r = 0; r < 4; ++r) {
    std::string was = before.substr(r * record_size, record_size), now = data.substr(r * record_size, record_size);
    for (std::size_t i = 0; i < record_size; ++i)
      if (foreign_byte(was, i) && (r != 1 || i > 96)) {
        EXPECT_EQ(was[i], now[i]) << "record " << r << " byte " << i;
      }
  }
  // Clark and Dunn: not a byte changed. Adams: the surname and its width only.
  EXPECT_EQ(data.substr(2 * record_size, 2 * record_size), before.substr(2 * record_size, 2 * record_size));
  // Bytes 8 to 23 are the surname's 16; outside them Ann's record must be identical, her index
  // "11.9" included, since the list gives the same value.
  for (std::size_t i = 0; i < record_size; ++i)
    if (i < 8 || i >= 24) {
      EXPECT_EQ(data[i], before[i]) << "Adams byte " << i;
    }
  EXPECT_EQ(text_at(data, 8), "Adamson");
  EXPECT_EQ(text_at(data, 24), "Ann");
  EXPECT_EQ(text_at(data, record_size + 92), "-1.4");
  // Behind the index's new NUL, Bob's record keeps the old text's last byte and the pattern.
  EXPECT_EQ(data.substr(record_size + 97, record_size - 97), before.substr(record_size + 97, record_size - 97));
  EXPECT_EQ(text_at(data, 4 * record_size + 8), "Evans");

  EXPECT_EQ(entries(dir + "/number.inx", 0),
            (std::vector<std::string>{"1001@0", "1002@1238", "1003@2476", "1004@3714", "1005@4952"}));
  // The new surname gives Ann a new key at the old address 0. Evans has no first name, so his key
  // is the surname without a trailing space.
  EXPECT_EQ(entries(dir + "/name.inx", 1),
            (std::vector<std::string>{"ADAMSON ANN@0", "BAKER BOB@1238", "CLARK CY@2476", "DUNN DI@3714", "EVANS@4952"}));

  // With --remove-missing, Di leaves both indexes; her record stays where it is.
  r = run_club({"import", "--remove-missing", scratch.file("new.csv"), dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the first line is compared, since the summary after it names a backup folder whose stamp
  // is not known here.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "remove 1004 Dunn Di\n");
  // A removal touches the indexes alone: Dunn's bytes remain in members.dta, and the check below
  // accepts a record that no index points to.
  EXPECT_EQ(read_file(dir + "/members.dta"), data);
  EXPECT_EQ(entries(dir + "/number.inx", 0), (std::vector<std::string>{"1001@0", "1002@1238", "1003@2476", "1005@4952"}));
  EXPECT_EQ(run_club({"check", dir}).exit_code, 0);

  // The same list again: nothing to do, no backup.
  r = run_club({"import", scratch.file("new.csv"), dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "club: " + shown(dir) + ": 0 added, 0 changed, 0 removed: the files are as they were\n");
  // One from the changed list and one from the removal; the import that found nothing to do added
  // none.
  EXPECT_EQ(backups(dir).size(), 2u);
}

// The rule for each text: the text and its NUL, zeros to the end of the
// text's own width, nothing behind sex and index.
TEST(ClubMerge, EachTextIsChangedByItsRule) {
  // One column is changed per case. The starting row has long texts, so a shorter value leaves old
  // bytes behind it, and the test can tell those that must be zeroed from those that must be kept.
  struct Case {
    const char* column;
    const char* value;
    std::size_t offset, width;  // width 0: only the text and its NUL
  } cases[] = {
      {"number", "1", 0, 8},         {"surname", "Al", 8, 16},  // the number through club set      {"first name", "B", 24, 14},
      {"class", "J", 38, 2},         {"sex", "M", 40, 0},           {"handicap", "7", 88, 4},
      {"index", "1", 92, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    ScratchDir scratch;
    write_file(scratch.file("a.csv"), header + "1234567,Fitzgeraldsonn,Bartholomewss,R,F,123,12.345\n");
    ASSERT_EQ(run_club({"import", scratch.file("a.csv"), scratch.path()}).exit_code, 0);
    // Every byte behind each text's NUL gets a pattern.
    std::string data = read_file(scratch.file("members.dta"));
    // Setting the high bit keeps the pattern from being zero, so apart from the NULs put back
    // below, a zero byte found after the change was written by the program.
    for (std::size_t i = 0; i < record_size; ++i)
      if (data[i] == 0) data[i] = static_cast<char>(0x80 | (i & 0x7F));
    // Where the row's texts end: "Fitzgeraldsonn" has 14 letters from byte 8, so its NUL is byte
    // 22; "12.345" has 6 characters from byte 92, so its NUL is byte 98. Without them the texts
    // would run on into the pattern.
    for (std::size_t nul : {7u, 22u, 37u, 39u, 41u, 91u, 98u}) data[nul] = 0;
    write_file(scratch.file("members.dta"), data);

    std::string row[] = {"1234567", "Fitzgeraldsonn", "Bartholomewss", "R", "F", "123", "12.345"};
    const char* columns[] = {"number", "surname", "first name", "class", "sex", "handicap", "index"};
    std::string csv = header;
    for (int f = 0; f < 7; ++f) csv += std::string(f ? "," : "") + (columns[f] == std::string(c.column) ? c.value : row[f]);
    write_file(scratch.file("b.csv"), csv + "\n");
    // Members are matched by number: a new number is changed one member at a time.
    ChildResult r = std::string(c.column) == "number"
                        ? run_club({"set", scratch.path(), "1234567", std::string("number=") + c.value})
                        : run_club({"import", scratch.file("b.csv"), scratch.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string now = read_file(scratch.file("members.dta"));
    std::size_t len = std::strlen(c.value);
    // Builds the whole record by the rule. Surname "Al": bytes 8 and 9 are written, 10 is the NUL,
    // 11 to 23 become zero. Index "1": only bytes 92 and 93 are written; width 0 keeps the loop
    // from running, so the old ".345" stays at 94 to 97.
    std::string expected = data;
    std::memcpy(expected.data() + c.offset, c.value, len + 1);
    for (std::size_t i = c.offset + len + 1; i < c.offset + c.width; ++i) expected[i] = 0;
    EXPECT_EQ(now, expected) << first_difference(expected, now);
  }
}

TEST(ClubMerge, FilesWhoseKeysFollowAnotherRuleAreRefused) {
  ScratchDir scratch;
  write_file(scratch.file("a.csv"), header + "1,Adams,Ann,R,F,1,1\n2,Baker,Bob,R,M,1,1\n");
  ASSERT_EQ(run_club({"import", scratch.file("a.csv"), scratch.path()}).exit_code, 0);
  // Another program keyed the names by the surname alone.
  index_testing::write_tree(scratch.file("name.inx"), index_testing::TreeNode{{{"ADAMS", 0}, {"BAKER", 1238}}, {}});
  std::string before = read_file(scratch.file("name.inx"));
  write_file(scratch.file("b.csv"), header + "1,Adams,Ann,R,F,1,1\n3,Cole,Cy,R,M,1,1\n");
  ChildResult r = run_club({"import", scratch.file("b.csv"), scratch.path()});
  EXPECT_EQ(r.exit_code, 1);
  // The same sentence is expected twice: from the import on stderr with "club: " before it, and
  // from check on stdout without it.
  const std::string line = shown(scratch.file("name.inx")) +
                           ": 2 of 2 keys do not follow club's rule (the surname, a space and the first name, accents "
                           "folded, upper-cased, cut to 24 bytes); they seem to be the surname alone, upper-cased "
                           "(first: \"ADAMS\" for the record at 0, where club's rule gives \"ADAMS ANN\")";
  // Surname-only keys match no other code page either, so the advice is open_club's general one
  // and names no --codepage option.
  EXPECT_EQ(r.err, "club: " + line + "\nclub: " + scratch.path() +
                       ": the files were left as they are; `club check` lists what is wrong, `club reindex` rebuilds "
                       "the indexes (`club reindex --rekey` with club's keys)\n");
  EXPECT_EQ(read_file(scratch.file("name.inx")), before);
  r = run_club({"check", scratch.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, line + "\n");  // one line for the whole index

  // A reindex keeps the keys it finds; --rekey gives club's, and the import goes through.
  ASSERT_EQ(run_club({"reindex", scratch.path()}).exit_code, 0);
  EXPECT_EQ(run_club({"check", scratch.path()}).exit_code, 1);
  ASSERT_EQ(run_club({"reindex", "--rekey", scratch.path()}).exit_code, 0);
  EXPECT_EQ(entries(scratch.file("name.inx"), 1), (std::vector<std::string>{"ADAMS ANN@0", "BAKER BOB@1238"}));
  r = run_club({"import", scratch.file("b.csv"), scratch.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(ClubMerge, TheNewestTenBackupsAreKept) {
  ScratchDir scratch;
  fs::create_directories(scratch.file("club-backup"));
  // The day digit is i % 10 and the last part 10 + i, so days 00 and 01 occur twice: i = 0 gives
  // 20250100-000010 and i = 10 gives 20250100-000020.
  for (int i = 0; i < 12; ++i) fs::create_directory(scratch.file("club-backup/2025010" + std::to_string(i % 10) + "-0000" + std::to_string(10 + i)));
  fs::create_directory(scratch.file("club-backup/keep-me"));
  write_file(scratch.file("a.csv"), header + "1,Adams,Ann,R,F,1,1\n");
  ASSERT_EQ(run_club({"import", scratch.file("a.csv"), scratch.path()}).exit_code, 0);
  // A changed first name, because an import that changes nothing makes no backup. The import
  // before it found no club files to save.
  write_file(scratch.file("a.csv"), header + "1,Adams,Anne,R,F,1,1\n");
  ASSERT_EQ(run_club({"import", scratch.file("a.csv"), scratch.path()}).exit_code, 0);
  std::vector<std::string> kept = backups(scratch.path());
  ASSERT_EQ(kept.size(), 11u);  // ten stamped ones and the folder that is not one
  EXPECT_EQ(kept.back(), "keep-me");
  // Twelve old stamps and the new one make thirteen, so the three lowest go: 20250100-000010,
  // 20250100-000020 and 20250101-000011. The next one is the oldest left.
  EXPECT_EQ(kept[0], "20250101-000021");
  // Letters sort after digits, so keep-me is last at 10 and the new backup is at 9; it holds the
  // name before the change. The explicit length 4 keeps the NUL, which tells Ann from Anne.
  EXPECT_EQ(read_file(scratch.file("club-backup/" + kept[9] + "/members.dta")).substr(24, 4), std::string("Ann\0", 4));
}

// Member lists as spreadsheets write them.
TEST(ClubMerge, ListsAsSpreadsheetsWriteThem) {
  // Each case imports one list into a new folder. In the literals a hex escape takes in every hex
  // digit after it, so strings are split, as in "\xb1" "ez", to keep the e a letter of its own.
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> options;
    int code;
    // Positions are line and character, counted from 1: in the row `1,Ab` followed by byte 0x81
    // the bad byte is the fifth, hence 2:5. The line that ends each refusal is left out here and
    // added in the loop.
    std::string err;                    // stderr with "club: LIST" standing for the list's name
    // Empty where the import is refused, since there is no file to read them from. Accents show
    // the conversion: ü is 0x81 whether the list had it in UTF-8 or in Windows-1252.
    std::vector<std::string> surnames;  // the records' surnames, CP437 bytes
  } cases[] = {
      {"semicolons and decimal commas",
       "Number;Surname;First Name;Class;Sex;Handicap;Index\r\n1001;M\xc3\xbcller;Hans;R;M;12;11,9\r\n", {}, 0, "",
       {"M\x81ller"}},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFnumber,surname,class,sex\r\n1,Nu\xc3\xb1" "ez,R,F\r\n", {}, 0, "",
       {"Nu\xa4" "ez"}},
      {"Windows-1252", "number,surname,class,sex\r\n1,M\xfcller,R,F\r\n2,Zo\xeb,R,F\r\n", {}, 0,
       "club: LIST: note: the list is not UTF-8; it is read as Windows-1252 (--input-encoding names another)\n",
       {"M\x81ller", "Zo\x89"}},
      {"one-word titles and words for class and sex",
       "MemberNumber,LastName,FirstName,Gender,Class,HCP,HandicapIndex\n1,Adams,Ann,Female,Regular,3,2.5\n"
       "2,Baker,Bob,Male,Junior,+1,+0.5\n3,Cole,Cy,man,regular,,\n4,Dunn,Di,Lady,J,,\n",
       {}, 0, "", {"Adams", "Baker", "Cole", "Dunn"}},
      {"empty rows and trailing empty cells", "number,surname,class,sex\n,,,\n1,Adams,R,F,,,\n\n2,Baker,R,M\n,,,,,,,,\n",
       {}, 0, "", {"Adams", "Baker"}},
      {"CR line ends", "number,surname,class,sex\r1,Adams,R,F\r2,Baker,R,M\r", {}, 0, "", {"Adams", "Baker"}},
      {"blank lines before the title row", "\r\n\r\nnumber;surname;class;sex\r\n1;Adams, Jr;R;F\r\n", {}, 0, "",
       {"Adams, Jr"}},
      {"tabs", "number\tsurname\tclass\tsex\n1\tAdams, Jr\tR\tF\n", {}, 0, "", {"Adams, Jr"}},
      {"semicolons read as commas", "number;surname;class;sex\n1;Adams;R;F\n", {"--separator", ","}, 1,
       "club: LIST:1:1: note: the column \"number;surname;class;sex\" is ignored\n"
       "club: LIST:1: no column for number in the header\n"
       "club: LIST:1: no column for surname in the header\n"
       "club: LIST:1: no column for class in the header\n"
       "club: LIST:1: no column for sex in the header\n"
       "club: LIST:1: the header was read as 1 column separated by commas; if the list is separated otherwise, name "
       "the separator with --separator\n",
       {}},
      {"a byte Windows-1252 leaves undefined", "number,surname,class,sex\n1,Ab\x81" "c\xe9,R,F\n", {}, 1,
       "club: LIST:2:5: byte 0x81 stands for no character in Windows-1252\n", {}},
      {"a column that could be the first name", "number,surname,First,class,sex\n1,Adams,Ann,R,F\n", {}, 1,
       "club: LIST:1:16: the column \"First\" could be the first name, but its title does not say: title it \"first "
       "name\", or give it a title of its own (\"note\", say) to have it ignored\n",
       {}},
      {"handicaps that are no numbers", header + "1,Adams,Ann,R,F,+-+,1e308\n", {}, 1,
       "club: LIST:2: handicap \"+-+\" is not a number\nclub: LIST:2: index \"1e308\" is not a number\n", {}},
      {"a long field is cut in the message", header + "1," + std::string(60000, 'x') + ",Ann,R,F,1,1\n", {}, 1,
       "club: LIST:2: surname \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is 60000 characters long; at most 15 "
       "fit\n",
       {}},
      {"a surname that runs into the first name", header + "1,Fitzwilliamson,Ann,R,F,1,1\n", {}, 0,
       "club: LIST:2: note: the surname \"Fitzwilliamson\" is 14 characters long: on the roster it runs into the first "
       "name\n",
       {"Fitzwilliamson"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    write_file(scratch.file("list.csv"), c.csv);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(scratch.file("list.csv"));
    args.push_back(scratch.file("club"));
    ChildResult r = run_club(args);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    std::string expected = c.err;
    // The 10 is the length of "club: LIST". The path put in does not contain that text, so each
    // pass leaves one fewer and the loop ends.
    for (std::size_t at; (at = expected.find("club: LIST")) != std::string::npos;)
      expected.replace(at, 10, "club: " + scratch.file("list.csv"));
    if (c.code) expected += "club: nothing was written; mend the rows above and import again\n";
    EXPECT_EQ(r.err, expected);
    if (c.code) continue;
    std::string data = read_file(scratch.file("club/members.dta"));
    std::vector<std::string> surnames;
    for (std::size_t at = 0; at < data.size(); at += record_size) surnames.push_back(text_at(data, at + 8));
    EXPECT_EQ(surnames, c.surnames);
  }
}

TEST(ClubMerge, NamesAreStoredInTheCodePageAndListedUnderTheirBaseLetter) {
  const std::string list = header +
                           "1,Zo\xc3\xab,Ann,R,F,,\n"             // Zoë
                           "2,\xc3\x93 Briain,Sean,R,M,,\n"        // Ó Briain
                           "3,Nu\xc3\xb1" "ez,Ana,R,F,,\n"         // Nuñez
                           "4,M\xc3\xbcller,Hans,R,M,,\n"          // Müller
                           "5,Smith,Al,R,M,,\n";
  // The first two cases name code page 850 by option and by environment, and there Ó is byte 0xE0.
  // In the last, the option's 437 must win over the environment's 850: --translit replaces only
  // letters the page lacks, so "O Briain" shows that 437 was in use.
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::string o_briain;  // the surname's bytes on disk
  } cases[] = {
      {{"--codepage", "850"}, {}, "\xe0 Briain"},
      {{}, {"HOLV_CODEPAGE=850"}, "\xe0 Briain"},
      {{"--translit"}, {}, "O Briain"},
      {{"--translit", "--codepage=437"}, {"HOLV_CODEPAGE=850"}, "O Briain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o_briain + " " + (c.env.empty() ? "" : c.env[0]));
    ScratchDir scratch;
    write_file(scratch.file("list.csv"), list);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(scratch.file("list.csv"));
    args.push_back(scratch.path());
    ChildResult r = run_club(args, c.env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string data = read_file(scratch.file("members.dta"));
    EXPECT_EQ(text_at(data, 8), "Zo\x89");                       // ë: 0x89 in both code pages
    EXPECT_EQ(text_at(data, record_size + 8), c.o_briain);
    EXPECT_EQ(text_at(data, 2 * record_size + 8), "Nu\xa4" "ez");  // ñ
    EXPECT_EQ(text_at(data, 3 * record_size + 8), "M\x81ller");    // ü
    // The keys are the same in every case, whatever byte the surname has on disk: Ó is folded to
    // O, so O BRIAIN sorts between NUNEZ and SMITH.
    EXPECT_EQ(entries(scratch.file("name.inx"), 1),
              (std::vector<std::string>{"MULLER HANS@3714", "NUNEZ ANA@2476", "O BRIAIN SEAN@1238", "SMITH AL@4952",
                                        "ZOE ANN@0"}));
    std::string lines = roster_lines(scratch.path());
    const std::string heading = "\n\rListing of All Golfers\n\n\r";
    ASSERT_EQ(lines.substr(0, heading.size()), heading);
    std::vector<std::string> first_letters;
    // Takes the first byte of each line and steps past the next "\n\r". The loop relies on the
    // output ending with that pair, so that the last step lands exactly on lines.size().
    for (std::size_t at = heading.size(); at < lines.size(); at = lines.find("\n\r", at) + 2)
      first_letters.push_back(lines.substr(at, 1));
    // The roster follows the index, not the stored bytes: 0xE0 stands between N and S although it
    // is greater than the byte for Z.
    EXPECT_EQ(first_letters, (std::vector<std::string>{"M", "N", c.o_briain.substr(0, 1), "S", "Z"}));
  }
  // Ó has no place in code page 437.
  ScratchDir scratch;
  write_file(scratch.file("list.csv"), list);
  ChildResult r = run_club({"import", scratch.file("list.csv"), scratch.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + scratch.file("list.csv") +
                       ":3:3: \"\xc3\x93\" (U+00D3) in surname \"\xc3\x93 Briain\" has no place in code page 437; "
                       "--translit writes it as \"O\"\n"
                       "club: nothing was written; mend the rows above and import again\n");
  EXPECT_FALSE(fs::exists(scratch.file("members.dta")));
}

}  // namespace
