// What the roster prints: the listing types with their headers and filters,
// and the line built from one member record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "roster/member_record.h"

// The ListingType of a command-line argument: leading white space and a
// sign, then digits up to the first other character, taken as a 32-bit
// number whose low 16 bits, signed, are the type. No leading number reads
// as 0, and 65539 as 3.
std::int16_t listing_type_from(std::string_view argument);

// The header of types 1 to 7; nullptr for any other type, which has none.
const char* header_text(std::int16_t type);

// Whether a record is listed under the type: exact, case-sensitive
// whole-text comparisons of sex and member_class. Types outside 1 to 7
// pass nothing.
bool passes_filter(std::int16_t type, const MemberRecord& record);

// The text with every "-" turned into "+".
std::string minus_to_plus(std::string_view text);

// The line for a record, without its line end: column1_text, spaces up to
// column 15, column2_text, spaces up to column 29, then column3_text, sex,
// member_class, handicap and index with their labels. Texts of any length
// are taken whole.
std::string build_line(const MemberRecord& record);
