// club add, club set and club remove: one member at a time, through the
// index library's insertions and deletions on copies of both indexes.
#include <map>
#include <ostream>

#include "tools/club/commands.h"
#include "tools/club/plan.h"

namespace club {

namespace {

// What the command line gives of a member. The text of a field means something only where its flag
// in given is set; set_member passes the same flags on, so that only those fields are checked and
// written.
struct Assigned {
  std::array<bool, field_count> given{};
  Member member;
};

// One value of the command line made into its stored text.
bool command_value(Field f, const std::string& arg, const TextOptions& options, std::string& stored,
                   std::ostream& err) {
  // Either of the two steps may refuse the argument, and both leave the reason in p for the one
  // message below. stored is written only on success.
  Problem p;
  std::string note;
  std::optional<std::string> text = list_text(arg, options, p, note);
  if (text) text = stored_value(f, *text, options, 1, p);
  if (!text) {
    err << "club: " << field_info(f).title << ": " << p.text << "\n";
    return false;
  }
  stored = *text;
  return true;
}

// FIELD=VALUE arguments; false (usage, 2) or a bad value (1) in `code`.
bool assignments_of(const std::vector<std::string>& args, const TextOptions& options, Assigned& a, int& code,
                    std::ostream& err) {
  for (const std::string& arg : args) {
    // The first equals sign ends the field name, so a value may hold more of them. Without one, or
    // with a name that field_named does not know, f is empty and the usage message follows.
    std::size_t eq = arg.find('=');
    std::optional<Field> f = eq == std::string::npos ? std::nullopt : field_named(arg.substr(0, eq));
    if (!f) {
      err << "club: " << in_quotes(arg) << " is not FIELD=VALUE with a FIELD of number, surname, first name, class, "
          << "sex, handicap or index\n";
      code = 2;
      return false;
    }
    // A repeated field is refused instead of letting the last one win: class=A class=B ends with
    // code 2 before B is looked at.
    if (a.given[*f]) {
      err << "club: " << field_info(*f).title << " is given twice\n";
      code = 2;
      return false;
    }
    a.given[*f] = true;
    if (!command_value(*f, arg.substr(eq + 1), options, a.member.text[*f], err)) {
      code = 1;
      return false;
    }
  }
  return true;
}

// Walks the number index from the front and compares whole texts, so 12 does not find 0012;
// matching digits by their value is done in import_club alone. The number has to be in its stored
// form, as command_value makes it, because that is what the callers compare with the keys.
std::optional<std::int32_t> address_of_number(const ClubFiles& files, const std::string& number) {
  for (const Entry& e : files.numbers.entries)
    if (e.key == number) return e.address;
  return std::nullopt;
}

// Opens the club for a change and finds the member whose number is
// `stored` (`number` as given). False with everything said.
bool open_member(Change& change, const std::string& dir, const std::string& number, const std::string& stored,
                 const TextOptions& options, ClubFiles& files, std::int32_t& at, std::ostream& err) {
  bool fresh = false;
  if (!open_club(change, dir, Change::Mode::change, options.page, files, fresh, err)) return false;
  std::optional<std::int32_t> found = address_of_number(files, stored);
  if (!found) {
    err << "club: no member has the number " << in_quotes(number) << "\n";
    return false;
  }
  at = *found;
  return true;
}

// Applies the plan, and says what was done.
int finish(Change& change, const ClubFiles& files, const Plan& plan, const std::string& what, std::ostream& out,
           std::ostream& err) {
  // The report comes after the plan has been applied, so a failure returns 1 without listing
  // changes that were not made.
  if (!apply_plan(change, files, plan, what, err)) return 1;
  report_plan(plan, change, false, out);
  change.end_if_signalled();
  return 0;
}

}  // namespace

// Checks all arguments before the club is opened, then plans one new record at the end of the data
// and one entry in each index. Returns 2 for wrong usage, 1 for a refused value or a failure, and
// 0 when the member is in.
int add_member(const std::string& dir, const std::string& number, const std::string& surname,
               const std::vector<std::string>& assignments, const ImportOptions& options, std::ostream& out,
               std::ostream& err) {
  Assigned a;
  int code = 1;
  if (!assignments_of(assignments, options, a, code, err)) return code;
  // Both come as parameters of their own. Their texts and flags are filled in only after this
  // test, so a flag set here can only come from an assignment.
  if (a.given[f_number] || a.given[f_surname]) {
    err << "club: the number and the surname are given before the fields\n";
    return 2;
  }
  if (!command_value(f_number, number, options, a.member.text[f_number], err) ||
      !command_value(f_surname, surname, options, a.member.text[f_surname], err))
    return 1;
  a.given[f_number] = a.given[f_surname] = true;
  std::vector<Problem> problems;
  std::array<bool, field_count> all;
  // A new member is checked on every field, also on those not given, whereas set_member checks
  // only the fields it is to change.
  all.fill(true);
  check_member(a.member, all, problems);
  for (const Problem& p : problems) err << "club: " << p.text << "\n";
  if (!problems.empty()) return 1;
  // The note is a remark and does not stop the member from being added.
  if (std::optional<std::string> note = layout_note(a.member, options.page)) err << "club: note: " << *note << "\n";

  Change change;
  ClubFiles files;
  bool fresh = false;
  // Opening may create the club, so it comes after the checks above: a bad value then leaves no
  // new club behind.
  if (!open_club(change, dir, Change::Mode::change_or_create, options.page, files, fresh, err)) return 1;
  if (std::optional<std::int32_t> at = address_of_number(files, a.member.number())) {
    err << "club: the number " << in_quotes(number) << " is the member "
        << shown_member(member_of(files.record_at(*at)), options.page) << "; `club set` changes a member\n";
    return 1;
  }
  Plan plan;
  plan.data = files.data;
  std::int64_t address = static_cast<std::int64_t>(plan.data.size());
  // An address is the byte offset of a record in the data and is kept in 32 bits. The test leaves
  // room for the whole record, so its end stays within INT32_MAX too.
  if (address > INT32_MAX - member_layout::record_size) {
    err << "club: " << shown(dir) << ": members.dta cannot grow beyond what an index can address\n";
    return 1;
  }
  MemberRecord r = member_record(a.member);
  plan.data.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  plan.data_changed = true;
  auto at = static_cast<std::int32_t>(address);
  // The leading flag tells an insertion (true) from a deletion (false). Both new entries point at
  // the same record.
  plan.numbers.push_back({true, a.member.number(), at});
  plan.names.push_back({true, name_key(a.member, options.page), at});
  plan.added.push_back(shown_member(a.member, options.page));
  return finish(change, files, plan, "club add " + number, out, err);
}

// Rewrites one record where it stands, so its address stays the same and an index is edited only
// when its own key changes. The number parameter finds the member; a number among the assignments
// is the new one.
int set_member(const std::string& dir, const std::string& number, const std::vector<std::string>& assignments,
               const ImportOptions& options, std::ostream& out, std::ostream& err) {
  Assigned a;
  int code = 1;
  if (!assignments_of(assignments, options, a, code, err)) return code;
  std::string stored_number;
  if (!command_value(f_number, number, options, stored_number, err)) return 1;
  std::vector<Problem> problems;
  check_member(a.member, a.given, problems);
  for (const Problem& p : problems) err << "club: " << p.text << "\n";
  if (!problems.empty()) return 1;

  Change change;
  ClubFiles files;
  std::int32_t at = 0;
  if (!open_member(change, dir, number, stored_number, options, files, at, err)) return 1;
  // Setting a number to what it already is passes; only a different one has to be free.
  if (a.given[f_number] && a.member.number() != stored_number && address_of_number(files, a.member.number())) {
    err << "club: the number " << in_quotes(options.page, a.member.number()) << " is another member's\n";
    return 1;
  }
  MemberRecord r = files.record_at(at);
  // Taken before set_member_texts changes r, since the description of the change needs both
  // states.
  Member before = member_of(r);
  bool changed = set_member_texts(r, a.member, a.given);
  Plan plan;
  plan.data = files.data;
  if (changed) {
    Member after = member_of(r);
    if (std::optional<std::string> note = layout_note(after, options.page)) err << "club: note: " << *note << "\n";
    std::copy(r.bytes.begin(), r.bytes.end(), plan.data.begin() + at);
    plan.data_changed = true;
    if (after.number() != stored_number) {
      // A key is changed by deleting the old entry and inserting the new one with the same
      // address.
      plan.numbers.push_back({false, stored_number, at});
      plan.numbers.push_back({true, after.number(), at});
    }
    // The deletion has to name the key that the index holds, so it is looked up there by address
    // and not worked out again from the old record.
    std::string old_key = keys_by_address(files.names)[at];
    if (std::string new_key = name_key(after, options.page); new_key != old_key) {
      plan.names.push_back({false, old_key, at});
      plan.names.push_back({true, new_key, at});
    }
    plan.changed.push_back(change_description(before, after, options.page));
  }
  // Values equal to the stored ones leave an empty plan, which is reported but not applied; the
  // result is still 0.
  if (!changed) {
    report_plan(plan, change, false, out);
    return 0;
  }
  return finish(change, files, plan, "club set " + number, out, err);
}

// Takes the member out of both indexes and leaves the bytes of the record in the data. The plan's
// data is therefore not marked as changed, and the addresses of all other members stay valid.
int remove_member(const std::string& dir, const std::string& number, const ImportOptions& options, std::ostream& out,
                  std::ostream& err) {
  std::string stored_number;
  if (!command_value(f_number, number, options, stored_number, err)) return 1;
  Change change;
  ClubFiles files;
  std::int32_t at = 0;
  if (!open_member(change, dir, number, stored_number, options, files, at, err)) return 1;
  Plan plan;
  plan.data = files.data;
  plan.numbers.push_back({false, stored_number, at});
  plan.names.push_back({false, keys_by_address(files.names)[at], at});
  plan.removed.push_back(shown_member(member_of(files.record_at(at)), options.page));
  return finish(change, files, plan, "club remove " + number, out, err);
}

}  // namespace club
