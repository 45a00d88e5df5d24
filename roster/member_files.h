// The club's files in one directory: the data file and its two indexes,
// and the marker that a change of them under way leaves beside them.
#pragma once

namespace member_files {

inline constexpr const char* members_data = "members.dta";
inline constexpr const char* number_index = "number.inx";
inline constexpr const char* name_index = "name.inx";

// Written before the first of the files is replaced and removed after the
// last: while it is there, the files may be a mixture of old and new ones,
// and no program may read them as a club (`club recover` finishes or undoes
// the change).
inline constexpr const char* change_marker = "club-replace.marker";

}  // namespace member_files
