// The roster program as a user runs it: files in the current directory, the
// printer through LPT1, the byte stream compared exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/index_tree.h"
#include "roster/member_record.h"
#include "testing/files.h"
#include "testing/gtest/bytes.h"
#include "testing/printer_command.h"
#include "testing/process.h"

using index_testing::leaf;
using index_testing::TreeNode;
using index_testing::write_tree;
using testing_support::bin;
using testing_support::ChildResult;
using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

using namespace member_layout;

const std::string all_ladies = "\n\rListing of all Lady Golfers\n\n\r";
const std::string all_men = "\n\rListing of all Men Golfers\n\n\r";
const std::string lady_regular = "\n\rListing of Lady Regular Member Golfers\n\n\r";
const std::string men_regular = "\n\rListing of Men Regular Member Golfers\n\n\r";
const std::string lady_junior = "\n\rListing of Lady Junior Member Golfers\n\n\r";
const std::string men_junior = "\n\rListing of Men Junior Member Golfers\n\n\r";
const std::string all_golfers = "\n\rListing of All Golfers\n\n\r";
const std::string cannot_open_report = "\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n";

struct Member {
  std::string column1, column2, column3, sex, member_class, handicap, index;
};

std::string record_bytes(const Member& m) {
  MemberRecord r;
  bool fits = member_set_text(r, column1_text, m.column1) && member_set_text(r, column2_text, m.column2) &&
              member_set_text(r, column3_text, m.column3) && member_set_text(r, sex, m.sex) &&
              member_set_text(r, member_class, m.member_class) && member_set_text(r, handicap_text, m.handicap) &&
              member_set_text(r, index_text, m.index);
  EXPECT_TRUE(fits) << m.column1;
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

std::int32_t at(int record) { return record * record_size; }

// A club directory: the three files and a printer file beside them.
class Club {
 public:
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::string& path() const { return dir_.path(); }
  std::string printer() const { return dir_.file("printer.out"); }

  void members(const std::string& bytes) { write_file(file("members.dta"), bytes); }
  void members(const std::vector<Member>& ms) {
    std::string bytes;
    for (const Member& m : ms) bytes += record_bytes(m);
    members(bytes);
  }
  void names(const TreeNode& tree) { write_tree(file("name.inx"), tree); }
  void empty_numbers() { write_tree(file("number.inx"), TreeNode{}); }

  // Runs roster with the printer on printer.out (appended to: removed first).
  ChildResult run(const std::vector<std::string>& args) const {
    std::remove(printer().c_str());
    return run_with(args, {"LPT1=" + printer()});
  }
  ChildResult run_with(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    std::vector<std::string> argv{bin("roster")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, "", dir_.path(), env);
  }
  std::string printed() const { return read_file(printer()); }

  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"members.dta", "name.inx", "number.inx"}) files[name] = read_file(file(name));
    return files;
  }

 private:
  ScratchDir dir_;
};

// Eight members in name order, stored in another order in members.dta, so
// that only the name index gives the listing its order.
const std::vector<Member> eight = {
    {"Adams", "Ann", "101", "F", "R", "12", "11.9"},
    {"Baker", "Bob", "102", "M", "R", "-2", "-1.5"},
    {"Clark", "Cathy", "103", "F", "J", "-3", "-1.5"},  // the shape of the 67-character example
    {"Evans", "Eve", "104", "f", "R", "20", "19.0"},
    {"Fitzwilliamsson", "Dan", "105", "M", "J", "9", "8.7"},
    {"Fox", "Fay", "106", "FF", "R", "30", "28.8"},
    {"Gray", "Gus", "107", "M", "r", "15", "14.2"},
    {"Hill", "Hal", "108", "X", "Q", "--1", "-0-1"},
};
const char* const eight_lines[] = {
    "Adams         Ann           101 F R   -Handicap-> 12  -Index-> 11.9\n\r",
    "Baker         Bob           102 M R   -Handicap-> +2  -Index-> +1.5\n\r",
    "Clark         Cathy         103 F J   -Handicap-> +3  -Index-> +1.5\n\r",
    "Evans         Eve           104 f R   -Handicap-> 20  -Index-> 19.0\n\r",
    "FitzwilliamssonDan          105 M J   -Handicap-> 9  -Index-> 8.7\n\r",
    "Fox           Fay           106 FF R   -Handicap-> 30  -Index-> 28.8\n\r",
    "Gray          Gus           107 M r   -Handicap-> 15  -Index-> 14.2\n\r",
    "Hill          Hal           108 X Q   -Handicap-> ++1  -Index-> +0+1\n\r",
};
const int eight_on_disk[] = {5, 2, 7, 0, 3, 6, 1, 4};  // record slot of each member

void make_eight(Club& club) {
  std::vector<Member> disk(8);
  for (int i = 0; i < 8; ++i) disk[eight_on_disk[i]] = eight[i];
  club.members(disk);
  auto key = [](int i) { return std::make_pair(eight[i].column1 + " " + eight[i].column2, at(eight_on_disk[i])); };
  TreeNode root;
  root.entries = {key(3)};
  root.children = {TreeNode{{key(0), key(1), key(2)}, {}}, TreeNode{{key(4), key(5), key(6), key(7)}, {}}};
  club.names(root);
  club.empty_numbers();
}

TEST(Roster, EveryListingTypePrintsItsHeaderAndItsGolfers) {
  Club club;
  make_eight(club);
  auto before = club.snapshot();
  struct Case {
    std::string argument;
    std::string header;
    std::vector<int> listed;
  } cases[] = {
      {"1", all_ladies, {0, 2}},
      {"2", all_men, {1, 4, 6}},
      {"3", lady_regular, {0}},
      {"4", men_regular, {1}},
      {"5", lady_junior, {2}},
      {"6", men_junior, {4}},
      {"7", all_golfers, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"0", "", {}},
      {"8", "", {}},
      {"-1", "", {}},
      {"abc", "", {}},
      {"", "", {}},
      {"3abc", lady_regular, {0}},
      {"65539", lady_regular, {0}},
      {"65536", "", {}},
      {" +7", all_golfers, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("roster \"" + c.argument + "\"");
    ChildResult r = club.run({c.argument, "ignored", "arguments"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string expected = c.header;
    for (int i : c.listed) expected += eight_lines[i];
    EXPECT_SAME_BYTES(expected, club.printed());
    EXPECT_TRUE(club.snapshot() == before) << "a listing changes no byte of the files";
  }
}

TEST(Roster, WithoutLpt1TheListingIsStandardOutput) {
  Club club;
  make_eight(club);
  std::string expected = all_golfers;
  for (const char* line : eight_lines) expected += line;
  for (const char* lpt1 : {"LPT1", "LPT1="}) {  // unset, then empty
    ChildResult r = club.run_with({"7"}, {lpt1});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_SAME_BYTES(expected, r.out);
    EXPECT_EQ(r.err, "");
  }
}

#ifdef _WIN32  // POSIX permissions: RosterReadOnly in roster_print_test.cc
// A club copied from a CD keeps the read-only attribute on its files: the
// roster lists it as it lists any, and leaves the files and their
// attribute as they were.
TEST(Roster, AClubWhoseFilesAreReadOnlyIsListed) {
  Club club;
  make_eight(club);
  std::string expected = all_golfers;
  for (const char* line : eight_lines) expected += line;
  auto before = club.snapshot();
  for (const char* name : {"members.dta", "name.inx", "number.inx"})
    ASSERT_TRUE(SetFileAttributesW(std::filesystem::path(club.file(name)).c_str(), FILE_ATTRIBUTE_READONLY));
  ChildResult r = club.run_with({"7"}, {"LPT1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(expected, r.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(club.snapshot(), before);
  for (const char* name : {"members.dta", "name.inx", "number.inx"}) {
    std::filesystem::path path(club.file(name));
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) << name;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the scratch folder goes
  }
}
#endif

TEST(Roster, APrinterPathIsAppendedTo) {
  Club club;
  make_eight(club);
  write_file(club.printer(), "earlier\n");
  ChildResult r = club.run_with({"5"}, {"LPT1=" + club.printer()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES("earlier\n" + lady_junior + eight_lines[2], club.printed());
}

// The directory's entries: each name with its bytes, or where its link points.
std::map<std::string, std::string> entries(const std::string& dir) {
  std::map<std::string, std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    found[name] = e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string() : read_file(e.path().string());
  }
  return found;
}

TEST(Roster, DataFilesCopiedFromDosMediaAreFound) {
  Club club;
  make_eight(club);
  for (const char* name : {"members.dta", "name.inx", "number.inx"}) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Through another name: a rename that changes only the case may do
    // nothing where names are found whatever their case (wine).
    ASSERT_EQ(std::rename(club.file(name).c_str(), club.file("moving").c_str()), 0);
    ASSERT_EQ(std::rename(club.file("moving").c_str(), club.file(upper).c_str()), 0);
  }
  ChildResult r = club.run({"4"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(men_regular + eight_lines[1], club.printed());
  // By the names as listed: on Windows the lower-case name finds the file too.
  EXPECT_EQ(entries(club.path()).count("members.dta"), 0u) << "a new members.dta was created";
}

TEST(Roster, EqualKeysArePrintedInIndexOrder) {
  Club club;
  club.members(std::vector<Member>{
      {"Smith", "Third", "3", "M", "R", "3", "3.0"},
      {"Adams", "Al", "0", "M", "R", "0", "0.0"},
      {"Smith", "First", "1", "M", "R", "1", "1.0"},
      {"Taylor", "Tom", "4", "M", "R", "4", "4.0"},
      {"Smith", "Second", "2", "M", "R", "2", "2.0"},
  });
  // The copies of SMITH lie in a leaf, in the root and in the next leaf.
  TreeNode root;
  root.entries = {{"SMITH", at(4)}};
  root.children = {TreeNode{{{"ADAMS", at(1)}, {"SMITH", at(2)}}, {}},
                   TreeNode{{{"SMITH", at(0)}, {"TAYLOR", at(3)}}, {}}};
  club.names(root);
  club.empty_numbers();
  ChildResult r = club.run({"4"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(men_regular +
                    "Adams         Al            0 M R   -Handicap-> 0  -Index-> 0.0\n\r"
                    "Smith         First         1 M R   -Handicap-> 1  -Index-> 1.0\n\r"
                    "Smith         Second        2 M R   -Handicap-> 2  -Index-> 2.0\n\r"
                    "Smith         Third         3 M R   -Handicap-> 3  -Index-> 3.0\n\r"
                    "Taylor        Tom           4 M R   -Handicap-> 4  -Index-> 4.0\n\r",
                club.printed());
}

// 2141 keys on three levels: leaves of 50 keys, two inner nodes of 20 keys
// over 21 leaves each, one key in the root.
TreeNode cap_tree() {
  int next = 0;
  auto key = [&next] {
    char k[8];
    std::snprintf(k, sizeof k, "K%04d", next);
    auto entry = std::make_pair(std::string(k), at(next));
    ++next;
    return entry;
  };
  auto leaf_node = [&] {
    TreeNode n;
    for (int i = 0; i < 50; ++i) n.entries.push_back(key());
    return n;
  };
  auto inner = [&] {
    TreeNode n;
    n.children.push_back(leaf_node());
    for (int i = 0; i < 20; ++i) {
      n.entries.push_back(key());
      n.children.push_back(leaf_node());
    }
    return n;
  };
  TreeNode root;
  root.children.push_back(inner());
  root.entries.push_back(key());
  root.children.push_back(inner());
  EXPECT_EQ(next, 2141);
  return root;
}

std::string cap_number(int i) {
  char n[8];
  std::snprintf(n, sizeof n, "%04d", i);
  return n;
}

TEST(Roster, TheWalkStopsAfter2001RecordsWhateverTheFilter) {
  Club club;
  std::vector<Member> ms;
  for (int i = 0; i < 2141; ++i)  // ladies only at the 2001st and 2002nd key
    ms.push_back({"Member", "No", cap_number(i), i == 2000 || i == 2001 ? "F" : "M", "R", "10", "9.9"});
  club.members(ms);
  club.names(cap_tree());
  club.empty_numbers();
  auto line = [&](int i) {
    return "Member        No            " + cap_number(i) + " " + ms[i].sex + " R   -Handicap-> 10  -Index-> 9.9\n\r";
  };

  ChildResult r = club.run({"7"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected = all_golfers;
  for (int i = 0; i <= 2000; ++i) expected += line(i);
  EXPECT_SAME_BYTES(expected, club.printed());

  r = club.run({"1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(all_ladies + line(2000), club.printed());
}

TEST(Roster, RecordsAreReadAsDosTextModeReadsThem) {
  Member plain{"Adams", "Ann", "101", "F", "R", "12", "11.9"};
  std::string plain_line = "Adams         Ann           101 F R   -Handicap-> 12  -Index-> 11.9\n\r";
  struct Case {
    const char* name;
    std::string disk;  // members.dta
    std::vector<std::pair<std::string, std::int32_t>> keys;
    std::string printed;
  } cases[] = {
      {// A byte 13 is dropped: everything behind it moves up one byte, and the
       // record ends with the first byte of the next one.
       "byte 13",
       record_bytes(plain) + [] {
         std::string r = record_bytes({"Abxc", "Mary", "102", "F", "R", "10", "12.3"});
         r[10] = 13;  // "Ab\rc" on disk
         return r;
       }() + record_bytes({"Next", "Ned", "999", "M", "R", "1", "1.0"}),
       {{"A", at(0)}, {"B", at(1)}, {"C", at(2)}},
       all_golfers + plain_line + "Abc           ary           102     -Handicap-> 0  -Index-> 2.3\n\r" +
           "Next          Ned           999 M R   -Handicap-> 1  -Index-> 1.0\n\r"},
      {// A byte 26 ends the read: the rest of the buffer is the record before.
       "byte 26",
       record_bytes(plain) + [] {
         std::string r = record_bytes({"Zeta", "Johnny", "201", "M", "J", "5", "4.4"});
         r[26] = 26;
         return r;
       }(),
       {{"A", at(0)}, {"B", at(1)}},
       all_golfers + plain_line + "Zeta          Jon           201 F R   -Handicap-> 12  -Index-> 11.9\n\r"},
      {// Zero bytes fill in before the first read.
       "byte 26 in the first record read",
       [] {
         std::string r = record_bytes({"Zeta", "Johnny", "201", "M", "J", "5", "4.4"});
         r[26] = 26;
         return r;
       }(),
       {{"A", at(0)}},
       all_golfers + "Zeta          Jo            201     -Handicap->   -Index-> \n\r"},
      {// Nothing to read: the line is the previous record's again.
       "data address past the end",
       record_bytes(plain),
       {{"A", at(0)}, {"B", at(5)}, {"C", at(1)}},
       all_golfers + plain_line + plain_line + plain_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Club club;
    club.members(c.disk);
    TreeNode names;
    names.entries = c.keys;
    club.names(names);
    club.empty_numbers();
    ChildResult r = club.run({"7"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_SAME_BYTES(c.printed, club.printed());
  }
}

std::string new_index_file() {
  std::string header(1030, '\0');
  std::memcpy(header.data() + 6, "\xff\xff\xff\xff", 4);
  std::memcpy(header.data() + 1024, "\xff\xff\xff\xff\x01\x00", 6);
  return header;
}

// A first run: in an empty directory, or beside indexes that hold nothing
// (the 1030-byte header alone), the three files are made.
TEST(Roster, ADirectoryWithoutMembersDtaGetsAllThreeFilesCreated) {
  struct Case {
    std::string argument, header;
    bool empty_indexes;
  } cases[] = {{"7", all_golfers, false}, {"0", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Club club;
    if (c.empty_indexes) {
      club.names(TreeNode{});
      club.empty_numbers();
      ASSERT_EQ(read_file(club.file("name.inx")).size(), 1030u);
    }
    ChildResult r = club.run({c.argument});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_SAME_BYTES(c.header, club.printed());
    EXPECT_EQ(read_file(club.file("members.dta")), "");
    EXPECT_TRUE(file_exists(club.file("members.dta")));
    for (const char* index : {"number.inx", "name.inx"}) EXPECT_SAME_BYTES(new_index_file(), read_file(club.file(index)));
  }
}


// Without members.dta, the data is not made afresh where that loses or
// misplaces something: it emptied indexes that held entries (an obvious
// fault, kept out on purpose) and wrote through symbolic links. Nothing is
// created or changed; the report, one line saying why, exit code 1.
TEST(Roster, AMissingMembersDtaBesideIndexesInUseTouchesNothing) {
  ScratchDir elsewhere;
  write_tree(elsewhere.file("empty.inx"), TreeNode{});
  std::string empty_index = read_file(elsewhere.file("empty.inx"));
  struct Case {
    const char* what;
    std::function<void(Club&)> make;
    std::string why;
  } cases[] = {
      {"stale indexes",
       [](Club& club) {
         make_eight(club);
         std::remove(club.file("members.dta").c_str());
       },
       "members.dta: not found, and name.inx holds entries"},
      {"the number index alone holds entries",
       [](Club& club) {
         club.names(TreeNode{});
         write_tree(club.file("number.inx"), leaf({"101"}));
       },
       "members.dta: not found, and number.inx holds entries"},
#ifndef _WIN32  // symbolic links, which a Windows user cannot make
      {"members.dta dangles",
       [&](Club& club) { ASSERT_EQ(symlink(elsewhere.file("gone.dta").c_str(), club.file("members.dta").c_str()), 0); },
       "members.dta: a symbolic link to a file that is not there"},
      {"an index is a link",
       [&](Club& club) { ASSERT_EQ(symlink(elsewhere.file("empty.inx").c_str(), club.file("NAME.INX").c_str()), 0); },
       "members.dta: not found, and name.inx is a symbolic link"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool printer_on_stdout : {false, true}) {
      Club club;
      c.make(club);
      auto before = entries(club.path());
      ChildResult r = printer_on_stdout ? club.run_with({"2"}, {"LPT1"}) : club.run({"2"});
      EXPECT_EQ(r.exit_code, 1);
      std::string report = "Unable to open members data file\n";
      std::string why = "roster: " + c.why + ": nothing was created\n";
      if (printer_on_stdout) {
        EXPECT_SAME_BYTES(all_men, r.out);
        EXPECT_EQ(r.err, report + why);
      } else {
        EXPECT_SAME_BYTES(all_men, club.printed());
        std::remove(club.printer().c_str());
        EXPECT_EQ(r.out, report);
        EXPECT_EQ(r.err, why);
      }
      EXPECT_EQ(entries(club.path()), before);
    }
  }
  EXPECT_FALSE(file_exists(elsewhere.file("gone.dta")));
  EXPECT_EQ(read_file(elsewhere.file("empty.inx")), empty_index);
}

// club leaves a marker while it puts new files in place; finding one, the
// files may be a mixture of old and new ones: not listed, nothing created.
TEST(Roster, AnUnfinishedChangeOfTheFilesIsReportedInsteadOfListed) {
  for (bool data_there : {true, false}) {
    SCOPED_TRACE(data_there);
    Club club;
    make_eight(club);
    if (!data_there) std::remove(club.file("members.dta").c_str());
    write_file(club.file("club-replace.marker"), "holvane club change\n");
    std::string numbers = read_file(club.file("number.inx")), names = read_file(club.file("name.inx"));
    ChildResult r = club.run({"7"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "The member files are in the middle of a change that did not finish (club-replace.marker):\n"
              "run `club recover .` in this directory, then list again\n");
    EXPECT_SAME_BYTES(all_golfers, club.printed());
    EXPECT_EQ(file_exists(club.file("members.dta")), data_there);
    EXPECT_EQ(read_file(club.file("number.inx")), numbers);
    EXPECT_EQ(read_file(club.file("name.inx")), names);
  }
}

TEST(Roster, AnEmptyNameIndexEndsAfterTheHeader) {
  Club club;
  club.members(std::vector<Member>{{"Adams", "Ann", "101", "F", "R", "12", "11.9"}});
  club.names(TreeNode{});
  club.empty_numbers();
  ChildResult r = club.run({"3"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(lady_regular, club.printed());
  r = club.run_with({"3"}, {"LPT1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_SAME_BYTES(lady_regular, r.out);
}

TEST(Roster, AMissingIndexEndsThroughTheLibrarysReportAfterTheHeader) {
  for (const char* missing : {"number.inx", "name.inx"}) {
    SCOPED_TRACE(missing);
    Club club;
    make_eight(club);
    std::remove(club.file(missing).c_str());
    auto before = club.snapshot();

    ChildResult r = club.run({"6"});  // a printer of its own: the report on standard output
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_SAME_BYTES(men_junior, club.printed());
    EXPECT_SAME_BYTES(cannot_open_report, r.out);
    EXPECT_EQ(r.err, "");

    r = club.run_with({"6"}, {"LPT1"});  // the listing on standard output: the report on standard error
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_SAME_BYTES(men_junior, r.out);
    EXPECT_SAME_BYTES(cannot_open_report, r.err);

    std::string got = club.file("got");
    auto command = testing_support::printer_command(got);
    r = club.run_with({"6"}, {"LPT1=" + command.setting, command.role});  // a pipe gets the header before the end
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_SAME_BYTES(men_junior, read_file(got));
    EXPECT_SAME_BYTES(cannot_open_report, r.out);

    EXPECT_TRUE(club.snapshot() == before);
    EXPECT_FALSE(file_exists(club.file(missing)));
  }
}

TEST(Roster, AMembersFileThatCannotBeOpenedIsLeftAloneAndReported) {
  Club club;
  ASSERT_EQ(mkdir(club.file("members.dta").c_str(), 0755), 0);  // there, but not a file
  ChildResult r = club.run({"1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_SAME_BYTES(all_ladies, club.printed());
  EXPECT_EQ(r.out, "Unable to open members data file\n");
  EXPECT_FALSE(file_exists(club.file("name.inx")));
  EXPECT_FALSE(file_exists(club.file("number.inx")));

  r = club.run_with({"1"}, {"LPT1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_SAME_BYTES(all_ladies, r.out);
  EXPECT_EQ(r.err, "Unable to open members data file\n");
}

TEST(Roster, AMissingArgumentShowsTheUsageAndTouchesNothing) {
  Club club;
  ChildResult r = club.run_with({}, {"LPT1=" + club.printer()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "usage: roster TYPE   (1 all lady golfers, 2 all men golfers, 3 lady regular members, "
            "4 men regular members, 5 lady junior members, 6 men junior members, 7 all golfers)\n");
  EXPECT_FALSE(file_exists(club.printer()));
  EXPECT_FALSE(file_exists(club.file("members.dta")));

  r = club.run_with({"--help"}, {"LPT1=" + club.printer()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("usage: roster TYPE", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("LPT1"), std::string::npos);
  EXPECT_FALSE(file_exists(club.printer()));
  EXPECT_FALSE(file_exists(club.file("members.dta")));
}

#ifndef _WIN32  // for the cases of shell commands below
// The lines of standard error that the printer layer writes.
std::vector<std::string> printer_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < err.size()) {
    std::size_t end = err.find('\n', from);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(from, end - from);
    if (line.rfind("roster: printer LPT1 (", 0) == 0) lines.push_back(line);
    from = end + 1;
  }
  return lines;
}
#endif

TEST(Roster, AFailedPrinterEndsWithExitCode2AfterTheWholeListing) {
  Club club;
  make_eight(club);
  auto before = club.snapshot();
  std::string expected = all_golfers;
  for (const char* line : eight_lines) expected += line;

  // A path that cannot be opened.
  std::string nowhere = club.file("no/such/dir/lp0");
  ChildResult r = club.run_with({"7"}, {"LPT1=" + nowhere});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "roster: printer LPT1 (" + nowhere + "): cannot open it: No such file or directory\n");

  // A command that takes everything and then fails.
  std::string got = club.file("got");
  auto failing = testing_support::printer_command(got, 3);
  r = club.run_with({"7"}, {"LPT1=" + failing.setting, failing.role});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_SAME_BYTES(expected, read_file(got));
  EXPECT_EQ(r.err, "roster: printer LPT1 (" + failing.setting + "): the command failed with exit code 3\n");

#ifndef _WIN32  // a pipe nobody reads, and shell commands

  // Standard output a pipe that nobody reads (roster 7 | head, once head has gone).
  r = run_in_child([&] {
    int ends[2];
    if (pipe(ends) != 0) _exit(9);
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
    if (chdir(club.path().c_str()) != 0) _exit(9);
    unsetenv("LPT1");
    std::string program = bin("roster");
    execl(program.c_str(), program.c_str(), "7", static_cast<char*>(nullptr));
    _exit(127);
  });
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "roster: printer LPT1 (standard output): cannot write to it: Broken pipe\n");

  // A command that stops reading early, while the listing goes on: more
  // than a pipe holds, so the end of the pipe is met for certain.
  Club big;
  big.members(std::vector<Member>(2141, Member{"Member", "No", "1", "M", "R", "10", "9.9"}));
  big.names(cap_tree());
  big.empty_numbers();
  r = big.run_with({"7"}, {"LPT1=|head -c 100 > '" + big.file("head") + "'"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(printer_lines(r.err).size(), 1u) << r.err;
  std::string start = all_golfers;
  while (start.size() < 100) start += "Member        No            1 M R   -Handicap-> 10  -Index-> 9.9\n\r";
  EXPECT_SAME_BYTES(start.substr(0, 100), read_file(big.file("head")));
#endif

  EXPECT_TRUE(club.snapshot() == before);
}

}  // namespace
