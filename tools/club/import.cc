/*
 * Brings a member list into a club: members whose number the club has are updated, others are
 * added, and those missing from the list are removed when the options ask for it. The list is read
 * within bounds, parsed into members and compared with the club's data and indexes; the outcome is
 * a plan of new data and index edits that is applied in one call near the end. Bad rows are
 * gathered so that they can be told together, and a single one means that nothing is applied. A
 * dry run ends with the report of its plan.
 */
#include "tools/club/import.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/text/shown_text.h"
#include "tools/club/plan.h"
#include "platform/files/host_path.h"

namespace club {

namespace {

constexpr std::size_t roster_limit = 2001;  // records the roster visits at most

// What a spreadsheet file starts with: a ZIP archive (.xlsx, .ods) or an
// OLE compound file (.xls).
bool spreadsheet_file(std::string_view bytes) {
  return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06") ||
         bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

// Empty text does not count as digits, which is why number_value refuses both "5." and ".5".
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// 0012 becomes 12, and a text of nothing but zeros becomes a single 0 instead of an empty text.
std::string without_leading_zeros(std::string_view digits) {
  std::size_t b = digits.find_first_not_of('0');
  return b == std::string_view::npos ? "0" : std::string(digits.substr(b));
}

// A handicap or an index as its value: the sign (none for zero), the whole
// part without leading zeros and the fraction without trailing ones; none
// when the text is not a number as import stores one.
std::optional<std::string> number_value(std::string_view text) {
  // For example, -07.50 loses its sign, splits into 07 and 50 and comes back as -7.5, while -0.0
  // ends as 0 because the sign is put back only on a value other than 0. A leading plus sign or a
  // decimal comma gives no value.
  bool minus = text.starts_with('-');
  if (minus) text.remove_prefix(1);
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(fraction))) return std::nullopt;
  while (fraction.ends_with('0')) fraction.remove_suffix(1);
  std::string value = without_leading_zeros(whole);
  if (!fraction.empty()) value += "." + std::string(fraction);
  return (minus && value != "0" ? "-" : "") + value;
}

bool same_number(std::string_view a, std::string_view b) {
  // x has to hold a value first: otherwise two texts that are no numbers would both be empty
  // optionals and compare as equal.
  std::optional<std::string> x = number_value(a);
  return x && x == number_value(b);
}

}  // namespace

namespace {

// Reads all of `in` into `bytes`, within the bounds a member list keeps.
bool read_bounded(std::istream& in, const std::string& shown, std::string& bytes, std::string& error, bool* bad_row) {
  bytes.clear();
  char chunk[1 << 16];
  // Kept across chunks, so that a line that runs over several of them is measured whole.
  std::size_t line_length = 0;
  long line = 1;
  while (in) {
    // The last read usually comes up short and sets the fail bit. gcount still tells how many
    // bytes arrived, and the loop ends after they have been used.
    in.read(chunk, sizeof chunk);
    auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n' || chunk[i] == '\r') {
        line += chunk[i] == '\n' || i + 1 >= n || chunk[i + 1] != '\n';
        line_length = 0;
      } else if (++line_length > longest_csv_line) {
        // A bad row; and the end of the reading, since the line may never end.
        error = shown + ":" + std::to_string(line) + ": a line longer than " + std::to_string(longest_csv_line >> 10) +
                " KiB, which no member list's row is";
        // Tells the caller that a row is at fault and not the reading, so that import_club adds
        // its closing line. The pointer may be null.
        if (bad_row) *bad_row = true;
        return false;
      }
    }
    // Tested before the append, so bytes never holds more than largest_csv; a text of exactly that
    // size still passes.
    if (bytes.size() + n > largest_csv) {
      error = shown + ": larger than " + std::to_string(largest_csv >> 20) +
              " MiB, which no member list is (ten times the largest club); nothing was read";
      return false;
    }
    bytes.append(chunk, n);
  }
  // Reaching the end sets the fail bit as well, so only bad() stands for a real read error.
  if (in.bad()) return error = "cannot read " + shown, false;
  return true;
}

}  // namespace

// Files are opened as binary, so that line ends reach the parser as they were written and the
// limits count the bytes of the file itself.
bool read_input(const std::string& path, std::string& bytes, std::string& error, bool* bad_row) {
  if (path == "-") return read_bounded(std::cin, "standard input", bytes, error, bad_row);
  std::ifstream in(platform::host_path(path), std::ios::binary);
  if (!in) {
    error = "cannot read " + shown(path) + ": " + std::error_code(errno, std::generic_category()).message();
    return false;
  }
  return read_bounded(in, shown(path), bytes, error, bad_row);
}

void print_problems(const std::vector<Problem>& problems, const std::string& source, bool notes, std::ostream& err) {
  for (const Problem& p : problems) {
    err << "club: " << shown(source);
    if (p.line) err << ":" << p.line;
    if (p.line && p.column) err << ":" << p.column;
    err << ": " << (notes ? "note: " : "") << p.text << "\n";
  }
}

int import_club(const std::string& csv_path, const std::string& dir, const ImportOptions& options, std::ostream& out,
                std::ostream& err) {
  std::string bytes, error;
  bool bad_row = false;
  if (!read_input(csv_path, bytes, error, &bad_row)) {
    err << "club: " << platform::shown_text(error) << "\n";
    if (bad_row) err << "club: nothing was written; mend the rows above and import again\n";
    return 1;
  }
  // This name hides the function shown for the rest of the body, hence the calls written
  // club::shown.
  std::string shown = csv_path == "-" ? "standard input" : csv_path;
  if (spreadsheet_file(bytes)) {
    err << "club: " << club::shown(shown) << " is a spreadsheet file, not CSV: save it as CSV (UTF-8)\n";
    return 1;
  }
  MemberList list = members_from_csv(bytes, options);
  // In the order of the list's lines (rows that could not be read are told
  // first); what concerns no line last.
  std::stable_sort(list.problems.begin(), list.problems.end(), [](const Problem& a, const Problem& b) {
    // A line of 0 is compared as INT_MAX and so goes last. The sort is stable, so several problems
    // of one line keep their order.
    return (a.line ? a.line : INT_MAX) < (b.line ? b.line : INT_MAX);
  });
  print_problems(list.notes, shown, true, err);
  if (!list.problems.empty()) {
    print_problems(list.problems, shown, false, err);
    err << "club: nothing was written; mend the rows above and import again\n";
    return 1;
  }

  std::error_code ec;
  // For a missing path status may set ec or leave it clear, so both count as missing. Any other
  // error, such as a parent directory that may not be searched, goes on to open_club.
  if (options.dry_run && !fs::exists(fs::status(platform::host_path(dir), ec)) && (!ec || ec == std::errc::no_such_file_or_directory)) {
    // A first import into a directory still to be made: every member is new.
    Plan plan;
    for (const Member& m : list.members) plan.added.push_back(shown_member(m, options.page));
    report_plan(plan, fs::absolute(platform::host_path(dir), ec).lexically_normal(), {}, true, out);
    return 0;
  }
  Change change;
  ClubFiles files;
  bool fresh = false;
  if (!open_club(change, dir, options.dry_run ? Change::Mode::read : Change::Mode::change_or_create, options.page, files, fresh, err)) return 1;

  Plan plan;
  plan.data = files.data;
  std::map<std::string, std::int32_t> by_number;
  // emplace keeps the first address if a number stands in the index twice, the same entry that
  // address_of_number finds.
  for (const Entry& e : files.numbers.entries) by_number.emplace(e.key, e.address);
  // A deletion from the name index needs the key as it stands there, so the old keys are kept by
  // address.
  std::map<std::int32_t, std::string> name_keys = keys_by_address(files.names);
  std::map<std::string, int> listed;  // stored number -> the line that lists it
  // Follows the number of members the club will have, one up for each addition and one down for
  // each removal, for the roster note at the end.
  std::int64_t reached = static_cast<std::int64_t>(by_number.size());
  // The stored numbers of all digits by their value, for a list whose
  // spreadsheet dropped the leading zeros.
  std::map<std::string, std::vector<std::string>> by_value;
  // With 0012 and 012 in the club, the value 12 leads to both, and a list that says 12 cannot tell
  // which one is meant.
  for (const auto& [number, at] : by_number)
    if (all_digits(number)) by_value[without_leading_zeros(number)].push_back(number);
  std::vector<Problem> refused, notes;
  auto shown_at = [&](const std::string& number) {
    return shown_member(member_of(files.record_at(by_number[number])), options.page);
  };

  // Taken as a copy, because the number and the handicap texts of m may be replaced below while
  // list.members stays as it was read.
  for (Member m : list.members) {
    const std::string given = m.number();
    auto found = by_number.find(m.number());
    // An exact match wins, and the value is tried only when there is none. One candidate is
    // accepted with a note, several refuse the row, and with none the row is a new member.
    if (found == by_number.end() && all_digits(m.number())) {
      auto same = by_value.find(without_leading_zeros(m.number()));
      if (same != by_value.end() && same->second.size() > 1) {
        std::string who;
        for (std::size_t i = 0; i < same->second.size(); ++i)
          who += (i == 0 ? "" : i + 1 == same->second.size() ? " or " : ", ") + shown_at(same->second[i]);
        refused.push_back({m.line, 0, "number " + in_quotes(options.page, m.number()) + " could be " + who +
                                          ": write the number as the club keeps it"});
        continue;
      }
      if (same != by_value.end()) {
        notes.push_back({m.line, 0, "number " + in_quotes(options.page, m.number()) + " is taken for " +
                                        shown_at(same->second[0]) + ", whose number keeps its leading zeros"});
        // From here on the row carries the club's own text of the number, so the update does not
        // strip the zeros and listed knows the member by its key.
        m.text[f_number] = same->second[0];
        found = by_number.find(m.number());
      }
    }
    // Rows are compared after the zeros are restored: if the club has 0012, a row with 12 and a
    // later one with 0012 mean the same member, and the second is refused.
    if (auto [it, first] = listed.emplace(m.number(), m.line); !first) {
      refused.push_back({m.line, 0, "number " + in_quotes(options.page, given) + " and the one on line " +
                                        std::to_string(it->second) + " both stand for " + shown_at(m.number())});
      continue;
    }
    if (found == by_number.end()) {
      // plan.data already holds the members added by earlier rows, so each new record gets the
      // next free offset. The limit is tested in 64 bits before the address is narrowed to 32.
      std::int64_t address = static_cast<std::int64_t>(plan.data.size());
      if (address > INT32_MAX - member_layout::record_size) {
        err << "club: " << club::shown(change.dir()) << ": members.dta cannot grow beyond what an index can address\n";
        return 1;
      }
      MemberRecord r = member_record(m);
      plan.data.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
      plan.data_changed = true;
      auto at = static_cast<std::int32_t>(address);
      plan.numbers.push_back({true, m.number(), at});
      plan.names.push_back({true, name_key(m, options.page), at});
      plan.added.push_back(shown_member(m, options.page));
      ++reached;
      continue;
    }
    std::int32_t at = found->second;
    MemberRecord r = files.record_at(at);
    Member before = member_of(r);
    for (Field f : {f_handicap, f_index}) {
      // A column that the list does not have gives nothing to compare, and set_member_texts gets
      // the same flags.
      if (!list.present[f]) continue;
      const std::string& stored = before.text[f];
      if (same_number(stored, m.text[f])) {
        m.text[f] = stored;  // a spreadsheet writes 21.0 as 21: the same value keeps its text
      } else if (stored.starts_with('-') && same_number(stored.substr(1), m.text[f])) {
        // With -2.1 stored and 2.1 listed, the values differ only in the sign. This adds a note
        // and no more: the listed 2.1 still goes into the record.
        notes.push_back({m.line, 0, shown_member(before, options.page) + ": the plus " + field_info(f).title + " " +
                                        in_quotes(options.page, stored) + " becomes " +
                                        in_quotes(options.page, m.text[f]) +
                                        ": a spreadsheet may have dropped the plus sign (write it " +
                                        platform::shown_text(options.page, stored) + ")"});
      }
    }
    // A member with nothing to change stays out of the plan, but its number is already in listed,
    // so it does not count as missing.
    if (!set_member_texts(r, m, list.present)) continue;
    // The record is overwritten at its own offset and m carries the number it was found by, so the
    // number index needs no edit.
    std::copy(r.bytes.begin(), r.bytes.end(), plan.data.begin() + at);
    plan.data_changed = true;
    Member after = member_of(r);
    std::string new_key = name_key(after, options.page);
    if (new_key != name_keys[at]) {
      plan.names.push_back({false, name_keys[at], at});
      plan.names.push_back({true, new_key, at});
    }
    plan.changed.push_back(change_description(before, after, options.page));
  }
  // listed holds the numbers as the club keeps them, so a member whose row lost its leading zeros
  // is not removed.
  if (options.remove_missing)
    for (const auto& [number, at] : by_number) {
      if (listed.count(number)) continue;
      // Only the two index entries go; the bytes of the record stay in plan.data, and no other
      // address moves.
      plan.numbers.push_back({false, number, at});
      plan.names.push_back({false, name_keys[at], at});
      plan.removed.push_back(shown_member(member_of(files.record_at(at)), options.page));
      --reached;
    }

  print_problems(notes, shown, true, err);
  // Refused rows did not stop the loop, so they are told together here. The plan built beside them
  // is dropped, and with it any removal planned for a member whose own row was refused.
  if (!refused.empty()) {
    print_problems(refused, shown, false, err);
    err << "club: nothing was written; mend the rows above and import again\n";
    return 1;
  }
  // Stands after the additions, the changes and the removals, so that it gets the name edits of
  // all three.
  keep_order_of_equal_keys(plan.names);  // members with equal names listed in the order of the list

  // A fresh club goes on to apply_plan even when the list has no members, while an existing one
  // with nothing to change is left as it is.
  if (options.dry_run || (!fresh && plan.added.empty() && plan.changed.empty() && plan.removed.empty())) {
    report_plan(plan, change, options.dry_run, out);
    return 0;
  }
  if (!apply_plan(change, files, plan, "club import " + shown, err)) return 1;
  if (fresh)
    out << "club: " << list.members.size() << " members imported into " << club::shown(dir) << "\n";
  else
    report_plan(plan, change, false, out);
  // The import has already succeeded at this point; the note does not change the result.
  if (reached > static_cast<std::int64_t>(roster_limit))
    err << "club: note: the roster lists only the first " << roster_limit << " members in name order\n";
  change.end_if_signalled();
  return 0;
}

}  // namespace club
