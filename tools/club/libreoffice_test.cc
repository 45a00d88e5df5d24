// Member lists through a real spreadsheet: LibreOffice, run headless, makes
// sheets and CSV files as a club secretary's would, and club reads them.
// Skipped where LibreOffice is not installed (scripts/install-deps test
// installs it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/club/club_test_util.h"

namespace {

using namespace club_testing;

// soffice on the PATH, or "".
std::string find_soffice() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "soffice";
    std::error_code ec;
    if (end > start && fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// LibreOffice with a user profile of its own, so runs side by side do not
// meet in one.
class Office {
 public:
  Office(std::string soffice, const ScratchDir& scratch) : soffice_(std::move(soffice)), profile_(scratch.file("profile")) {}

  // Converts each file into `dir` as `to` says ("ods", "csv:FILTER:OPTIONS");
  // `infilter`, when given, says how to read them.
  void convert(const std::vector<std::string>& files, const std::string& to, const std::string& dir,
               const std::string& infilter = "") const {
    std::vector<std::string> argv{soffice_, "-env:UserInstallation=file://" + profile_, "--headless", "--norestore"};
    if (!infilter.empty()) argv.push_back("--infilter=" + infilter);
    argv.insert(argv.end(), {"--convert-to", to, "--outdir", dir});
    argv.insert(argv.end(), files.begin(), files.end());
    ChildResult r = run_program(argv);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const std::string& f : files) {
      std::string ext = to.substr(0, to.find(':'));
      ASSERT_TRUE(fs::exists(fs::path(dir) / fs::path(f).filename().replace_extension(ext)))
          << f << " -> " << to << ": " << r.out << r.err;
    }
  }

 private:
  std::string soffice_;
  std::string profile_;
};

// The CSV filter's options: separator, text quote, character set, first row.
std::string csv_options(const char* separator, const char* charset) {
  return std::string(separator) + ",34," + charset + ",1";
}
const char* const utf8 = "76";
const char* const windows1252 = "1";
const char* const utf16 = "65535";  // "Unicode": UTF-16 with a byte-order mark

std::string csv_out(const std::string& options) { return "csv:Text - txt - csv (StarCalc):" + options; }

// The files and what the roster lists from them.
struct Club {
  Files files;
  std::string listing;
  bool operator==(const Club&) const = default;
};

Club club_of(const std::string& dir) { return {files_of(dir), roster(dir)}; }

// A list as a secretary types it: leading zeros, plus handicaps, decimals,
// accented names, equal names, and names a spreadsheet would take for
// formulas (behind the apostrophe that keeps them texts).
const std::string sheet = header +
                          "0042,M\xc3\xbcller,Hans,R,M,-2,21.0\n"
                          "1130,Atherton,Ewan,R,M,17,15.3\n"
                          "1002,Nu\xc3\xb1" "ez,Ana,J,F,-1,-0.5\n"
                          "1344,Atherton,Ewan,R,M,6,4.4\n"
                          "1003,Zo\xc3\xab,Fr\xc3\xa9" "d\xc3\xa9rique,R,F,36,35.0\n"
                          "1004,'=cmd|'/C'!A0,'@SUM(A1),R,M,10,9.6\n"
                          "1005,'-Smith,'+Al,R,M,5,4.50\n";

class LibreOffice : public ::testing::Test {
 protected:
  void SetUp() override {
    soffice_ = find_soffice();
    if (soffice_.empty())
      GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/install-deps test installs "
                      "libreoffice-calc-nogui";
  }
  std::string soffice_;
};

TEST_F(LibreOffice, ASheetSavedInEveryDialectImportsAsItsList) {
  ScratchDir scratch;
  Office office(soffice_, scratch);
  write_file(scratch.file("sheet.csv"), sheet);
  ChildResult r = run_club({"import", scratch.file("sheet.csv"), scratch.file("typed")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Club typed = club_of(scratch.file("typed"));

  // The sheet as typed: every column text, so it holds what the list says.
  const std::string as_text = csv_options("44", utf8) + ",1/2/2/2/3/2/4/2/5/2/6/2/7/2";
  fs::create_directories(scratch.file("sheets"));
  office.convert({scratch.file("sheet.csv")}, "ods", scratch.file("sheets"), "CSV:" + as_text);
  fs::copy_file(scratch.file("sheet.csv"), scratch.file("excel.csv"));
  office.convert({scratch.file("excel.csv")}, "xlsx:Calc MS Excel 2007 XML", scratch.file("sheets"), "CSV:" + as_text);
  // And as a spreadsheet reads it by default: 0042 is the number 42, 21.0 is 21.
  fs::copy_file(scratch.file("sheet.csv"), scratch.file("numbers.csv"));
  office.convert({scratch.file("numbers.csv")}, "ods", scratch.file("sheets"), "CSV:" + csv_options("44", utf8));
  const std::string ods = scratch.file("sheets/sheet.ods"), xlsx = scratch.file("sheets/excel.xlsx"),
                    numbers = scratch.file("sheets/numbers.ods");

  // A sheet given as the list is named for what it is.
  for (const std::string& file : {ods, xlsx}) {
    r = run_club({"import", file, scratch.file("none")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "club: " + file + " is a spreadsheet file, not CSV: save it as CSV (UTF-8)\n");
    EXPECT_FALSE(fs::exists(scratch.file("none")));
  }

  struct Dialect {
    const char* name;
    std::string options;
  } dialects[] = {
      {"comma, UTF-8", csv_options("44", utf8)},
      {"semicolon, UTF-8", csv_options("59", utf8)},
      {"tab, UTF-8", csv_options("9", utf8)},
      {"comma, Windows-1252", csv_options("44", windows1252)},
      {"semicolon, Windows-1252", csv_options("59", windows1252)},
      {"tab, UTF-16", csv_options("9", utf16)},
  };
  int n = 0;
  std::optional<Club> by_default;  // the sheet of numbers, as the first dialect gives it
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(d.name);
    std::string dir = scratch.file("csv" + std::to_string(++n));
    fs::create_directories(dir);
    office.convert({ods, xlsx, numbers}, csv_out(d.options), dir);
    for (const char* name : {"sheet.csv", "excel.csv", "numbers.csv"}) {
      SCOPED_TRACE(name);
      std::string club = dir + "/" + name + ".club";
      r = run_club({"import", dir + "/" + name, club});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      if (name[0] != 'n') {
        EXPECT_TRUE(club_of(club) == typed) << read_file(dir + "/" + name);
      } else {
        if (!by_default) by_default = club_of(club);
        EXPECT_TRUE(club_of(club) == *by_default) << read_file(dir + "/" + name);
        EXPECT_FALSE(club_of(club) == typed);  // 0042 lost its zeros in the sheet
      }
    }
  }
}

// The club that `list` makes, exported, opened in the spreadsheet in each
// way, saved back as CSV and imported again: nothing changes.
void expect_round_trips_change_nothing(const std::string& soffice, const std::string& list, bool ascii) {
  ScratchDir scratch;
  Office office(soffice, scratch);
  struct Way {
    const char* name;
    std::string to;        // the sheet's format
    std::string infilter;  // how the export is opened
    std::string back;      // how the sheet is saved as CSV
    bool ascii_only;       // the export is read in another character set
  } ways[] = {
      {"the defaults", "ods", "", "csv", false},
      {"UTF-8 both ways", "ods", "CSV:" + csv_options("44", utf8), csv_out(csv_options("44", utf8)), false},
      {"through .xlsx, UTF-8", "xlsx:Calc MS Excel 2007 XML", "CSV:" + csv_options("44", utf8),
       csv_out(csv_options("44", utf8)), false},
      {"opened by default, saved as UTF-8 (the byte-order mark a title's)", "ods", "",
       csv_out(csv_options("44", utf8)), true},
      {"saved as UTF-16", "ods", "CSV:" + csv_options("44", utf8), csv_out(csv_options("9", utf16)), false},
  };
  int n = 0;
  for (const Way& w : ways) {
    if (w.ascii_only && !ascii) continue;
    SCOPED_TRACE(w.name);
    std::string dir = scratch.file("way" + std::to_string(++n));
    std::string club = dir + "/club";
    fs::create_directories(dir);
    ChildResult r = run_club({"import", list, club});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_club({"export", club, dir + "/export.csv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Club before = club_of(club);

    office.convert({dir + "/export.csv"}, w.to, dir, w.infilter);
    std::string ext = w.to.substr(0, w.to.find(':'));
    fs::create_directories(dir + "/back");
    office.convert({dir + "/export." + ext}, w.back, dir + "/back");
    r = run_club({"import", dir + "/back/export.csv", club});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "club: " + club + ": 0 added, 0 changed, 0 removed: the files are as they were\n")
        << read_file(dir + "/back/export.csv");
    EXPECT_TRUE(club_of(club) == before);
  }
}

TEST_F(LibreOffice, TheDemoClubsExportOpenedAndSavedBackWithTheDefaultTypesChangesNothing) {
  expect_round_trips_change_nothing(soffice_, std::string(HOLV_SOURCE_DIR) + "/demo/members.csv", true);
}

TEST_F(LibreOffice, ATypedSheetsExportOpenedAndSavedBackWithTheDefaultTypesChangesNothing) {
  ScratchDir scratch;
  write_file(scratch.file("sheet.csv"), sheet);
  expect_round_trips_change_nothing(soffice_, scratch.file("sheet.csv"), false);
}

}  // namespace
