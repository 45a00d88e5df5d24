// The roster's own job, on any engine: open the members data file and both
// member indexes, walk the name index from its first key, read each
// 1238-byte record at its entry's address through a DOS text stream, build
// its line and send line and line end, one byte per service call, to the
// printer (LPT1 set to /dev/null), for at most 2001 records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/keys.h"
#include "platform/print/printer.h"
#include "platform/files/text_stream.h"
#include "roster/listing.h"
#include "roster/member_record.h"

namespace bench {

inline constexpr std::size_t roster_records = 2001;
inline constexpr std::int16_t roster_listing_type = 7;  // all golfers: every record is printed

struct RosterClub {
  std::vector<MemberName> names;          // record i is member i
  std::vector<Entry> name_entries;        // name.inx: the member's name, dups allowed
  std::vector<Entry> number_entries;      // number.inx: the member number
};

// Writes members.dta in the current directory and returns what the two
// indexes must hold.
const RosterClub& roster_club();

// Whether LPT1 names a printer that is not standard output.
bool roster_printer_ready();

inline void roster_print(const std::string& text) {
  for (char c : text) platform::bios_printer(platform::printer_print_character, static_cast<std::uint8_t>(c), 0);
}

template <class Engine>
std::size_t roster_job(Engine& number_index, Engine& name_index, const std::string& number_file,
                       const std::string& name_file) {
  platform::TextStream* data = platform::text_open("members.dta", "r+").stream;
  if (!data) return 0;
  number_index.open(number_file, false, false);
  name_index.open(name_file, true, false);
  MemberRecord member;
  std::size_t printed = 0;
  std::size_t records = name_index.walk([&](std::string_view, std::int32_t address) {
    platform::text_seek(*data, address);
    platform::text_read(*data, member.bytes.data(), member.bytes.size());
    std::string line = build_line(member);
    if (passes_filter(roster_listing_type, member)) {
      roster_print(line + "\n\r");
      ++printed;
    }
    return printed < roster_records;
  });
  platform::text_close(data);
  number_index.close();
  name_index.close();
  return records;
}

}  // namespace bench
