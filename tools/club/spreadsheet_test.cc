// club import and export against member lists as spreadsheets write them
// back: each case holds the bytes a spreadsheet was seen to write (default
// column types: numbers as numbers, texts quoted).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/club/club_test_util.h"

namespace {

using namespace club_testing;

// One member's record in members.dta, in bytes. The record of the nth row of a fresh list starts
// at n * 1238, counting from 0, and that offset is the address the name index holds for it. The
// surname starts at byte 8 of a record and ends at a zero byte, which is how the tests below read
// it.
constexpr std::size_t record_size = 1238;

// Every "LIST" and "DIR" in a message as the case's own paths.
std::string with_paths(std::string text, const std::string& list, const std::string& dir) {
  // The words are replaced in turn, LIST first, so the list's path must not itself hold "DIR". The
  // first pair spells out its type because the loop deduces the element type from it; the braces
  // of the second alone would give none.
  for (auto [word, path] : {std::pair{std::string("LIST"), list}, {std::string("DIR"), dir}})
    for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += path.size())
      text.replace(at, word.size(), path);
  return text;
}

// A list read back into the club that an earlier list made.
TEST(ClubSpreadsheet, AListSavedBackByASpreadsheetChangesOnlyWhatItChanges) {
  // Expected standard output of an import that changes nothing. It names the directory by its
  // placeholder, so it must go through with_paths before it is compared.
  const std::string nothing = "club: DIR: 0 added, 0 changed, 0 removed: the files are as they were\n";
  // Closes standard error when rows are refused. It refers to "the rows above", so the cases
  // append it after the messages about their rows.
  const std::string refused = "club: nothing was written; mend the rows above and import again\n";
  // A case runs two imports: `stored` makes the club, then `back` is read into it. `code`, `out`
  // and `err` describe the second import alone; the first must succeed. A refused case also sets
  // `same`, since a refusal must leave the files untouched, and its `out` is empty because the
  // messages go to standard error.
  struct Case {
    const char* name;
    std::string stored;  // the list the club was made from
    std::string back;    // the list as the spreadsheet saved it
    int code;
    std::string out;  // the lines before the summary; or, with `same`, the whole
    std::string err;
    bool same;  // the files stay as they were
  } cases[] = {
      // 1. Leading zeros.
      {"a number without its leading zeros is the member's", header + "0042,M\xc3\xbcller,Hans,R,M,12,11.9\n",
       "number,surname,first name,class,sex,handicap,index\n42,\"M\xc3\xbcller\",\"Hans\",\"R\",\"M\",12,11.9\n", 0,
       nothing,
       "club: LIST:2: note: number \"42\" is taken for 0042 M\xc3\xbcller Hans, whose number keeps its leading "
       "zeros\n",
       true},
      {"and its stored form stays when a text changes", header + "0042,Muller,Hans,R,M,12,11.9\n",
       header + "42,Muller,Hansi,R,M,12,11.9\n", 0, "change 0042 Muller Hans: first name \"Hans\" to \"Hansi\"\n",
       "club: LIST:2: note: number \"42\" is taken for 0042 Muller Hans, whose number keeps its leading zeros\n",
       false},
      {"one value for several members is refused", header + "0042,Muller,Hans,R,M,1,1\n042,Muller,Anna,R,F,1,1\n",
       header + "42,Muller,Hans,R,M,2,2\n", 1, "",
       "club: LIST:2: number \"42\" could be 0042 Muller Hans or 042 Muller Anna: write the number as the club keeps "
       "it\n" + refused,
       true},
      {"a member listed with and without the zeros is refused", header + "0042,Muller,Hans,R,M,1,1\n",
       header + "0042,Muller,Hans,R,M,1,1\n42,Muller,Hans,R,M,2,2\n", 1, "",
       "club: LIST:3: note: number \"42\" is taken for 0042 Muller Hans, whose number keeps its leading zeros\n"
       "club: LIST:3: number \"42\" and the one on line 2 both stand for 0042 Muller Hans\n" + refused,
       true},
      {"a number the club holds as it is written matches it alone",
       header + "0042,Muller,Hans,R,M,1,1\n42,Muller,Anna,R,F,1,1\n", header + "42,Muller,Anna,R,F,1,1\n", 0, nothing,
       "", true},
      {"a new number is a new member", header + "0042,Muller,Hans,R,M,1,1\n", header + "43,Muller,Hans,R,M,1,1\n", 0,
       "add 43 Muller Hans\n", "", false},
      // 2. Numbers compared as numbers.
      {"an index or handicap of the same value keeps its text",
       header + "1524,Wetherby,Struan,R,M,05,21.0\n1525,Wetherby,Ann,R,F,-0,4.50\n",
       "\"number\",\"surname\",\"first name\",\"class\",\"sex\",\"handicap\",\"index\"\n"
       "1524,\"Wetherby\",\"Struan\",\"R\",\"M\",5,21\n1525,\"Wetherby\",\"Ann\",\"R\",\"F\",0,4.5\n",
       0, nothing, "", true},
      {"a value that differs is changed", header + "1524,Wetherby,Struan,R,M,5,21.0\n",
       header + "1524,Wetherby,Struan,R,M,5,21.1\n", 0, "change 1524 Wetherby Struan: index \"21.0\" to \"21.1\"\n", "",
       false},
      // 3. Plus handicaps.
      {"a plus handicap that lost its sign", header + "1001,Adams,Ann,R,F,+2,+1.5\n",
       header + "1001,Adams,Ann,R,F,2,-1.5\n", 0, "change 1001 Adams Ann: handicap \"-2\" to \"2\"\n",
       "club: LIST:2: note: 1001 Adams Ann: the plus handicap \"-2\" becomes \"2\": a spreadsheet may have dropped the "
       "plus sign (write it -2)\n",
       false},
      {"a plus index that lost its sign, as a number", header + "1001,Adams,Ann,R,F,-2,-1.50\n",
       header + "1001,Adams,Ann,R,F,-2,1.5\n", 0, "change 1001 Adams Ann: index \"-1.50\" to \"1.5\"\n",
       "club: LIST:2: note: 1001 Adams Ann: the plus index \"-1.50\" becomes \"1.5\": a spreadsheet may have dropped "
       "the plus sign (write it -1.50)\n",
       false},
      // 6. Texts an export guarded against formulas.
      {"a guarded text is read without its apostrophe", header + "1004,=cmd|'/C'!A0,@SUM(A1),R,M,1,1\n",
       header + "1004,'=cmd|'/C'!A0,'@SUM(A1),R,M,1,1\n", 0, nothing, "", true},
      // 9. The export's byte-order mark, read as Windows-1252 and saved back in UTF-8.
      {"a byte-order mark in the first title, quoted", header + "1001,Adams,Ann,R,F,1,1\n",
       "\"\xc3\xaf\xc2\xbb\xc2\xbfnumber\",\"surname\",\"first name\",\"class\",\"sex\",\"handicap\",\"index\"\n"
       "1001,\"Adams\",\"Ann\",\"R\",\"F\",1,1\n",
       0, nothing, "", true},
      {"a byte-order mark in the first title, bare", header + "1001,Adams,Ann,R,F,1,1\n",
       "\xc3\xaf\xc2\xbb\xc2\xbf" + header + "1001,Adams,Ann,R,F,1,1\n", 0, nothing, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that the first import creates the club and no member of an
    // earlier case is left to be matched or removed.
    ScratchDir scratch;
    std::string dir = scratch.file("club"), list = scratch.file("back.csv");
    write_file(scratch.file("stored.csv"), c.stored);
    ChildResult r = run_club({"import", scratch.file("stored.csv"), dir});
    // Without the club the rest of the case means nothing. A failure here leaves the whole test,
    // so the cases after it do not run either.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both pictures of the club are taken after the import that made it and before the one under
    // test; taken later they would compare the result with itself.
    Files before = files_of(dir);
    std::string listed = roster(dir);
    write_file(list, c.back);
    r = run_club({"import", list, dir});
    EXPECT_EQ(r.exit_code, c.code);
    // Standard error is compared whole, so a case with an empty `err` also proves that no note was
    // printed, as when 05 comes back as 5.
    EXPECT_EQ(r.err, with_paths(c.err, list, dir));
    if (c.same) {
      EXPECT_EQ(r.out, with_paths(c.out, list, dir));
      EXPECT_TRUE(files_of(dir) == before);
      EXPECT_EQ(roster(dir), listed);
    } else {
      // Compares the beginning alone, because the summary line with its counts follows the change
      // lines. Output shorter than expected fails the comparison, since substr cuts at the end of
      // the string and does not throw here.
      EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
      // Shows that something was written; which field changed is proved by the change line
      // compared above.
      EXPECT_FALSE(files_of(dir) == before);
    }
  }
}

// Lists in the forms a spreadsheet saves, each made into a club as the
// same list in UTF-8 makes it.
TEST(ClubSpreadsheet, EveryFormASpreadsheetSavesImportsAsTheListItHolds) {
  // The literal is split after \xb1 because a hex escape takes as many hex digits as follow, and
  // the "e" of "ez" is one.
  const std::string utf8 = header + "1001,M\xc3\xbcller,Hans,R,M,-2,21.5\n1002,Nu\xc3\xb1" "ez,Ana,J,F,5,4.4\n";
  // The list's text in UTF-16, as LibreOffice's "Unicode" and Excel's
  // "Unicode Text" write it: tabs, quoted texts.
  const std::u16string tabbed =
      u"\"number\"\t\"surname\"\t\"first name\"\t\"class\"\t\"sex\"\t\"handicap\"\t\"index\"\r\n"
      u"1001\t\"M\u00fcller\"\t\"Hans\"\tR\tM\t-2\t21.5\r\n"
      u"1002\t\"Nu\u00f1ez\"\tAna\tJ\tF\t5\t4.4\r\n";
  // Turns `tabbed` into bytes in either byte order. The letter U+00FC becomes FC 00 when
  // little-endian and 00 FC when big-endian. The test's source text stays the same, so the cases
  // differ in their encoding and not in their content.
  auto utf16 = [&](bool big, bool mark) {
    std::string bytes;
    auto put = [&](char16_t u) {
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      // The braces build a string of exactly two characters, so the zero half of an ASCII letter
      // is kept; a C string would end at it.
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    // The mark goes through the same function as the text, so its bytes come out in the order it
    // announces: FF FE or FE FF.
    if (mark) put(0xFEFF);
    for (char16_t u : tabbed) put(u);
    return bytes;
  };
  // The length is given because the literal holds zero bytes: without it the string would stop
  // after five characters, at the first of them.
  const std::string zip = std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml";
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    int code;
    std::string err;  // "LIST": the list's path
  } cases[] = {
      // 4. UTF-16.
      {"UTF-16, little-endian, with a byte-order mark", utf16(false, true), {}, 0, ""},
      {"UTF-16, big-endian, with a byte-order mark", utf16(true, true), {}, 0, ""},
      {"UTF-16 without a byte-order mark", utf16(false, false), {}, 0, ""},
      {"UTF-16 named", utf16(false, false), {"--input-encoding", "utf-16"}, 0, ""},
      {"UTF-16 cut in half a character", utf16(false, true).substr(0, 101), {}, 1,
       "club: LIST:1:50: the list ends in half a UTF-16 character\n"},
      {"UTF-16 with half a surrogate pair", utf16(false, true) + std::string("\x00\xD8" "1\x00", 4), {}, 1,
       "club: LIST:4:1: bytes 0x00 0xD8 are half a UTF-16 character\n"},
      // 5. A spreadsheet file given as the list.
      {".xlsx and .ods: a ZIP archive", zip, {}, 1,
       "club: LIST is a spreadsheet file, not CSV: save it as CSV (UTF-8)\n"},
      {".xls: an OLE compound file", ole, {}, 1, "club: LIST is a spreadsheet file, not CSV: save it as CSV (UTF-8)\n"},
      // 6. Texts an export guarded against formulas.
      {"an apostrophe before a formula is the export's", header + "1001,'=HYPERLINK(1),Hans,R,M,-2,21.5\n", {}, 0,
       ""},
  };
  ScratchDir scratch;
  write_file(scratch.file("utf8.csv"), utf8);
  ASSERT_EQ(run_club({"import", scratch.file("utf8.csv"), scratch.file("utf8")}).exit_code, 0);
  // The files made from the UTF-8 list are the yardstick: a letter decoded wrongly in another form
  // would show as a differing byte.
  Files expected = files_of(scratch.file("utf8"));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one scratch directory, so the number keeps their lists and clubs apart. It
    // is raised while `list` is made and then read for `dir`, so list1.csv goes with club1. A club
    // directory used twice would turn the second import into an update.
    std::string list = scratch.file("list" + std::to_string(++n) + ".csv"), dir = scratch.file("club" + std::to_string(n));
    write_file(list, c.bytes);
    std::vector<std::string> args{"import"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {list, dir});
    ChildResult r = run_club(args);
    EXPECT_EQ(r.exit_code, c.code);
    std::string err = with_paths(c.err, list, dir);
    // A spreadsheet file is refused as a whole, with no row to mend, so its message stands alone.
    // The other failures name a place in the list and are followed by the closing line.
    if (c.code && c.err.find("spreadsheet file") == std::string::npos)
      err += "club: nothing was written; mend the rows above and import again\n";
    EXPECT_EQ(r.err, err);
    if (c.code) {
      // A refused list must not leave even an empty club directory behind.
      EXPECT_FALSE(fs::exists(dir));
    } else if (c.bytes.find("HYPERLINK") == std::string::npos) {
      EXPECT_TRUE(files_of(dir) == expected);
    } else {
      // This list has one member with another surname, so its files cannot match the yardstick.
      // The surname is read from the first record instead, and must have lost the apostrophe.
      EXPECT_EQ(std::string(read_file(dir + "/members.dta").c_str() + 8), "=HYPERLINK(1)");
    }
  }
}

// 6. An export writes texts a spreadsheet would read as formulas behind an
// apostrophe, and import takes them back as they were.
TEST(ClubSpreadsheet, TextsThatLookLikeFormulasAreExportedBehindAnApostrophe) {
  ScratchDir scratch;
  write_file(scratch.file("list.csv"), header +
                                           "1,=cmd|'/C'!A0,@SUM(A1),R,M,-2,-1.5\n"
                                           "2,-Smith,+Al,R,M,5,4\n"
                                           "3,''=x,'t,R,F,5,4\n"  // the member's own apostrophe before "=x"
                                           "4,'t Hooft,O'Neil,R,F,5,4\n");
  ChildResult r = run_club({"import", scratch.file("list.csv"), scratch.file("club")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string data = read_file(scratch.file("club/members.dta"));
  std::vector<std::string> surnames;
  // Steps from record to record; the pointer is taken as a C string, so each surname ends at its
  // zero byte and the padding is left out.
  for (std::size_t at = 0; at < data.size(); at += record_size) surnames.push_back(data.c_str() + at + 8);
  // Records lie in the order of the list. One apostrophe is taken off where a formula sign
  // follows, also behind a second apostrophe: ''=x is stored as '=x. The one in 't Hooft guards
  // nothing and stays.
  EXPECT_EQ(surnames, (std::vector<std::string>{"=cmd|'/C'!A0", "-Smith", "'=x", "'t Hooft"}));
  r = run_club({"export", scratch.file("club")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Rows come in the order of the stored names, not of the guarded texts: 't Hooft stands before
  // -Smith, though '-Smith would sort before it. The stored '=x gets its second apostrophe back,
  // so that the next import takes off the right one.
  EXPECT_EQ(r.out, "number,surname,first name,class,sex,handicap,index\r\n"
                   "3,''=x,'t,R,F,5,4\r\n"
                   "4,'t Hooft,O'Neil,R,F,5,4\r\n"
                   "2,'-Smith,'+Al,R,M,5,4\r\n"
                   "1,'=cmd|'/C'!A0,'@SUM(A1),R,M,-2,-1.5\r\n");
  write_file(scratch.file("export.csv"), r.out);
  r = run_club({"import", scratch.file("export.csv"), scratch.file("again")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the sizes are compared: the new club's records follow the order of the export, which is
  // not that of the first list, so the bytes differ.
  EXPECT_EQ(read_file(scratch.file("again/members.dta")).size(), data.size());
  Files before = files_of(scratch.file("club"));
  // Read into the club it came from, the export must match its members whatever the order of the
  // rows, and no guarding apostrophe may count as a change.
  r = run_club({"import", scratch.file("export.csv"), scratch.file("club")});
  EXPECT_EQ(r.out, "club: " + scratch.file("club") + ": 0 added, 0 changed, 0 removed: the files are as they were\n");
  EXPECT_TRUE(files_of(scratch.file("club")) == before);
}

// 7. A club of code page 850 run without it: the keys are told sound
// under that page, and no rekey is advised.
TEST(ClubSpreadsheet, KeysOfTheOtherCodePageAreToldWithTheSettingToGive) {
  ScratchDir scratch;
  std::string dir = scratch.file("club");
  // Code page 850 stores the accented O as byte E0, which code page 437 reads as a Greek alpha.
  // The name's key was made as "O BRIAIN SEAN", but the rule under 437 gives one that begins with
  // alpha. Smith is plain ASCII and has the same key under both, hence "1 of 2 keys".
  write_file(scratch.file("a.csv"), header + "1,\xc3\x93 Briain,Sean,R,M,,\n2,Smith,Al,R,M,,\n");
  ASSERT_EQ(run_club({"import", "--codepage", "850", scratch.file("a.csv"), dir}).exit_code, 0);
  Files before = files_of(dir);
  // Shared by the commands below: check prints it bare on standard output, while import and set
  // print it behind "club: " on standard error.
  const std::string line = dir + "/name.inx: 1 of 2 keys do not follow club's rule under code page 437, but all "
                                 "follow it under code page 850: the club's PCs use code page 850; set "
                                 "HOLV_CODEPAGE=850 or give --codepage 850 (first: \"O BRIAIN SEAN\" for the record at "
                                 "0, where club's rule gives \"\xce\xb1 BRIAIN SEAN\")";
  ChildResult r = run_club({"check", dir});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, line + "\n");
  write_file(scratch.file("b.csv"), header + "2,Smith,Alan,R,M,,\n");
  // Both commands try the same change, Al to Alan, and must stop before writing, or the changed
  // club would be indexed under the wrong page.
  for (std::string command : {"import", "set"}) {
    SCOPED_TRACE(command);
    r = command == "import" ? run_club({"import", scratch.file("b.csv"), dir})
                            : run_club({"set", dir, "2", "first name=Alan"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "club: " + line + "\nclub: " + dir + ": the files were left as they are; run club again with "
                                                           "--codepage 850\n");
    EXPECT_TRUE(files_of(dir) == before);
  }
  // With another problem beside it, the advice still names the code page and never a rekey.
  write_file(dir + "/members.dta", before.bytes[0] + "x");
  // The byte added to members.dta makes 2 * 1238 + 1 = 2477, so the size no longer divides into
  // records. Both problems must be reported, and the commands advised must carry the code page.
  r = run_club({"import", scratch.file("b.csv"), dir});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + dir + "/members.dta: 2477 bytes are not a whole number of 1238-byte records (1 bytes "
                   "over)\nclub: " + line + "\nclub: " + dir + ": the files were left as they are; `club check "
                   "--codepage 850` lists what is wrong, `club reindex --codepage 850` rebuilds the indexes\n");
  // Takes the extra byte away again, since the steps below need a club whose one problem is the
  // code page.
  write_file(dir + "/members.dta", before.bytes[0]);
  // An export under the wrong code page, which would write other letters, is refused.
  r = run_club({"export", dir, scratch.file("out.csv")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + dir + "/name.inx: the keys follow club's rule under code page 850, not 437: give "
                   "--codepage 850; nothing was exported\n");
  EXPECT_FALSE(fs::exists(scratch.file("out.csv")));
  r = run_club({"export", "--codepage", "850", dir});
  EXPECT_EQ(r.exit_code, 0);
  // The shared header ends in a bare newline, while an export ends its lines in CR LF, so the
  // newline is cut off before the right ending is added.
  EXPECT_EQ(r.out, header.substr(0, header.size() - 1) + "\r\n1,\xc3\x93 Briain,Sean,R,M,,\r\n2,Smith,Al,R,M,,\r\n");
  // A rekey under the wrong code page is refused, one under the right one changes no key.
  r = run_club({"reindex", "--rekey", dir});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "club: " + dir + "/name.inx: the keys follow club's rule under code page 850, not 437: give "
                   "--codepage 850; nothing was changed\n");
  EXPECT_TRUE(files_of(dir) == before);
  ASSERT_EQ(run_club({"reindex", "--rekey", "--codepage", "850", dir}).exit_code, 0);
  EXPECT_EQ(files_of(dir).bytes[2], before.bytes[2]);
  // The setting in the environment does the work of the option: the same check without either
  // ended with 1 above.
  EXPECT_EQ(run_club({"check", dir}, {"HOLV_CODEPAGE=850"}).exit_code, 0);
  r = run_club({"import", "--codepage", "850", scratch.file("b.csv"), dir});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// 8. Equal names keep the order of the list through a fresh import, and
// so through every export and fresh import after it.
TEST(ClubSpreadsheet, EqualNamesAreListedInTheOrderOfTheList) {
  for (int equal : {2, 3, 150}) {  // 150: over several nodes
    SCOPED_TRACE(equal);
    ScratchDir scratch;
    std::string list = header;
    std::vector<std::string> want;
    for (int i = 0; i < equal; ++i) {
      // Numbers fall as the list goes on, 2000, 1993, 1986, so an index that ordered equal names
      // by number would give the reverse of the order wanted. With 150 rows the lowest is 957, and
      // the other members start at 3000, so no number occurs twice.
      int number = 2000 - i * 7;  // not in number order
      list += std::to_string(number) + ",Atherton,Ewan,R,M,," + std::to_string(i) + "\n";
      // A member with another name follows each Atherton, so the equal names are not neighbours in
      // members.dta. Atherton number i is record 2 * i, and the one for i = 1 lies at 2 * 1238 =
      // 2476.
      list += std::to_string(3000 + i) + ",Ather" + std::string(1, static_cast<char>('a' + i % 26)) + ",Bo,R,M,,\n";
      want.push_back("ATHERTON EWAN@" + std::to_string(2 * i * record_size));
    }
    write_file(scratch.file("list.csv"), list);
    ASSERT_EQ(run_club({"import", scratch.file("list.csv"), scratch.file("club")}).exit_code, 0);
    std::vector<std::string> got;
    for (const std::string& e : entries(scratch.file("club/name.inx"), 1))
      if (e.starts_with("ATHERTON EWAN@")) got.push_back(e);
    EXPECT_EQ(got, want);
    // A reindex keeps that order, with the keys found or club's own.
    std::vector<std::string> imported = entries(scratch.file("club/name.inx"), 1);
    // The second reindex works on the result of the first, and both must give the entries found
    // after the import. In a failure, reindex[1] tells them apart: it is the directory for the
    // plain run and "--rekey" for the other.
    for (std::vector<std::string> reindex : {std::vector<std::string>{"reindex"}, {"reindex", "--rekey"}}) {
      reindex.push_back(scratch.file("club"));
      ASSERT_EQ(run_club(reindex).exit_code, 0);
      EXPECT_EQ(entries(scratch.file("club/name.inx"), 1), imported) << reindex[1];
    }
    for (const char* name : {"number.inx", "name.inx"}) {
      // The second letter picks the setting: number.inx is checked as an index without duplicate
      // keys, name.inx as one that may hold them.
      ChildResult inx = run_program({bin("inx"), "check", scratch.file(std::string("club/") + name), "--dups",
                                     name[1] == 'u' ? "0" : "1"});
      EXPECT_EQ(inx.exit_code, 0) << inx.out << inx.err;
    }

    ChildResult r = run_club({"export", scratch.file("club"), scratch.file("export.csv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(run_club({"import", scratch.file("export.csv"), scratch.file("again")}).exit_code, 0);
    r = run_club({"export", scratch.file("again"), scratch.file("export2.csv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The first export is already in name order, so a second trip through a fresh club must give
    // the same bytes; equal names that swapped places would show here.
    EXPECT_EQ(read_file(scratch.file("export2.csv")), read_file(scratch.file("export.csv")));
    EXPECT_EQ(roster(scratch.file("again")), roster(scratch.file("club")));
  }
  // Files whose equal names another program put newest first keep that order through a reindex.
  ScratchDir scratch;
  write_file(scratch.file("list.csv"), header + "1,Atherton,Ewan,R,M,,\n2,Atherton,Ewan,R,M,,\n");
  ASSERT_EQ(run_club({"import", scratch.file("list.csv"), scratch.path()}).exit_code, 0);
  // Replaces the index the import made with a single node in which the second record, at 1238,
  // stands before the first.
  index_testing::write_tree(scratch.file("name.inx"),
                            index_testing::TreeNode{{{"ATHERTON EWAN", 1238}, {"ATHERTON EWAN", 0}}, {}});
  const std::vector<std::string> newest_first{"ATHERTON EWAN@1238", "ATHERTON EWAN@0"};
  // Makes sure that the tree made by hand reads back newest first; otherwise the check after the
  // reindex could pass or fail for the wrong reason.
  ASSERT_EQ(entries(scratch.file("name.inx"), 1), newest_first);
  // The order can come from the old index alone: a rebuild that just took the records as they lie
  // in members.dta would put address 0 first.
  ASSERT_EQ(run_club({"reindex", scratch.path()}).exit_code, 0);
  EXPECT_EQ(entries(scratch.file("name.inx"), 1), newest_first);
}

}  // namespace
