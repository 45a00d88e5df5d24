/*
 * Turns a listing type into a header and a filter through one constant table, and a member record
 * into one printed line. Reading the type refuses no argument: whatever number comes out is looked
 * up, and one outside the table gets no header and lets no record pass. Nothing here keeps state
 * between calls.
 */
#include "roster/listing.h"

#include <algorithm>

namespace {

struct ListingKind {
  const char* header;
  const char* sex;           // nullptr: any
  const char* member_class;  // nullptr: any
};

// Row order is the type number: type 3 takes kinds[2], the lady regular members, so a moved row
// changes what a type lists.
constexpr ListingKind kinds[] = {
    {"\n\rListing of all Lady Golfers\n\n\r", "F", nullptr},
    {"\n\rListing of all Men Golfers\n\n\r", "M", nullptr},
    {"\n\rListing of Lady Regular Member Golfers\n\n\r", "F", "R"},
    {"\n\rListing of Men Regular Member Golfers\n\n\r", "M", "R"},
    {"\n\rListing of Lady Junior Member Golfers\n\n\r", "F", "J"},
    {"\n\rListing of Men Junior Member Golfers\n\n\r", "M", "J"},
    {"\n\rListing of All Golfers\n\n\r", nullptr, nullptr},
};

const ListingKind* kind_of(std::int16_t type) { return type >= 1 && type <= 7 ? &kinds[type - 1] : nullptr; }

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Adds spaces but never cuts, so a text already at the width gets no gap and the next one follows
// directly.
void pad_to(std::string& line, std::size_t width) {
  if (line.size() < width) line.append(width - line.size(), ' ');
}

}  // namespace

std::int16_t listing_type_from(std::string_view argument) {
  std::size_t i = 0;
  while (i < argument.size() && is_space(argument[i])) ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) negative = argument[i++] == '-';
  // Unsigned arithmetic wraps as the 32-bit conversion did; only the low
  // 16 bits are kept in the end.
  std::uint32_t value = 0;
  for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i)
    value = value * 10 + static_cast<std::uint32_t>(argument[i] - '0');
  // -65533 becomes 0xFFFF0003 here, whose low 16 bits are 3.
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

const char* header_text(std::int16_t type) {
  const ListingKind* kind = kind_of(type);
  return kind ? kind->header : nullptr;
}

bool passes_filter(std::int16_t type, const MemberRecord& record) {
  const ListingKind* kind = kind_of(type);
  if (!kind) return false;
  // member_text gives a string_view, so the comparison is of contents, not addresses, and "FF" is
  // not "F".
  if (kind->sex && member_text(record, member_layout::sex) != kind->sex) return false;
  if (kind->member_class && member_text(record, member_layout::member_class) != kind->member_class) return false;
  return true;
}

std::string minus_to_plus(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '-', '+');
  return result;
}

std::string build_line(const MemberRecord& record) {
  using namespace member_layout;
  std::string line(member_text(record, column1_text));
  pad_to(line, 14);
  line += member_text(record, column2_text);
  pad_to(line, 28);
  line += member_text(record, column3_text);
  line += ' ';
  line += member_text(record, sex);
  line += ' ';
  line += member_text(record, member_class);
  // This space and the two that open the label make the three before -Handicap->.
  line += ' ';
  line += "  -Handicap-> ";
  line += minus_to_plus(member_text(record, handicap_text));
  line += "  -Index-> ";
  line += minus_to_plus(member_text(record, index_text));
  return line;
}
