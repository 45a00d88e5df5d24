// club check and club recover.
#include <ostream>

#include "platform/text/shown_text.h"
#include "roster/member_files.h"
#include "tools/club/commands.h"
#include "tools/club/plan.h"

namespace club {

// Returns 2 when the club cannot be examined, 1 when a change is unfinished or problems were
// found, and 0 when it is sound. Failures to examine go to err, findings to out.
int check_club(const std::string& dir, const ImportOptions& options, std::ostream& out, std::ostream& err) {
  Change change;
  std::string error;
  ClubFiles files;
  if (!change.begin(dir, Change::Mode::read, error, err) || !read_club(change.dir(), files, error)) {
    err << "club: " << platform::shown_text(error) << "\n";
    return 2;
  }
  // Read after the files: a change under way holds them until it is whole.
  if (change_unfinished(change.dir().string())) {
    out << unfinished_change_error(change.dir()) << "\n";
    return 1;
  }
  // One or two missing files are findings for club_problems; with all three absent there is
  // nothing to check.
  if (!files.data_present && !files.numbers.present && !files.names.present) {
    err << "club: " << shown(dir) << ": holds none of " << member_files::members_data << ", " << member_files::number_index
        << " and " << member_files::name_index << "\n";
    return 2;
  }
  // club_problems would list an unreadable index too, but with result 1. Stopping here gives 2 and
  // keeps the other index from being matched against incomplete entries.
  for (const auto& [ix, name] : {std::pair{&files.numbers, member_files::number_index}, {&files.names, member_files::name_index}})
    if (ix->present && !ix->report.readable) {
      err << "club: " << shown(change.dir() / name) << ": cannot be read: " << ix->report.error << "\n";
      return 2;
    }
  std::vector<std::string> problems = club_problems(files, options.page);
  for (const std::string& p : problems) out << shown(change.dir() / p) << "\n";
  if (!problems.empty()) return 1;
  out << "club: " << shown(dir) << ": sound, " << files.numbers.entries.size() << " members\n";
  return 0;
}

int recover_club(const std::string& dir, std::ostream& out, std::ostream& err) {
  Change change;
  std::string error;
  // Asked before begin, because the last message is about the state the command found, not the one
  // begin leaves.
  bool unfinished = change_unfinished(dir);
  if (!change.begin(dir, Change::Mode::change, error, out)) {
    err << "club: " << platform::shown_text(error) << "\n";
    return 1;
  }
  if (!unfinished) out << "club: " << shown(dir) << ": no change was unfinished\n";
  return 0;
}

}  // namespace club
