// A club's member list from outside (CSV, as the member import reads it),
// through to the roster's lines: every list gives its members or problems
// that name lines of the text; a list without problems gives records that
// hold each member's texts where the roster reads them, lines laid out from
// them, and name keys that a key record takes.
#include <string>

#include "fuzz/harness.h"
#include "fuzz/roster_line.h"
#include "index/index.h"
#include "roster/listing.h"
#include "tools/club/csv.h"
#include "tools/club/import.h"

namespace {

using fuzzing::fail;
using fuzzing::printable;
using fuzzing::text_at;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view csv(reinterpret_cast<const char*>(data), size);
  long lines = 1;
  for (char c : csv) lines += c == '\n';

  club::CsvResult parsed = club::csv_parse(csv);
  int last = 0;
  for (const club::CsvRow& row : parsed.rows) {
    if (row.line <= last || row.line > lines) fail("a row on line " + std::to_string(row.line));
    last = row.line;
  }
  if (!parsed.error.empty() && (parsed.error_line < 1 || parsed.error_line > lines))
    fail("an error on line " + std::to_string(parsed.error_line));

  club::MemberList list = club::members_from_csv(csv);
  for (const club::Problem& p : list.problems)
    if (p.line < 1 || p.line > lines || p.text.empty()) fail("a problem on line " + std::to_string(p.line) + ": " + p.text);
  if (!list.problems.empty()) return 0;

  for (const club::Member& m : list.members) {
    MemberRecord r = club::member_record(m);
    const std::pair<int, const std::string*> fields[] = {{0, &m.number},      {8, &m.surname}, {24, &m.first_name},
                                                         {38, &m.member_class}, {40, &m.sex},  {88, &m.handicap},
                                                         {92, &m.index}};
    for (const auto& [offset, text] : fields)
      if (text_at(r, offset) != *text)
        fail("the record holds \"" + printable(text_at(r, offset)) + "\" at " + std::to_string(offset) +
             ", not \"" + printable(*text) + "\"");
    if (build_line(r) != fuzzing::expected_line(r)) fail("the line of \"" + printable(m.surname) + "\"");
    if (!passes_filter(7, r) || passes_filter(1, r) == passes_filter(2, r))
      fail("a member neither lady nor man: \"" + printable(m.sex) + "\"");
    std::string key = club::name_key(m);
    if (!make_key_entry(key)) fail("the name key \"" + printable(key) + "\" does not fit a key record");
  }
  fuzzing::note(std::to_string(list.members.size()) + " members");
  return 0;
}
