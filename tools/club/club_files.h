// A club's three files as club reads them: the records of members.dta and
// every entry of both indexes, through the index library's safe reading
// (nothing here can end the program, whatever the files hold), and what
// ties them together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "index/check.h"
#include "platform/text/codepage.h"
#include "roster/member_record.h"

namespace club {

struct Entry {
  std::string key;
  std::int32_t address = 0;
};

struct IndexContents {
  bool present = false;
  index_inspect::CheckReport report;  // the invariant check
  std::vector<Entry> entries;         // in key order, as far as the check could walk
};

struct ClubFiles {
  bool data_present = false;
  std::string data;  // members.dta, byte for byte
  IndexContents numbers, names;

  std::int64_t record_count() const { return static_cast<std::int64_t>(data.size()) / member_layout::record_size; }
  bool whole_records() const { return data.size() % member_layout::record_size == 0; }
  // Whether an address is that of a record inside the file.
  bool record_boundary(std::int64_t address) const;
  MemberRecord record_at(std::int32_t address) const;  // a record_boundary
};

// Reads DIR's files (each found without regard to case). False with
// `error` ("PATH: reason") when members.dta is there and cannot be read; an
// index that cannot be read is told by its report (not readable).
bool read_club(const std::filesystem::path& dir, ClubFiles& files, std::string& error);

// Reads one index by its DOS name, relative to the current directory.
IndexContents read_index(const std::string& dos_name, int dups);

// How the stored keys of one index compare with club's rule.
struct KeyRules {
  long checked = 0;  // entries whose record could be read
  long differing = 0;
  std::string example;  // the first that differs, for the message
  std::string seems;    // the other rule they follow, when one fits all of them
  // The other code page, when that rule is club's own under it: the
  // club's PCs use that page, and the keys are sound.
  std::optional<platform::CodePage> keys_page;
};
// `page`: the code page the keys are shown in, and the name rule's.
KeyRules number_key_rules(const ClubFiles& files, platform::CodePage page);
KeyRules name_key_rules(const ClubFiles& files, platform::CodePage page);
// When the name keys follow club's rule under the other code page only:
// "the keys follow club's rule under code page 850, not 437: give
// --codepage 850", for a command that would go wrong under `page`.
std::optional<std::string> wrong_code_page(const ClubFiles& files, platform::CodePage page);
// One line for an index whose keys follow another rule ("" when they follow ours).
std::string key_rule_problem(const std::string& index_name, const KeyRules& rules, const std::string& our_rule,
                             platform::CodePage page);

inline constexpr const char* number_rule = "the number as written";
inline constexpr const char* name_rule =
    "the surname, a space and the first name, accents folded, upper-cased, cut to 24 bytes";

// The problems that keep club from changing the files: one line each,
// starting with the file's name, none when the files agree (what `club
// check` checks).
std::vector<std::string> club_problems(const ClubFiles& files, platform::CodePage page);

}  // namespace club
