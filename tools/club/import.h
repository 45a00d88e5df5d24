// club import: a member list, as a spreadsheet keeps it (members.h), made
// into the club's files or merged into the files that are there.
//
// Into a directory without the club's files: members.dta, one 1238-byte
// record per row in the order of the list (every byte no text uses is zero);
// number.inx, keyed by the number, no duplicates; name.inx, duplicates
// allowed, keyed by club's name rule (members.h), equal names in the order
// of the list.
//
// Into a club's files: members are matched by number; a number of digits
// that the files hold only with leading zeros (a spreadsheet drops them)
// matches that member, with a note, when one member alone has its value,
// and is refused when several have. A member in the list and the files
// keeps its record and every byte of it but the texts the list sets (each
// by the record's rule for changing a text); a handicap or an index of the
// stored value keeps the stored text (21.0 read back as 21), and a plus one
// that loses its sign gets a note. A member new to the
// files gets a record at the end of members.dta; a member of the files that
// the list lacks stays, unless remove_missing (then both index entries go,
// the record stays where it is, so no other record moves). Index entries are
// found by a walk of each index, and changed through the index library on
// copies. Files whose keys follow another rule than club's, or that do not
// agree, are refused. The files are put in place in one step, after a
// backup (replace.h).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "tools/club/members.h"

namespace club {

struct ImportOptions : ListOptions {
  bool remove_missing = false;
  bool dry_run = false;
};

// The whole import: reads the list (`-` is standard input), checks every row
// and, only when all are sound, writes the club into `dir` (created when
// missing). Returns the exit code: 0 done, 1 bad rows, files that cannot be
// changed, or a file that could not be read or written.
int import_club(const std::string& csv_path, const std::string& dir, const ImportOptions& options, std::ostream& out,
                std::ostream& err);

// Reads a whole file, `-` standard input. False with "PATH: reason".
// A member list is read whole, within bounds that keep a wrong file (a
// device, an endless stream) from taking the machine's memory: at most
// largest_csv bytes, no line longer than longest_csv_line.
inline constexpr std::size_t largest_csv = std::size_t{512} << 20;
inline constexpr std::size_t longest_csv_line = std::size_t{64} << 10;
// `bad_row` is set when a line is too long (a bad row of the list).
bool read_input(const std::string& path, std::string& bytes, std::string& error, bool* bad_row = nullptr);

// Prints problems or notes as "club: SOURCE:LINE[:COLUMN]: [note: ]TEXT".
void print_problems(const std::vector<Problem>& problems, const std::string& source, bool notes, std::ostream& err);

}  // namespace club
