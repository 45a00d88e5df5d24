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
#include "tools/club/members.h"

namespace {

using fuzzing::fail;
using fuzzing::printable;
using fuzzing::text_at;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view csv(reinterpret_cast<const char*>(data), size);
  // Lines end in LF, CR LF or a CR alone, as spreadsheets write them.
  long lines = 1;
  for (std::size_t i = 0; i < csv.size(); ++i)
    lines += csv[i] == '\n' || (csv[i] == '\r' && (i + 1 == csv.size() || csv[i + 1] != '\n'));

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
    for (int f = 0; f < club::field_count; ++f) {
      int offset = club::field_info(static_cast<club::Field>(f)).where.offset;
      if (text_at(r, offset) != m.text[f])
        fail("the record holds \"" + printable(text_at(r, offset)) + "\" at " + std::to_string(offset) +
             ", not \"" + printable(m.text[f]) + "\"");
    }
    if (build_line(r) != fuzzing::expected_line(r)) fail("the line of \"" + printable(m.text[club::f_surname]) + "\"");
    if (!passes_filter(7, r) || passes_filter(1, r) == passes_filter(2, r))
      fail("a member neither lady nor man: \"" + printable(m.text[club::f_sex]) + "\"");
    std::string key = club::name_key(m);
    if (!make_key_entry(key)) fail("the name key \"" + printable(key) + "\" does not fit a key record");
  }
  fuzzing::note(std::to_string(list.members.size()) + " members");
  return 0;
}
