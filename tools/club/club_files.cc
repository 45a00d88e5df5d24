/*
 * Loads a club's data file and its two indexes into memory and reports where they disagree.
 * read_club fills a ClubFiles, taking the data bytes through the DOS file layer and the index
 * entries through read_index; the checks after that use only this copy. club_problems ties the
 * indexes together by record address, while compare_keys recomputes each key from its record and,
 * where keys differ, looks for another rule that explains them. An address has to pass
 * record_boundary before record_at may use it.
 */
#include "tools/club/club_files.h"

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/files/dos_file.h"
#include "platform/files/dos_name.h"
#include "roster/member_files.h"
#include "tools/club/members.h"
#include "tools/club/replace.h"

namespace club {

namespace {

std::string cut(std::string s) {
  if (s.size() > 24) s.resize(24);
  return s;
}

// Strips spaces only, not tabs. For "  12 " b is 2 and the last non-blank is at 3, so two
// characters are kept. A string of blanks has to return early, since substr would throw on npos.
std::string trim_blanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// "0042" gives "42"; "0" and "000" both give an empty string and so compare equal.
std::string without_leading_zeros(std::string_view s) {
  std::size_t b = s.find_first_not_of('0');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

// Another key rule: whether a stored key follows it for a record.
struct Rule {
  const char* description;
  std::function<bool(const std::string& key, const Member& m)> fits;
};

// The key function is copied into the rule, which can therefore outlive this call. The description
// is kept as a bare pointer, so pass string literals.
Rule keyed(const char* description, std::function<std::string(const Member&)> key) {
  return {description, [key](const std::string& stored, const Member& m) { return stored == key(m); }};
}

// Compares each entry's stored key with club's rule; for those that differ,
// tries the other rules a program may have used.
KeyRules compare_keys(const ClubFiles& files, const IndexContents& index, platform::CodePage page,
                      const std::function<std::string(const Member&)>& ours, const std::vector<Rule>& others) {
  KeyRules rules;
  // Every rule starts as a candidate and drops out at the first differing key it does not explain.
  std::vector<bool> fits(others.size(), true);
  for (const Entry& e : index.entries) {
    // record_at does no check of its own, so bad addresses are passed over here; club_problems
    // reports them. They do not count in checked.
    if (!files.record_boundary(e.address)) continue;
    Member m = member_of(files.record_at(e.address));
    ++rules.checked;
    std::string expected = ours(m);
    // Keys that follow club's rule are not tried against the others, so the rule named in seems is
    // known to hold only for the keys that differ.
    if (e.key == expected) continue;
    // The count before the increment is 0 only for the first differing key, so the example stays
    // that one.
    if (rules.differing++ == 0)
      rules.example = in_quotes(page, e.key) + " for the record at " + std::to_string(e.address) +
                      ", where club's rule gives " + in_quotes(page, expected);
    for (std::size_t r = 0; r < others.size(); ++r)
      if (fits[r] && !others[r].fits(e.key, m)) fits[r] = false;
  }
  // With nothing differing all candidates are still standing, and the first would be named for no
  // reason. When several fit, the earliest in the list wins, so the order of others matters.
  if (rules.differing)
    for (std::size_t r = 0; r < others.size(); ++r)
      if (fits[r]) {
        rules.seems = others[r].description;
        break;
      }
  return rules;
}

}  // namespace

// The 64-bit address keeps the sum from overflowing near the top of the 32-bit range. With three
// whole records, 0, 1 and 2 times record_size pass and 3 times does not; a partial record at the
// end is refused too.
bool ClubFiles::record_boundary(std::int64_t address) const {
  return address >= 0 && address % member_layout::record_size == 0 &&
         address + member_layout::record_size <= static_cast<std::int64_t>(data.size());
}

// Precondition: record_boundary(address) holds, otherwise the copy runs outside data.
MemberRecord ClubFiles::record_at(std::int32_t address) const {
  MemberRecord r;
  std::copy_n(data.begin() + address, member_layout::record_size, r.bytes.begin());
  return r;
}

IndexContents read_index(const std::string& dos_name, int dups) {
  IndexContents contents;
  index_inspect::IndexReader reader;
  std::int16_t opened = reader.open(dos_name);
  // 2 is the DOS error for a file not found. Any other failure leaves the index present, with the
  // reason in report.error.
  contents.present = opened != 2;
  if (opened != 0) {
    contents.report.error = index_inspect::dos_error_text(opened);
    return contents;
  }
  // One pass yields both the report and the entries, kept in the order index_check hands them
  // over.
  contents.report = index_inspect::index_check(reader, dups, [&](std::int32_t, const index_inspect::DecodedEntry& e) {
    contents.entries.push_back({e.key, e.address});
  });
  return contents;
}

// Returns false only when members.dta exists but cannot be opened or read. A missing file is
// recorded in its present flag, and trouble in an index goes into that index's report, so the
// caller has to look at both.
bool read_club(const std::filesystem::path& dir, ClubFiles& files, std::string& error) {
  // Relative to the current directory, which Change::begin made `dir`.
  auto dos_name = [&](const char* name) { return std::string(name); };
  // members.dta through the DOS file layer, open until both indexes are
  // read: its lock waits for a change that another program is putting in
  // place, which holds all three files until its last rename.
  platform::FileOps& ops = platform::file_ops();
  // 0 stands for no open file; both fail and the normal end close only a nonzero handle.
  std::int16_t handle = 0;
  std::int16_t opened = ops.open(dos_name(member_files::members_data), platform::DosAccess::read_only, handle);
  files.data_present = opened != platform::dos_file_not_found;
  // Serves failures before and after the open, closing the handle if there is one. The error_code
  // overload of status keeps a second failure from throwing while the first is being described.
  auto fail = [&](std::int16_t dos_error) {
    fs::path path = club_file(dir, member_files::members_data);
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    // The DOS layer refuses what is not a file with "access denied": say what it is.
    bool not_file = dos_error == platform::dos_access_denied && fs::exists(st) && !fs::is_regular_file(st);
    error = shown(path) + ": " +
            (not_file ? std::string("not a regular file") : index_inspect::dos_error_text(dos_error));
    if (handle) ops.close(handle);
    return false;
  };
  if (files.data_present) {
    if (opened) return fail(opened);
    std::int64_t length = 0;
    if (std::int16_t e = ops.length(handle, length)) return fail(e);
    files.data.resize(static_cast<std::size_t>(length));
    std::size_t at = 0;
    // A read may deliver less than was asked for: with 300 bytes wanted and 200 delivered, the
    // next round asks for 100 at offset 200.
    while (at < files.data.size()) {
      std::size_t done = 0;
      if (std::int16_t e = ops.read_at(handle, static_cast<std::int64_t>(at), files.data.data() + at,
                                       files.data.size() - at, done))
        return fail(e);
      if (done == 0) break;  // cut short meanwhile
      at += done;
    }
    // Drops the zero bytes that resize put in and no read filled, so that they are not taken for
    // records.
    files.data.resize(at);
  }
  files.numbers = read_index(dos_name(member_files::number_index), 0);
  files.names = read_index(dos_name(member_files::name_index), 1);
  if (handle) ops.close(handle);
  return true;
}

KeyRules number_key_rules(const ClubFiles& files, platform::CodePage page) {
  std::vector<Rule> others = {
      {"the number with leading zeros",
       [](const std::string& key, const Member& m) {
         // For number "42" the key "0042" fits: it is longer and both strip to "42". The length
         // test refuses keys that have lost zeros, such as "42" for number "042".
         return key.size() > m.number().size() && without_leading_zeros(key) == without_leading_zeros(m.number());
       }},
      {"the number padded with blanks",
       [](const std::string& key, const Member& m) { return key != m.number() && trim_blanks(key) == m.number(); }},
      keyed("the number upper-cased", [](const Member& m) { return ascii_upper(m.number()); }),
  };
  return compare_keys(files, files.numbers, page, [](const Member& m) { return m.number(); }, others);
}

KeyRules name_key_rules(const ClubFiles& files, platform::CodePage page) {
  auto s = [](const Member& m) { return m.text[f_surname]; };
  auto f = [](const Member& m) { return m.text[f_first_name]; };
  // Without a first name the separator is left out too, so the key does not end in a stray space
  // or comma.
  auto joined = [=](const Member& m, const std::string& between) {
    return f(m).empty() ? s(m) : s(m) + between + f(m);
  };
  platform::CodePage other = page == platform::CodePage::cp437 ? platform::CodePage::cp850 : platform::CodePage::cp437;
  auto theirs = [other](const Member& m) { return name_key(m, other); };
  std::vector<Rule> others = {
      // First: a club whose PCs use the other code page, forgotten in this run.
      keyed(other == platform::CodePage::cp850 ? "club's rule under code page 850" : "club's rule under code page 437",
            theirs),
      keyed("the surname, a space and the first name, upper-cased with accents kept",
            [=](const Member& m) { return cut(ascii_upper(joined(m, " "))); }),
      keyed("the surname, a space and the first name as written, not upper-cased",
            [=](const Member& m) { return cut(joined(m, " ")); }),
      keyed("the surname alone, upper-cased", [=](const Member& m) { return name_key(s(m), "", page); }),
      keyed("the surname and the first name without a space",
            [=](const Member& m) { return name_key(s(m) + f(m), "", page); }),
      keyed("the surname, a comma and the first name",
            [=](const Member& m) { return name_key(joined(m, ","), "", page); }),
      keyed("the first name, a space and the surname", [=](const Member& m) { return name_key(f(m), s(m), page); }),
  };
  auto ours = [page](const Member& m) { return name_key(m, page); };
  // seems stays empty when no key differs, so the second comparison below runs only if the other
  // code page explained all the differing keys.
  KeyRules rules = compare_keys(files, files.names, page, ours, others);
  // Sound under the other page only when every key follows it there, not only those that differ here.
  if (rules.seems == others.front().description && compare_keys(files, files.names, other, theirs, {}).differing == 0)
    rules.keys_page = other;
  return rules;
}

// Gives a value only when keys_page is set, that is, when all checked name keys follow the rule
// under the other page. The casts print enum values, which therefore have to equal the page
// numbers.
std::optional<std::string> wrong_code_page(const ClubFiles& files, platform::CodePage page) {
  std::optional<platform::CodePage> other = name_key_rules(files, page).keys_page;
  if (!other) return std::nullopt;
  std::string n = std::to_string(static_cast<int>(*other));
  return "the keys follow club's rule under code page " + n + ", not " + std::to_string(static_cast<int>(page)) +
         ": give --codepage " + n;
}

// An empty result means no problem, and callers test for that.
std::string key_rule_problem(const std::string& index_name, const KeyRules& rules, const std::string& our_rule,
                             platform::CodePage page) {
  if (rules.differing == 0) return {};
  // Comes before the general message because seems is set in this case as well, and here a
  // definite remedy can be given. Only name_key_rules sets keys_page.
  if (rules.keys_page) {
    std::string n = std::to_string(static_cast<int>(*rules.keys_page));
    return index_name + ": " + std::to_string(rules.differing) + " of " + std::to_string(rules.checked) +
           " keys do not follow club's rule under code page " + std::to_string(static_cast<int>(page)) +
           ", but all follow it under code page " + n + ": the club's PCs use code page " + n + "; set HOLV_CODEPAGE=" +
           n + " or give --codepage " + n + " (first: " + rules.example + ")";
  }
  return index_name + ": " + std::to_string(rules.differing) + " of " + std::to_string(rules.checked) +
         " keys do not follow club's rule (" + our_rule + "); " +
         (rules.seems.empty() ? "they follow no rule club knows" : "they seem to be " + rules.seems) +
         " (first: " + rules.example + ")";
}

std::vector<std::string> club_problems(const ClubFiles& files, platform::CodePage page) {
  std::vector<std::string> problems;
  const std::string data_name = member_files::members_data;
  if (!files.data_present) problems.push_back(data_name + ": not there");
  if (!files.whole_records())
    problems.push_back(data_name + ": " + std::to_string(files.data.size()) + " bytes are not a whole number of " +
                       std::to_string(member_layout::record_size) + "-byte records (" +
                       std::to_string(files.data.size() % member_layout::record_size) + " bytes over)");
  // The position ties each index to its map in reached, and 1 - i below is the other index.
  const std::pair<const IndexContents*, std::string> indexes[] = {{&files.numbers, member_files::number_index},
                                                                  {&files.names, member_files::name_index}};
  // The maps point into files.entries, which stay put while files is const. Being ordered by
  // address, they also give the later messages in that order.
  std::map<std::int32_t, const Entry*> reached[2];
  for (int i = 0; i < 2; ++i) {
    const auto& [ix, name] = indexes[i];
    if (!ix->present) {
      problems.push_back(name + ": not there");
      continue;
    }
    if (!ix->report.readable) problems.push_back(name + ": cannot be read: " + ix->report.error);
    for (const std::string& p : ix->report.problems) problems.push_back(name + ": " + p);
    for (const Entry& e : ix->entries) {
      // Skipping the entry keeps its address out of reached, so the record_at call further down
      // gets only record starts.
      if (!files.record_boundary(e.address)) {
        problems.push_back(name + ": the entry " + in_quotes(page, e.key) + " points at " + std::to_string(e.address) +
                           ", which is not the start of a record in " + data_name);
        continue;
      }
      // emplace keeps the first entry for an address, so a third one is reported against the first
      // key again.
      if (!reached[i].emplace(e.address, &e).second)
        problems.push_back(name + ": the record at " + std::to_string(e.address) + " is reached twice (" +
                           in_quotes(page, reached[i][e.address]->key) + " and " + in_quotes(page, e.key) + ")");
    }
  }
  // If one index is missing, that has been said already; comparing would add a line for every
  // record the other one reaches.
  if (files.numbers.present && files.names.present) {
    for (int i = 0; i < 2; ++i)
      for (const auto& [address, e] : reached[i])
        if (!reached[1 - i].count(address))
          problems.push_back(indexes[i].second + ": the record at " + std::to_string(address) + " (" +
                             in_quotes(page, e->key) + ") is not in " + indexes[1 - i].second);
  }
  std::map<std::string, std::int32_t> numbers;
  // The numbers come from the records, not from the index keys, so a duplicate shows even where
  // the keys differ. With one number at three rising addresses a, b and c, the messages name a and
  // b, then a and c.
  for (const auto& [address, e] : reached[0]) {
    std::string number = member_of(files.record_at(address)).number();
    if (auto [it, fresh] = numbers.emplace(number, address); !fresh)
      problems.push_back(data_name + ": the number " + in_quotes(page, number) + " is in the records at " + std::to_string(it->second) +
                         " and " + std::to_string(address));
  }
  // A missing index has no entries, so nothing differs and no message is added.
  if (std::string p = key_rule_problem(member_files::number_index, number_key_rules(files, page), number_rule, page);
      !p.empty())
    problems.push_back(p);
  if (std::string p = key_rule_problem(member_files::name_index, name_key_rules(files, page), name_rule, page);
      !p.empty())
    problems.push_back(p);
  return problems;
}

}  // namespace club
