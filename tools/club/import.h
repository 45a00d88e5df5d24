// The member import: a club's member list, as a spreadsheet keeps it, made
// into the package's data file and its two indexes.
//
// The CSV starts with a header line that names the columns, in any order
// and without regard to case; other columns are ignored:
//
//   number      member number, 1 to 7 bytes, unique     (also: no, member number)
//   surname     1 to 15 bytes                           (also: last name, family name)
//   first name  up to 13 bytes; may be left out         (also: forename, given name)
//   class       R regular, J junior                     (also: member class)
//   sex         F lady, M man                           (also: gender)
//   handicap    up to 3 bytes; may be left out          (also: hcp)
//   index       the handicap index; may be left out     (also: handicap index)
//
// Class and sex may be written in either case and are stored upper-case. A
// plus handicap or index may be written +3 or -3; it is stored with the
// minus sign, as the package keeps it, and the roster prints it as +3.
// Texts are copied byte for byte (the package's PCs read them in their code
// page) and may hold no control characters.
//
// Written into DIR: members.dta, one 1238-byte record per row in the order
// of the CSV (all bytes that no field uses are zero); number.inx, the
// number as written, no duplicates; name.inx, duplicates allowed, keyed by
// the surname, a space and the first name (the surname alone when there is
// no first name), ASCII letters upper-cased, cut to 24 bytes. A file that
// the programs would take for one of these (MEMBERS.DTA, say) is replaced.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "roster/member_record.h"

namespace club {

struct Member {
  int line = 0;  // where the row starts in the CSV
  std::string number, surname, first_name, member_class, sex, handicap, index;
};

struct Problem {
  int line = 0;
  std::string text;
};

struct MemberList {
  std::vector<Member> members;
  std::vector<Problem> problems;  // in line order; the list is usable only without any
};

MemberList members_from_csv(std::string_view csv);

std::string name_key(const Member& member);
MemberRecord member_record(const Member& member);

// The whole import: reads the CSV (`-` is standard input), checks every row
// and, only when all are sound, writes the club into `dir` (created when
// missing). The files are made in a temporary directory inside `dir` and
// moved into place at the end, so a failure, the index library's fatal
// report included, leaves what was there before. Returns the exit code:
// 0 done, 1 bad rows or a file that could not be read or written.
int import_club(const std::string& csv_path, const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace club
