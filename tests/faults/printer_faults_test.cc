// Fault injection at the roster's printer: a club of 2,000 members (a
// listing of about 150 KB, more than a pipe holds) listed on printers that
// fail at points spread over the listing. Each run must end with exit code 2
// and one line naming the printer on standard error; the printer must have
// got exactly the listing up to where it failed; and the listing must have
// gone on to its end regardless, which a name index damaged in its last
// leaf shows: the walk still gets there and ends with the library's report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/layout.h"
#include "testing/files.h"
#include "testing/printer_command.h"
#include "testing/process.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

constexpr int members = 2000;

std::string letters(int i) {
  std::string s;
  for (int k = 0; k < 4; ++k, i /= 26) s += static_cast<char>('a' + i % 26);
  return s;
}

// The club, made by the member import.
struct Club {
  ScratchDir dir;
  Club() {
    std::string csv = "number,surname,first name,class,sex,handicap,index\n";
    for (int i = 0; i < members; ++i)
      csv += std::to_string(1000 + i) + ",Member" + letters(i * 7) + "," + letters(i) + "," + "RJ"[i % 2] + "," +
             "FM"[i / 2 % 2] + "," + std::to_string(i % 37 - 3) + "," + std::to_string(i % 40) + ".5\n";
    write_file(dir.file("members.csv"), csv);
    ChildResult r = run_program({bin("club"), "import", dir.file("members.csv"), dir.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  ChildResult roster(const std::string& printer, std::vector<std::string> env = {}) const {
    env.push_back("LPT1=" + printer);
    return run_program({bin("roster"), "7"}, "", dir.path(), env);
  }
  // A printer that stops reading after `cut` bytes (those go to part.prn):
  // the rest of the listing meets the end of the pipe for certain.
  ChildResult roster_cut_at(std::size_t cut) const {
    testing_support::PrinterCommand c = testing_support::printer_command(dir.file("part.prn"), 0, cut);
    return roster(c.setting, {c.role});
  }
  std::string files() const {
    return read_file(dir.file("members.dta")) + read_file(dir.file("name.inx")) + read_file(dir.file("number.inx"));
  }
};

// One line on standard error naming the printer.
void expect_one_printer_line(const ChildResult& r, const std::string& what) {
  EXPECT_EQ(r.err.rfind("roster: printer LPT1 (", 0), 0u) << what << ": " << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
}

TEST(PrinterFaults, APrinterFailingAnywhereEndsWithExitCode2AfterTheWholeListing) {
  Club club;
  const std::string before = club.files();
  ChildResult clean = club.roster(club.dir.file("clean.prn"));
  ASSERT_EQ(clean.exit_code, 0) << clean.err;
  const std::string listing = read_file(club.dir.file("clean.prn"));
  ASSERT_GT(listing.size(), 2 * 65536u) << "more than a pipe holds";

  std::vector<std::size_t> cuts = {0, 1, 40, 41, 4095, 4096, 4097, 10000, listing.size() - 2 * 65536};
  for (std::size_t cut : cuts) {
    std::string what = "a printer that fails after " + std::to_string(cut) + " bytes";
    std::remove(club.dir.file("part.prn").c_str());
    ChildResult r = club.roster_cut_at(cut);
    EXPECT_EQ(r.exit_code, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    expect_one_printer_line(r, what);
    std::string got = read_file(club.dir.file("part.prn"));
    std::string want = listing.substr(0, cut);
    EXPECT_EQ(got, want) << what << ": " << first_difference(want, got);
  }

#ifndef _WIN32
  // A device that refuses every write (Windows has none).
  ChildResult full = club.roster("/dev/full");
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.out, "");
  expect_one_printer_line(full, "/dev/full");
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
#endif

  EXPECT_TRUE(club.files() == before) << "the roster changed its files";
  std::printf("%zu printers failing at points over the listing, each with exit code 2\n", cuts.size());
}

TEST(PrinterFaults, TheWalkGoesOnAfterThePrinterFailed) {
  Club club;
  // Damage the name index's last leaf: the walk meets it only at its end.
  std::string name_index = club.dir.file("name.inx");
  ASSERT_TRUE(testing_support::file_exists(name_index));
  IndexFile ix{};
  index_open(name_index, ix, 1);
  index_last(ix);
  const std::int32_t last_leaf = ix.path[ix.level].position;
  index_close(ix);
  ASSERT_GT(last_leaf, 0);
  std::string bytes = read_file(name_index);
  index_layout::store32(reinterpret_cast<std::uint8_t*>(bytes.data()) + last_leaf, last_leaf + 1);
  write_file(name_index, bytes);

  ChildResult r = club.roster_cut_at(100);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n  ERROR WHILE READING FILE - Record Number " + std::to_string(last_leaf) + "\n");
  expect_one_printer_line(r, "the damaged index");
  EXPECT_EQ(read_file(club.dir.file("part.prn")).size(), 100u);
}

}  // namespace
