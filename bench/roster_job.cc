/*
 * Builds the roster workload's data once per process: a file of member records in the current
 * directory and, in memory, the name and number entries that lead to each record. The filled list
 * of names marks the work as done, so later calls return the same club without rewriting the file.
 * A separate check requires LPT1 to be set and not empty.
 */
#include "bench/roster_job.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace bench {

const RosterClub& roster_club() {
  static RosterClub club;
  if (!club.names.empty()) return club;
  club.names = member_names(roster_records, 2001);
  std::ofstream out("members.dta", std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < club.names.size(); ++i) {
    const MemberName& name = club.names[i];
    MemberRecord record;
    std::string number("M");
    // Always five digits, M10000 to M12000 for 2001 members, so the numbers sort in record order.
    number += std::to_string(10000 + i);
    // Runs from -4 to 35.
    std::string handicap = std::to_string(static_cast<int>(i % 40) - 4);
    std::string index = std::to_string(i % 36) + "." + std::to_string(i % 10);
    member_set_text(record, member_layout::column3_text, number);
    member_set_text(record, member_layout::column1_text, name.surname);
    member_set_text(record, member_layout::column2_text, name.given);
    member_set_text(record, member_layout::member_class, i % 5 == 0 ? "J" : "R");
    member_set_text(record, member_layout::sex, i % 3 == 0 ? "F" : "M");
    member_set_text(record, member_layout::handicap_text, handicap);
    member_set_text(record, member_layout::index_text, index);
    out.write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
    std::int32_t address = address_of_entry(i);
    club.name_entries.push_back({name.key, address});
    club.number_entries.push_back({number, address});
  }
  return club;
}

bool roster_printer_ready() {
  const char* lpt1 = std::getenv("LPT1");
  return lpt1 && *lpt1;
}

}  // namespace bench
