/*
 * Carries a worked-out change of a club from reading the files to the report. A caller opens the
 * club with open_club, which refuses files that disagree, and fills a Plan from what was read;
 * apply_plan then writes the data file, has change_index edit copies of the indexes, and commits
 * them together. The Change object handed from call to call stands for the folder, the work copies
 * and the backup, so it must have been begun before apply_plan uses it. The remaining functions
 * put members and plans into words.
 */
#include "tools/club/plan.h"

#include <fstream>
#include <ostream>

#include "index/index.h"
#include "platform/text/shown_text.h"
#include "roster/member_files.h"

namespace club {

namespace {

// The index's work copy: the old file copied, or a new one, changed
// through the library.
bool change_index(Change& change, const char* name, std::int16_t dups, bool present,
                  const std::vector<IndexChange>& changes, std::string& error) {
  IndexFile ix{};
  if (present) {
    if (!change.copy_to_work(name, error)) return false;
    index_open(change.work_name(name), ix, dups);
  } else {
    index_create(change.work_name(name), ix, dups);
  }
  // Applied in the order given, so where an index refuses equal keys, a deletion that frees a key
  // has to stand before the insertion that uses it again. The first failure ends the work; what
  // was done up to then is only in the work copy.
  for (const IndexChange& c : changes) {
    std::optional<KeyEntry> entry = make_key_entry(c.key, c.address);
    if (!entry) {
      error = std::string(name) + ": the key " + in_quotes(c.key) + " does not fit an index entry";
      index_close(ix);
      return false;
    }
    std::int16_t done = c.insert ? index_insert(*entry, ix) : index_delete(*entry, ix);
    if (done != 1) {
      error = std::string(name) + ": the entry " + in_quotes(c.key) + " at " + std::to_string(c.address) + " could not be " +
              (c.insert ? "inserted (the key is there already)" : "deleted (it is not there)") +
              "; nothing was changed";
      index_close(ix);
      return false;
    }
  }
  index_close(ix);
  return true;
}

}  // namespace

void keep_order_of_equal_keys(std::vector<IndexChange>& changes) {
  std::map<std::string, std::vector<std::size_t>> insertions;  // key -> where it is inserted
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (changes[i].insert) insertions[changes[i].key].push_back(i);
  // Only addresses trade places. Insertions of one key for 0, 1238 and 2476 become 2476, 1238 and
  // 0; with the newest first they come out as 0, 1238, 2476. A key is listed here with at least
  // one position, so size() - 1 cannot wrap, and a single one swaps nothing.
  for (const auto& [key, at] : insertions)
    for (std::size_t low = 0, high = at.size() - 1; low < high; ++low, --high)
      std::swap(changes[at[low]].address, changes[at[high]].address);
}

bool read_club_files(Change& change, const std::string& dir, Change::Mode mode, ClubFiles& files, std::ostream& err) {
  std::string error;
  if (!change.begin(dir, mode, error, err) || !read_club(change.dir(), files, error)) {
    err << "club: " << platform::shown_text(error) << "\n";
    return false;
  }
  // Read after the files: a change under way holds them until it is whole.
  if (mode == Change::Mode::read && change_unfinished(change.dir().string())) {
    err << "club: " << unfinished_change_error(change.dir()) << "\n";
    return false;
  }
  return true;
}

bool open_club(Change& change, const std::string& dir, Change::Mode mode, platform::CodePage page, ClubFiles& files,
               bool& fresh, std::ostream& err) {
  if (!read_club_files(change, dir, mode, files, err)) return false;
  // True only when all three files are missing; a club that has lost one of them goes through the
  // check below.
  fresh = !files.data_present && !files.numbers.present && !files.names.present;
  if (fresh) return true;
  std::vector<std::string> problems = club_problems(files, page);
  if (problems.empty()) return true;
  // Each problem begins with its file's name, so joining it to the folder with / gives a line that
  // starts with the file's path.
  for (const std::string& p : problems) err << "club: " << shown(change.dir() / p) << "\n";
  err << "club: " << shown(change.dir()) << ": the files were left as they are";
  // Keys made under the other code page are sound: a rekey would only move members out of order.
  if (std::optional<platform::CodePage> other = name_key_rules(files, page).keys_page) {
    std::string option = "--codepage " + std::to_string(static_cast<int>(*other));
    // A lone problem is taken to be the keys' code page, which the option settles; with more than
    // one, check and reindex are named instead.
    if (problems.size() == 1)
      err << "; run club again with " << option << "\n";
    else
      err << "; `club check " << option << "` lists what is wrong, `club reindex " << option
          << "` rebuilds the indexes\n";
  } else {
    err << "; `club check` lists what is wrong, `club reindex` rebuilds the indexes"
        << " (`club reindex --rekey` with club's keys)\n";
  }
  return false;
}

bool apply_plan(Change& change, const ClubFiles& files, const Plan& plan, const std::string& what,
                std::ostream& err) {
  std::string error;
  std::vector<std::string> names;
  bool ok = true;
  // A file the plan leaves alone stays out of `names` and is not written again; a missing one is
  // written even without changes, so a new club gets its three files.
  if (plan.data_changed || !files.data_present) {
    ok = write_whole_file(change.work_path(member_files::members_data), plan.data, error);
    names.push_back(member_files::members_data);
  }
  if (ok && (!plan.numbers.empty() || !files.numbers.present)) {
    ok = change_index(change, member_files::number_index, 0, files.numbers.present, plan.numbers, error);
    names.push_back(member_files::number_index);
  }
  if (ok && (!plan.names.empty() || !files.names.present)) {
    // The 1 lets the index hold equal keys, since two members can share a name; the number index
    // is opened with 0.
    ok = change_index(change, member_files::name_index, 1, files.names.present, plan.names, error);
    names.push_back(member_files::name_index);
  }
  // The new files are written aside first: a failure there touched nothing.
  if (!ok) error += "; nothing was changed";
  if (!ok || !change.commit(names, what, error, err)) {
    change.end_if_signalled();  // a failure a caught signal caused is the signal's end
    err << "club: " << platform::shown_text(error) << "\n";
    return false;
  }
  return true;
}

std::string shown_member(const Member& m, platform::CodePage page) {
  std::string s = platform::shown_text(page, m.number()) + " " + platform::shown_text(page, m.text[f_surname]);
  if (!m.text[f_first_name].empty()) s += " " + platform::shown_text(page, m.text[f_first_name]);
  return s;
}

std::string change_description(const Member& before, const Member& after, platform::CodePage page) {
  std::string s = shown_member(before, page);
  // Becomes a comma after the first difference; if no text differs, the result is just the member.
  const char* between = ": ";
  for (int f = 0; f < field_count; ++f)
    if (before.text[f] != after.text[f]) {
      s += std::string(between) + field_info(static_cast<Field>(f)).title + " " +
           in_quotes(page, before.text[f]) + " to " + in_quotes(page, after.text[f]);
      between = ", ";
    }
  return s;
}

std::map<std::int32_t, std::string> keys_by_address(const IndexContents& index) {
  std::map<std::int32_t, std::string> keys;
  // emplace keeps the first key met if an address occurs twice.
  for (const Entry& e : index.entries) keys.emplace(e.address, e.key);
  return keys;
}

void report_plan(const Plan& plan, const fs::path& dir, const fs::path& backup, bool dry_run, std::ostream& out) {
  const char* would = dry_run ? "would " : "";
  for (const std::string& line : plan.added) out << would << "add " << line << "\n";
  for (const std::string& line : plan.changed) out << would << "change " << line << "\n";
  for (const std::string& line : plan.removed) out << would << "remove " << line << "\n";
  out << "club: " << shown(dir) << ": " << plan.added.size() << " added, " << plan.changed.size()
      << " changed, " << plan.removed.size() << " removed";
  // Asked first, so a dry run says so even when the plan is empty.
  if (dry_run)
    out << " (a dry run: nothing was changed)";
  else if (plan.added.empty() && plan.changed.empty() && plan.removed.empty())
    out << ": the files are as they were";
  else if (!backup.empty())
    out << "; the old files are in " << shown(backup);
  out << "\n";
}

}  // namespace club
