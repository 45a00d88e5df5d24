// The roster's line for a record, worked out from its column rules, for the
// targets that check the line building against it.
#pragma once

#include <algorithm>
#include <string>

#include "roster/member_record.h"

namespace fuzzing {

inline std::string text_at(const MemberRecord& r, int offset) {
  std::string s;
  for (std::size_t i = static_cast<std::size_t>(offset); i < r.bytes.size() && r.bytes[i] != 0; ++i)
    s += static_cast<char>(r.bytes[i]);
  return s;
}

inline std::string plus_for_minus(std::string s) {
  std::replace(s.begin(), s.end(), '-', '+');
  return s;
}

// The roster's line, worked out from the column rules.
inline std::string expected_line(const MemberRecord& r) {
  std::string c1 = text_at(r, 8), c2 = text_at(r, 24), c3 = text_at(r, 0);
  std::string line = c1 + std::string(c1.size() < 14 ? 14 - c1.size() : 0, ' ') + c2;
  if (line.size() < 28) line.append(28 - line.size(), ' ');
  return line + c3 + " " + text_at(r, 40) + " " + text_at(r, 38) + " " + "  -Handicap-> " +
         plus_for_minus(text_at(r, 88)) + "  -Index-> " + plus_for_minus(text_at(r, 92));
}

}  // namespace fuzzing
