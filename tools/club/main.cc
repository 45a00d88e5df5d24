// club: makes a club's member files for the package from a CSV member list.
#include <iostream>
#include <string_view>

#include "platform/program_info.h"
#include "tools/club/import.h"

namespace {

const char usage[] = "usage: club import MEMBERS.CSV DIR\n";

const char help[] =
    "Writes DIR/members.dta, DIR/number.inx and DIR/name.inx from a CSV member\n"
    "list (MEMBERS.CSV, or - for standard input), replacing what was there.\n"
    "\n"
    "The first line names the columns, in any order: number, surname, class (R or\n"
    "J) and sex (F or M) are needed; first name, handicap and index may be given.\n"
    "Other columns are ignored. Rows that do not fit the package's record are\n"
    "reported with their line numbers, and then nothing is written.\n"
    "\n"
    "Exit codes: 0 done, 1 bad rows or a file that could not be used, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::cout << platform::version_line("club");
    return 0;
  }
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h" ||
                    (argc >= 3 && std::string_view(argv[1]) == "import" && std::string_view(argv[2]) == "--help"))) {
    std::cout << usage << help;
    return 0;
  }
  if (argc != 4 || std::string_view(argv[1]) != "import") {
    std::cerr << usage;
    return 2;
  }
  return club::import_club(argv[2], argv[3], std::cout, std::cerr);
}
