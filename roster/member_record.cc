/*
 * Reads and writes the NUL-terminated texts at fixed offsets of a record's bytes. Reading stops at
 * the record's end rather than the field's, while writing keeps to the field's span.
 */
#include "roster/member_record.h"

#include <cstring>

// The view points into the record's own bytes, so it changes when the record is overwritten and
// must not outlive it.
std::string_view member_text(const MemberRecord& record, member_layout::Field field) {
  const auto* start = record.bytes.data() + field.offset;
  std::size_t room = record.bytes.size() - static_cast<std::size_t>(field.offset);
  const void* nul = std::memchr(start, 0, room);
  std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) : room;
  return {reinterpret_cast<const char*>(start), length};
}

bool member_set_text(MemberRecord& record, member_layout::Field field, std::string_view text) {
  if (text.size() + 1 > static_cast<std::size_t>(field.span) || text.find('\0') != std::string_view::npos)
    return false;
  std::memcpy(record.bytes.data() + field.offset, text.data(), text.size());
  record.bytes[static_cast<std::size_t>(field.offset) + text.size()] = 0;
  return true;
}

bool member_change_text(MemberRecord& record, member_layout::Field field, std::string_view text) {
  if (!member_set_text(record, field, text)) return false;
  std::size_t behind = static_cast<std::size_t>(field.offset) + text.size() + 1;
  std::size_t end = static_cast<std::size_t>(field.offset + field.width);
  // "Lee" in column1_text zeroes bytes 12 to 23; a width of 0 puts the end before `behind`, so
  // nothing is cleared.
  if (behind < end) std::memset(record.bytes.data() + behind, 0, end - behind);
  return true;
}
