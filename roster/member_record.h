// MemberRecord: one record of members.dta, 1238 bytes at the byte offset
// that a key of the member indexes carries as its data address.
//
//   offset span  field           content
//   0      8     column3_text    third item of a roster line (the member number)
//   8      16    column1_text    opens the line (the surname)
//   24     14    column2_text    second item (the first name)
//   38     2     member_class    "R" regular member, "J" junior member
//   40     48    sex             "F" lady, "M" man; bytes 42..87 are not read
//   88     4     handicap_text   the handicap ("-3" stands for plus 3)
//   92     1146  index_text      the handicap index, up to the record's end
//
// Each field is a NUL-terminated byte string in the PC's code page; the span
// is the room up to the next field the roster reads. Bytes the roster does
// not read belong to the other programs of the package.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace member_layout {

inline constexpr int record_size = 1238;

struct Field {
  int offset;
  int span;   // bytes up to the next field, the NUL included
  int width;  // the text's own room, which a change of it zero-fills behind
              // its NUL; 0: the bytes behind the NUL are not the text's
};

// Behind the one letter of `sex` and behind the NUL of `index_text` lie
// bytes of the package's other programs: a change of those texts writes
// only the text and its NUL.
inline constexpr Field column3_text{0, 8, 8};
inline constexpr Field column1_text{8, 16, 16};
inline constexpr Field column2_text{24, 14, 14};
inline constexpr Field member_class{38, 2, 2};
inline constexpr Field sex{40, 48, 0};
inline constexpr Field handicap_text{88, 4, 4};
inline constexpr Field index_text{92, record_size - 92, 0};

}  // namespace member_layout

struct MemberRecord {
  std::array<std::uint8_t, member_layout::record_size> bytes{};
};

// The text that starts at the field: up to its NUL, never past the record's
// end. A text without a NUL in its span runs on into the next field, as it
// does for every reader of these records.
std::string_view member_text(const MemberRecord& record, member_layout::Field field);

// Writes `text` and a NUL at the field. Refuses (false, record unchanged) a
// text holding a NUL or one that does not fit the span with its NUL.
bool member_set_text(MemberRecord& record, member_layout::Field field, std::string_view text);

// A change of the text at the field, by the rule for texts that other
// programs' bytes may lie behind: the text and its NUL, then zeros up to
// the field's width; nothing else. Refuses as member_set_text does.
bool member_change_text(MemberRecord& record, member_layout::Field field, std::string_view text);
