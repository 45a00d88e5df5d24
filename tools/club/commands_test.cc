// club export, add, set, remove, check and reindex.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/index.h"
#include "testing/index_tree.h"
#include "tools/club/club_test_util.h"

namespace {

using namespace club_testing;

// Addresses in these tests are multiples of this size: the first member is at 0, the second at
// 1238 and the fifth, Smith, at 4952.
constexpr std::size_t record_size = 1238;

// The rows hold what a round trip could lose: letters outside ASCII, a comma and quotes inside a
// field, a leading space, plus handicaps and empty ones. The literal is split after \xb1 because
// the following "e" would otherwise be read as part of the hex escape.
const std::string members = header +
                            "1001,M\xc3\xbcller,Hans,R,M,12,11.9\n"
                            "1002,Nu\xc3\xb1" "ez,Ana,J,F,+2,+1.5\n"
                            "1003,Zo\xc3\xab,\"Ann, Jo\",R,F,,\n"
                            "1004,\" Quoted\",\"Say \"\"Hi\"\"\",R,M,30,29\n"
                            "1005,Smith,John,R,M,5,4.5\n";

// Asks two programs: club check compares the three files with one another, and inx check tests the
// structure of each index by itself. Numbers are checked as unique keys and names as keys that may
// repeat. The checks do not stop at the first failure, so one run shows them all.
void expect_sound(const std::string& dir) {
  ChildResult check = run_club({"check", dir});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  for (auto [name, dups] : {std::pair{"number.inx", "0"}, {"name.inx", "1"}}) {
    ChildResult inx = run_program({bin("inx"), "check", dir + "/" + name, "--dups", dups});
    EXPECT_EQ(inx.exit_code, 0) << name << ": " << inx.out << inx.err;
  }
}

// A club made by import, then changed one member at a time, with bytes of
// other programs in every record.
void make_club(const ScratchDir& scratch, const std::vector<std::string>& options = {}) {
  // A failed ASSERT in this helper leaves only the helper, and the calling test goes on; the
  // failure is still recorded.
  write_file(scratch.file("members.csv"), members);
  std::vector<std::string> args{"import"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(scratch.file("members.csv"));
  args.push_back(scratch.path());
  ASSERT_EQ(run_club(args).exit_code, 0);
  std::string data = read_file(scratch.file("members.dta"));
  // Fills bytes 42 to 87, between the sex and the handicap, which import leaves zero. The values
  // lie between 0x40 and 0x7B and shift by one from record to record: byte 42 is 0x6A in the first
  // record and 0x6B in the second. A command that clears these bytes or mixes up records is thus
  // noticed.
  for (std::size_t r = 0; r < data.size(); r += record_size)
    for (std::size_t i = 42; i < 88; ++i) data[r + i] = static_cast<char>(0x40 + (i + r / record_size) % 60);
  write_file(scratch.file("members.dta"), data);
}

// Exports an edited club, imports the result over it and expects the same bytes in all three
// files.
TEST(ClubExport, ExportThenImportChangesNoByte) {
  for (std::vector<std::string> options :
       {std::vector<std::string>{}, {"--codepage", "850"}, {"--separator", ";"}, {"--separator", "tab"}}) {
    SCOPED_TRACE(options.empty() ? "defaults" : options[0] + " " + options[1]);
    ScratchDir scratch;
    std::vector<std::string> page;
    // The code page concerns every command that converts texts, so it is passed to the import, the
    // change and the export alike. The separator concerns only the CSV file, so the club is made
    // and changed without it.
    if (options.size() == 2 && options[0] == "--codepage") page = options;
    make_club(scratch, page);
    // Removal takes the member out of the indexes but leaves the record in members.dta. The export
    // must therefore give 4 members although the file holds 5 records.
    ASSERT_EQ(run_club({"remove", scratch.path(), "1005"}).exit_code, 0);
    std::vector<std::string> set{"set", scratch.path(), "1001", "first name=H\xc3\xa4nschen"};
    set.insert(set.end(), page.begin(), page.end());
    ASSERT_EQ(run_club(set).exit_code, 0);
    // A class that another program wrote and that import would refuse.
    std::string data = read_file(scratch.file("members.dta"));
    // This is the class byte of the fourth record, number 1004, at 3 * 1238 + 38 = 3752. It is
    // written directly because the club commands refuse such a value.
    data[3 * record_size + 38] = 'X';
    write_file(scratch.file("members.dta"), data);

    std::vector<std::string> args{"export"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(scratch.path());
    args.push_back(scratch.file("out.csv"));
    ChildResult r = run_club(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "club: 4 members exported to " + scratch.file("out.csv") + "\n");
    // The export succeeds all the same and only warns. The address 3714 is the start of the
    // record, 3 * 1238, not the place of the bad byte.
    EXPECT_EQ(r.err, "club: note: the member at 3714 (1004 Quoted Say \"Hi\") would not import as the record holds "
                     "it: class must be R (regular) or J (junior), not \"X\"\n");
    std::string csv = read_file(scratch.file("out.csv"));
    char sep = options.size() == 2 && options[0] == "--separator" ? (options[1] == ";" ? ';' : '\t') : ',';
    std::string title = std::string("number") + sep + "surname" + sep + "first name" + sep + "class" + sep + "sex" + sep +
                        "handicap" + sep + "index\r\n";
    // The 3 extra bytes are the byte-order mark, which a list written to a file starts with. Its
    // lines end in CR LF.
    EXPECT_EQ(csv.substr(0, 3 + title.size()), "\xEF\xBB\xBF" + title);
    EXPECT_NE(csv.find(std::string("1001") + sep + "M\xc3\xbcller" + sep + "H\xc3\xa4nschen" + sep + "R" + sep + "M" +
                       sep + "12" + sep + "11.9\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\"Say \"\"Hi\"\"\""), std::string::npos) << csv;
    EXPECT_EQ(csv.find("Smith"), std::string::npos);  // removed: not in name.inx

    // Standard output: the same list without the byte-order mark.
    args.pop_back();
    r = run_club(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ("\xEF\xBB\xBF" + r.out, csv);

    // Back in: refused for the class, then the identity once it is mended.
    std::vector<std::string> back{"import"};
    // The import gets the same options as the export; with another separator or code page the list
    // would not read back as the same members.
    back.insert(back.end(), options.begin(), options.end());
    back.push_back(scratch.file("out.csv"));
    back.push_back(scratch.path());
    // The list still carries the class X here, so the import has to refuse it.
    EXPECT_EQ(run_club(back).exit_code, 1);
    data[3 * record_size + 38] = 'R';
    write_file(scratch.file("members.dta"), data);
    // Taken after the class is mended, so that the comparison at the end is with the state the
    // second import starts from.
    Files before = files_of(scratch.path());
    ASSERT_EQ(run_club(args).exit_code, 0);
    // The list now comes from standard output, so this import also reads one without a byte-order
    // mark.
    write_file(scratch.file("out.csv"), run_club(args).out);
    r = run_club(back);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "club: " + scratch.path() + ": 0 added, 0 changed, 0 removed: the files are as they were\n");
    // Covers more than the message can: the filler bytes in each record and the record of the
    // removed member 1005 must be unchanged too.
    EXPECT_TRUE(files_of(scratch.path()) == before);
  }
}

// Grows the club by 60 members, edits a few and checks that each edit touches just its own record
// and index entries.
TEST(ClubEdit, AddSetAndRemoveKeepTheFilesSound) {
  ScratchDir scratch;
  make_club(scratch);
  // Enough members to split the indexes' nodes, one at a time.
  for (int i = 0; i < 60; ++i) {
    // Since 7 and 60 have no common factor, i * 7 % 60 gives each surname number once but in
    // scattered order, so the names do not arrive sorted; i = 3 gives Surname21. The field titles
    // and values are varied on purpose: "Junior" and "Male" are spelled out, and "hcp" stands for
    // the handicap.
    ChildResult r = run_club({"add", scratch.path(), std::to_string(2000 + i), "Surname" + std::to_string(i * 7 % 60),
                              "FirstName=Given" + std::to_string(i), "class=" + std::string(i % 3 ? "R" : "Junior"),
                              "sex=" + std::string(i % 2 ? "F" : "Male"), "hcp=+" + std::to_string(i % 9)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  expect_sound(scratch.path());
  // Taken after all the additions, so that it differs from the later copy only by the changes that
  // follow.
  std::string before = read_file(scratch.file("members.dta"));

  // Number 2003 is the ninth record, after five imported members and 2000 to 2002, so its address
  // is 8 * 1238 = 9904. The comma in the index is accepted and stored as a point.
  ChildResult r = run_club({"set", scratch.path(), "2003", "surname=\xc3\x85ngstr\xc3\xb6m", "index=3,4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "change 2003 Surname21 Given3: surname \"Surname21\" to \"\xc3\x85ngstr\xc3\xb6m\", index \"\" to \"3.4\"");
  std::vector<std::string> renamed = entries(scratch.file("name.inx"), 1);
  // The key is folded and upper-cased, while the record keeps the accents. The address is still
  // 9904, since a change rewrites the record where it is.
  EXPECT_EQ(std::count(renamed.begin(), renamed.end(), "ANGSTROM GIVEN3@" + std::to_string(8 * record_size)), 1);
  // Renames the same member again, so the key made by the first change has to be found and
  // replaced as well.
  r = run_club({"set", scratch.path(), "2003", "surname=Olafsdottir"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Changes a key of number.inx, whereas the changes above concerned the name index.
  r = run_club({"set", scratch.path(), "2004", "number=2999"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_club({"remove", scratch.path(), "2005"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_sound(scratch.path());
  std::string after = read_file(scratch.file("members.dta"));
  // Neither a change nor a removal alters the length of members.dta. The test stops here on a
  // difference, because the loop below cuts both copies at the same offsets.
  ASSERT_EQ(after.size(), before.size());
  // Only the two changed records differ, and only in their texts.
  for (std::size_t at = 0; at < after.size(); at += record_size)
    if (at != 8 * record_size && at != 9 * record_size) {
      // The removed member 2005, at 12380, is not exempt: removal must leave its record bytes
      // alone.
      EXPECT_EQ(after.substr(at, record_size), before.substr(at, record_size)) << at;
    }
  std::vector<std::string> numbers = entries(scratch.file("number.inx"), 0);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "2999@" + std::to_string(9 * record_size)), 1);
  // The entry is gone although the record is still in the data file; the indexes decide who is a
  // member.
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "2005@" + std::to_string(10 * record_size)), 0);
  std::vector<std::string> names = entries(scratch.file("name.inx"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "OLAFSDOTTIR GIVEN3@" + std::to_string(8 * record_size)), 1);

  // Exit code 2 is for an argument that names no known field, and 1 for a request that the values
  // or the club's contents rule out.
  struct Refusal {
    std::vector<std::string> args;
    int code;
    std::string err;
  } refusals[] = {
      {{"add", scratch.path(), "1001", "Again", "class=R", "sex=F"}, 1,
       "club: the number \"1001\" is the member 1001 M\xc3\xbcller Hans; `club set` changes a member\n"},
      {{"add", scratch.path(), "3000", "Nosex", "class=R"}, 1, "club: sex is empty\n"},
      {{"add", scratch.path(), "3000", "Bad", "colour=red"}, 2,
       "club: \"colour=red\" is not FIELD=VALUE with a FIELD of number, surname, first name, class, sex, handicap or "
       "index\n"},
      {{"set", scratch.path(), "9999", "class=J"}, 1, "club: no member has the number \"9999\"\n"},
      {{"set", scratch.path(), "2006", "number=2999"}, 1, "club: the number \"2999\" is another member's\n"},
      {{"set", scratch.path(), "2006", "sex=X"}, 1, "club: sex: sex must be F (female, lady) or M (male, man), not \"X\"\n"},
      {{"set", scratch.path(), "2006", "surname=Ó"}, 1,
       "club: surname: \"\xc3\x93\" (U+00D3) in surname \"\xc3\x93\" has no place in code page 437; --translit writes "
       "it as \"O\"\n"},
      {{"remove", scratch.path(), "2005"}, 1, "club: no member has the number \"2005\"\n"},
  };
  Files kept = files_of(scratch.path());
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    r = run_club(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
  // Compared once after all the refusals, so a write by any one of them is caught here.
  EXPECT_TRUE(files_of(scratch.path()) == kept);
}

// Damage done to a sound club, and the line club check gives for it.
TEST(ClubCheck, EachDamageIsNamed) {
  using Damage = std::function<void(const ScratchDir&)>;
  // Opens one index through the library, applies a change and closes it again before the check
  // runs. The index stays well formed, and only its agreement with the other files is broken. An
  // ASSERT that fails inside the change leaves just that function, so the index is still closed.
  auto with_index = [](const ScratchDir& s, const char* name, int dups, const std::function<void(IndexFile&)>& change) {
    IndexFile ix{};
    index_open(s.file(name), ix, static_cast<std::int16_t>(dups));
    change(ix);
    index_close(ix);
  };
  // In the first case the file is cut to 5 * 1238 - 100 = 6090 bytes. Four whole records take
  // 4952, which leaves 1138 over, so the fifth record is incomplete and both entries that point at
  // it are reported.
  struct Case {
    const char* what;
    Damage damage;
    std::vector<std::string> lines;  // each the start of one line of the report, the directory left out
    bool all = true;                 // these are all the lines
  } cases[] = {
      {"members.dta cut short",
       [](const ScratchDir& s) { fs::resize_file(s.file("members.dta"), 5 * record_size - 100); },
       {"members.dta: 6090 bytes are not a whole number of 1238-byte records (1138 bytes over)",
        "number.inx: the entry \"1005\" points at 4952, which is not the start of a record in members.dta",
        "name.inx: the entry \"SMITH JOHN\" points at 4952, which is not the start of a record in members.dta"}},
      {"a member missing from name.inx",
       [&](const ScratchDir& s) {
         with_index(s, "name.inx", 1, [](IndexFile& ix) {
           // The key and address must both be those of the stored entry; the result 1 confirms
           // that it was found and deleted.
           KeyEntry e = index_testing::key("SMITH JOHN", 4952);
           ASSERT_EQ(index_delete(e, ix), 1);
         });
       },
       {"number.inx: the record at 4952 (\"1005\") is not in name.inx"}},
      {"an entry between two records",
       [&](const ScratchDir& s) {
         with_index(s, "number.inx", 0, [](IndexFile& ix) {
           // The address 1300 lies inside the file but 62 bytes into the second record, so a test
           // of the file's length alone would accept it.
           KeyEntry e = index_testing::key("1006", 1300);
           ASSERT_EQ(index_insert(e, ix), 1);
         });
       },
       {"number.inx: the entry \"1006\" points at 1300, which is not the start of a record in members.dta"}},
      {"one record reached twice",
       [&](const ScratchDir& s) {
         with_index(s, "name.inx", 1, [](IndexFile& ix) {
           // Adds a second entry for the first record under a key that does not fit its name. That
           // gives two lines: one for the record reached twice and one for the wrong key among now
           // 6.
           KeyEntry e = index_testing::key("ZZ", 0);
           ASSERT_EQ(index_insert(e, ix), 1);
         });
       },
       {"name.inx: the record at 0 is reached twice", "name.inx: 1 of 6 keys do not follow club's rule"}},
      {"two records with one number",
       [](const ScratchDir& s) {
         std::string data = read_file(s.file("members.dta"));
         // Turns the second record's number from 1002 into 1001, the same length, so nothing else
         // moves. The index still holds the key 1002 for it, hence the second line of the report.
         std::memcpy(data.data() + record_size, "1001", 4);
         write_file(s.file("members.dta"), data);
       },
       {"members.dta: the number \"1001\" is in the records at 0 and 1238", "number.inx: 1 of 5 keys do not follow club's rule"}},
      {"a damaged node",
       [](const ScratchDir& s) {
         std::string ix = read_file(s.file("name.inx"));
         std::memset(ix.data() + 4, 0x7f, 2);  // used, far past the node
         write_file(s.file("name.inx"), ix);
       },
       {"name.inx: "},
       false},
      {"no name index", [](const ScratchDir& s) { fs::remove(s.file("name.inx")); }, {"name.inx: not there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    make_club(scratch);
    // Shows that the club was sound before the damage, so the lines reported afterwards are due to
    // it alone.
    expect_sound(scratch.path());
    c.damage(scratch);
    ChildResult r = run_club({"check", scratch.path()});
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> got;
    // Splits the report at its line ends; text after the last one would be left out.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
      got.push_back(r.out.substr(at, end - at));
    // The number of lines is settled before they are compared, and the test stops if there are too
    // few, so the loop below stays inside the list.
    if (c.all) {
      ASSERT_EQ(got.size(), c.lines.size()) << r.out;
    } else {
      ASSERT_GE(got.size(), c.lines.size()) << r.out;
    }
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(got[i].rfind(shown(scratch.path() + "/") + c.lines[i], 0), 0u) << got[i];
  }
  // A directory with none of the three files is not a damaged club: the exit code is 2, and the
  // message goes to standard error.
  ScratchDir empty;
  ChildResult r = run_club({"check", empty.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "club: " + empty.path() + ": holds none of members.dta, number.inx and name.inx\n");
}

TEST(ClubReindex, ADeletedOrDamagedIndexIsRebuiltAndTheRosterListsAsBefore) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> damage;
    // The source that the message must name. With one index gone the members come from the other;
    // with both damaged they come from a salvage.
    std::string from;
  } cases[] = {
      {"name.inx deleted", [](const ScratchDir& s) { fs::remove(s.file("name.inx")); }, "number.inx"},
      {"number.inx deleted", [](const ScratchDir& s) { fs::remove(s.file("number.inx")); }, "name.inx"},
      {"both damaged",
       [](const ScratchDir& s) {
         for (const char* name : {"number.inx", "name.inx"}) {
           std::string ix = read_file(s.file(name));
           // Six bytes from offset 1024 are overwritten in both indexes, so neither can serve as
           // the source for the other.
           std::memset(ix.data() + 1024, 0x55, 6);  // the header's free list and height
           write_file(s.file(name), ix);
         }
       },
       "what a salvage of number.inx found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    make_club(scratch);
    // The listing before the damage is the measure: the rebuilt indexes must give the same members
    // in the same order.
    std::string listing = roster(scratch.path());
    c.damage(scratch);
    ChildResult r = run_club({"reindex", scratch.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compares the message only up to the semicolon; what follows it is left open.
    EXPECT_EQ(r.out.rfind("club: " + scratch.path() + ": both indexes rebuilt with 5 members from " + c.from + ";", 0), 0u)
        << r.out;
    EXPECT_EQ(roster(scratch.path()), listing);
    expect_sound(scratch.path());
  }

  // A removed member comes back only with --all-records, and is named.
  ScratchDir scratch;
  make_club(scratch);
  ASSERT_EQ(run_club({"remove", scratch.path(), "1002"}).exit_code, 0);
  std::string without = roster(scratch.path());
  // Rebuilding starts from the members the indexes reach and not from the records in the data
  // file, so a removed member stays removed.
  ASSERT_EQ(run_club({"reindex", scratch.path()}).exit_code, 0);
  EXPECT_EQ(roster(scratch.path()), without);
  ChildResult r = run_club({"reindex", "--all-records", scratch.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The warning gives the address and the name of the record brought back, 1238 being the second
  // one, so that the user can remove it again.
  EXPECT_EQ(r.err, "club: warning: --all-records brings back 1 records that no index reached (members removed "
                   "earlier, most likely):\nclub:   1238 1002 Nu\xc3\xb1" "ez Ana\n");
  // The roster prints the record's own bytes, where this letter is 0xA4 in code page 437; club's
  // messages above give it in UTF-8 as two bytes.
  EXPECT_NE(roster(scratch.path()).find("Nu\xa4" "ez"), std::string::npos);
  expect_sound(scratch.path());
}

}  // namespace
