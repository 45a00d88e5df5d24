#include "tools/club/replace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>

#include "index/check.h"
#include "platform/files/dos_file.h"
#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"
#include "platform/files/file_sync.h"
#include "platform/files/output_file.h"
#include "platform/files/replace_file.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"
#include "roster/member_files.h"
#include "platform/files/host_path.h"

namespace club {

namespace {

constexpr const char* work_prefix = ".club-work-";
constexpr const char* old_work_prefix = ".club-import-";  // what earlier versions left
constexpr const char* owner_name = "owner";
constexpr const char* backup_dir_name = "club-backup";
constexpr std::size_t backups_kept = 10;
const std::string club_names[] = {member_files::members_data, member_files::number_index,
                                  member_files::name_index};

bool missing(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// Size and checksum (FNV-1a, 64 bits) of a file's bytes: enough to tell a
// whole new file from an old one or a torn one.
struct Fingerprint {
  std::uintmax_t size = 0;
  std::uint64_t sum = 0;
  bool operator==(const Fingerprint&) const = default;
};

std::optional<Fingerprint> fingerprint(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Fingerprint f;
  f.sum = 14695981039346656037ull;
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      f.sum ^= static_cast<unsigned char>(buffer[i]);
      f.sum *= 1099511628211ull;
    }
    f.size += static_cast<std::uintmax_t>(n);
  }
  if (in.bad()) return std::nullopt;
  return f;
}

// A copy to a new file, synced, with the attributes of the file copied.
bool copy_whole(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::remove(to, ec);  // an earlier attempt's
  error = platform::copy_to_new_file(from.string(), to.string());
  return error.empty();
}

bool sync(const fs::path& path, std::string& error) {
  if (std::error_code ec = platform::sync_path(path.string())) {
    error = fs_error(path, ec);
    return false;
  }
  return true;
}

bool is_plain_directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// The marker: which files a change puts in place, and how each looks old
// and new. Lines of tab-separated fields.
struct MarkedFile {
  std::string name;       // the club file, relative to the directory, as found
  std::string work_copy;  // its work copy, inside the work directory
  Fingerprint fresh;
  std::optional<Fingerprint> old;  // none: there was no such file
};

struct Marker {
  std::string what, work, backup;  // work and backup relative to the directory; backup may be empty
  std::vector<MarkedFile> files;
};

std::string marker_text(const Marker& m) {
  std::ostringstream s;
  s << "holvane club change\nwhat\t" << m.what << "\nwork\t" << m.work << "\nbackup\t" << m.backup << "\n";
  for (const MarkedFile& f : m.files) {
    s << "file\t" << f.name << "\t" << f.work_copy << "\t" << f.fresh.size << "\t" << f.fresh.sum;
    if (f.old)
      s << "\t" << f.old->size << "\t" << f.old->sum;
    else
      s << "\t-\t-";
    s << "\n";
  }
  s << "end\n";
  return s.str();
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::optional<std::uint64_t> number(const std::string& text) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// A file name of the directory itself: one component, nothing that climbs.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::optional<Marker> parse_marker(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "holvane club change") return std::nullopt;
  Marker m;
  bool ended = false;
  while (std::getline(lines, line)) {
    std::vector<std::string> f = split_tabs(line);
    if (f[0] == "end" && f.size() == 1) {
      ended = true;
      break;
    }
    if (f[0] == "what" && f.size() == 2) {
      m.what = f[1];
    } else if (f[0] == "work" && f.size() == 2 && plain_name(f[1])) {
      m.work = f[1];
    } else if (f[0] == "backup" && f.size() == 2) {
      m.backup = f[1];
    } else if (f[0] == "file" && f.size() == 7 && plain_name(f[1]) && plain_name(f[2])) {
      MarkedFile file{f[1], f[2], {}, {}};
      auto size = number(f[3]), sum = number(f[4]);
      if (!size || !sum) return std::nullopt;
      file.fresh = {*size, *sum};
      if (f[5] != "-" || f[6] != "-") {
        auto old_size = number(f[5]), old_sum = number(f[6]);
        if (!old_size || !old_sum) return std::nullopt;
        file.old = Fingerprint{*old_size, *old_sum};
      }
      m.files.push_back(file);
    } else {
      return std::nullopt;
    }
  }
  // A marker is renamed into place whole, so one without its end is not ours.
  if (!ended || m.work.empty() || m.files.empty()) return std::nullopt;
  return m;
}

bool write_synced(const fs::path& path, const std::string& bytes, std::string& error) {
  return write_whole_file(path, bytes, error) && sync(path, error);
}

// The host's one-step replacement, which on Windows also replaces a file
// this run holds.
bool move_into_place(const fs::path& from, const fs::path& to, std::string& error) {
  if (std::string why = platform::move_into_place(from.string(), to.string()); !why.empty()) {
    error = to.string() + ": " + why;
    return false;
  }
  return true;
}

bool remove_marker(const fs::path& dir, std::string& error) {
  std::error_code ec;
  fs::remove(club_file(dir, member_files::change_marker), ec);
  if (ec) {
    error = fs_error(club_file(dir, member_files::change_marker), ec);
    return false;
  }
  return sync(dir, error);
}

// Puts back the old files of a marked change: each file the change made
// that is not its old self is copied from the backup (through a new file
// renamed over it), or removed when there was none before.
bool undo(const fs::path& dir, const Marker& m, std::string& error) {
  fs::path work = dir / m.work;
  std::error_code ec;
  fs::create_directory(work, ec);  // a place for the copies, if it went
  for (const MarkedFile& f : m.files) {
    fs::path file = dir / f.name;
    std::optional<Fingerprint> now = fingerprint(file);
    if (now == f.old) continue;
    if (!f.old) {
      fs::remove(file, ec);
      if (ec) return error = fs_error(file, ec), false;
      continue;
    }
    fs::path saved = dir / m.backup / f.name;
    if (m.backup.empty() || fingerprint(saved) != f.old) {
      error = fs_error(saved, std::make_error_code(std::errc::no_such_file_or_directory)) +
              " (the backup of the old file is not there as it was)";
      return false;
    }
    fs::path copy = work / ("undo-" + f.name);
    if (!copy_whole(saved, copy, error)) return false;
    // The file as it now stands has the attributes the old one had.
    if (std::string why = platform::keep_attributes(copy.string(), file.string()); !why.empty())
      return error = why, false;
    if (!move_into_place(copy, file, error)) return false;
  }
  return sync(dir, error);
}

// Claimed by a live run: its work directory is in use.
bool claimed(const fs::path& work) { return platform::claim_held((work / owner_name).string()); }

bool remove_stale_work(const fs::path& dir, std::string& error, std::ostream& notes) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return error = fs_error(dir, ec), false;
  std::vector<fs::path> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if ((name.rfind(work_prefix, 0) == 0 || name.rfind(old_work_prefix, 0) == 0) && is_plain_directory(it->path()) &&
        !claimed(it->path()))
      stale.push_back(it->path());
  }
  if (ec) return error = fs_error(dir, ec), false;
  for (const fs::path& p : stale) {
    fs::remove_all(p, ec);
    if (ec) return error = fs_error(p, ec), false;
    notes << "club: note: removed " << shown(p) << ", left by a run that ended before it changed the files\n";
  }
  return true;
}

bool recover_marked(const fs::path& dir, std::string& error, std::ostream& notes) {
  fs::path marker_path = club_file(dir, member_files::change_marker);
  std::error_code ec;
  fs::file_status st = fs::symlink_status(marker_path, ec);
  if (ec && !missing(ec)) return error = fs_error(marker_path, ec), false;
  if (!fs::exists(st)) return true;
  std::ostringstream text;
  {
    // Closed before the marker goes: Windows removes no file that is open.
    std::ifstream in(marker_path, std::ios::binary);
    text << in.rdbuf();
    if (!in) return error = fs_error(marker_path, std::error_code(errno, std::generic_category())), false;
  }
  std::optional<Marker> m = parse_marker(text.str());
  if (!m) {
    error = shown(marker_path) +
            ": not a marker this program wrote; the files are left as they are (when no program of the package is "
            "changing them, remove it and run `club check`)";
    return false;
  }
  fs::path work = dir / m->work;
  if (claimed(work)) {
    error = shown(dir) + ": another run of club is putting its files in place; try again when it has ended";
    return false;
  }
  // Forward when every new file is whole, where it waits or already in place.
  bool forward = true;
  std::vector<const MarkedFile*> waiting;
  for (const MarkedFile& f : m->files) {
    if (fingerprint(work / f.work_copy) == f.fresh)
      waiting.push_back(&f);
    else if (fingerprint(dir / f.name) != f.fresh)
      forward = false;
  }
  if (forward) {
    for (const MarkedFile* f : waiting)
      if (!move_into_place(work / f->work_copy, dir / f->name, error)) return false;
    if (!sync(dir, error) || !remove_marker(dir, error)) return false;
    notes << "club: " << shown(dir) << ": finished a change that was interrupted (" << platform::shown_text(m->what) << ")\n";
  } else {
    if (!undo(dir, *m, error) || !remove_marker(dir, error)) return false;
    notes << "club: " << shown(dir) << ": undid a change that was interrupted (" << platform::shown_text(m->what)
          << "): its new files were not whole; the files are as they were before it\n";
  }
  fs::remove_all(work, ec);
  return true;
}

// The work of the change under way, removed however the program ends
// before the marker is written (the index library ends it with exit()).
fs::path pending_work;
std::vector<fs::path> pending_made;
// This run's claim on its work directory; given up before the directory
// goes, since Windows removes no file that is open.
platform::Claim work_claim;

void remove_pending_work() {
  std::error_code ec;
  if (!pending_work.empty()) {
    // Windows removes no file that is open: the claim, and the work copies
    // the index library had open when it ended the program.
    work_claim.release();
    platform::close_all_files();
    fs::remove_all(pending_work, ec);
  }
  pending_work.clear();
  // Windows removes no directory that is the current one.
  if (!pending_made.empty()) fs::current_path(pending_made.back().parent_path(), ec);
  for (const fs::path& made : pending_made) fs::remove(made, ec);  // only while empty
  pending_made.clear();
}

CommitHook commit_hook = nullptr;

void step_done(int step) {
  if (commit_hook) commit_hook(step);
}

std::string backup_stamp() {
  std::time_t now = std::time(nullptr);
  char text[32] = "00000000-000000";
  if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", local);
  return text;
}

// A backup's name: YYYYMMDD-HHMMSS and a number within that second,
// -NNN (earlier versions wrote none for the first and -N after it), so
// that (stamp, number) is the order they were made in.
struct BackupName {
  std::string stamp;
  int number = 0;
  auto operator<=>(const BackupName&) const = default;
};

std::optional<BackupName> backup_name(const std::string& name) {
  auto digits = [&](std::size_t from, std::size_t n) {
    return name.size() >= from + n && name.substr(from, n).find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(0, 8) || name.size() < 15 || name[8] != '-' || !digits(9, 6)) return std::nullopt;
  BackupName b{name.substr(0, 15), 1};
  if (name.size() == 15) return b;
  if (name[15] != '-' || name.size() > 20 || !digits(16, name.size() - 16)) return std::nullopt;
  b.number = std::stoi(name.substr(16));
  return b;
}

std::string backup_dir_text(const BackupName& b) {
  std::string number = std::to_string(b.number);
  return b.stamp + "-" + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

// A backup is whole once its manifest is written (the last step of making
// it); the mark, written first, says it is being made. Earlier versions
// wrote neither: theirs count as whole.
constexpr const char* backup_mark = ".in-progress";
constexpr const char* backup_manifest = "manifest";
constexpr const char* manifest_title = "holvane club backup";

bool backup_torn(const fs::path& backup) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(backup / backup_mark, ec));
}

// The backups of `backups`, whole ones and torn ones, oldest first.
void list_backups(const fs::path& backups, std::vector<std::pair<BackupName, fs::path>>& whole,
                  std::vector<fs::path>& torn) {
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::optional<BackupName> b = backup_name(it->path().filename().string());
    if (!b || !is_plain_directory(it->path())) continue;
    if (backup_torn(it->path()))
      torn.push_back(it->path());
    else
      whole.emplace_back(*b, it->path());
  }
  std::sort(whole.begin(), whole.end());
}

// Removes torn backups (a run killed while making them) and keeps the
// newest `backups_kept` whole ones.
void prune_backups(const fs::path& backups, std::ostream& notes) {
  std::vector<std::pair<BackupName, fs::path>> whole;
  std::vector<fs::path> torn;
  list_backups(backups, whole, torn);
  std::error_code ec;
  for (const fs::path& p : torn) {
    fs::remove_all(p, ec);
    if (ec)
      notes << "club: note: could not remove the unfinished backup " << fs_error(p, ec) << "\n";
    else
      notes << "club: note: removed " << shown(p) << ", a backup left unfinished by a run that was ended\n";
  }
  for (std::size_t i = 0; i + backups_kept < whole.size(); ++i) {
    fs::remove_all(whole[i].second, ec);
    if (ec) notes << "club: note: could not remove the old backup " << fs_error(whole[i].second, ec) << "\n";
  }
}

// Makes a new backup directory in `backups`, named after all the others of
// this second.
bool new_backup_dir(const fs::path& backups, fs::path& made, std::string& error) {
  std::vector<std::pair<BackupName, fs::path>> whole;
  std::vector<fs::path> torn;
  list_backups(backups, whole, torn);
  BackupName next{backup_stamp(), 1};
  // A clock put back (the hour repeated when summer time ends) must not
  // give the new backup a name that sorts before older ones, or pruning
  // would take it first: it follows the newest there is.
  std::vector<BackupName> all;
  for (const auto& [b, p] : whole) all.push_back(b);
  for (const fs::path& p : torn)
    if (auto b = backup_name(p.filename().string())) all.push_back(*b);
  for (const BackupName& b : all)
    if (b.stamp > next.stamp) next = {b.stamp, 1};
  for (const BackupName& b : all)
    if (b.stamp == next.stamp) next.number = std::max(next.number, b.number + 1);
  std::error_code ec;
  for (; next.number <= 999; ++next.number) {
    fs::path target = backups / backup_dir_text(next);
    if (fs::create_directory(target, ec)) {
      made = target;
      return true;
    }
    if (ec) return error = fs_error(target, ec), false;
  }
  return error = shown(backups) + ": a thousand backups in one second; try again in a second", false;
}

// The manifest of a whole backup: each file's name, size and checksum.
std::string backup_manifest_text(const std::vector<std::pair<std::string, Fingerprint>>& files) {
  std::ostringstream s;
  s << manifest_title << "\n";
  for (const auto& [name, f] : files) s << "file\t" << name << "\t" << f.size << "\t" << f.sum << "\n";
  s << "end\n";
  return s.str();
}

}  // namespace

bool backup_whole(const fs::path& backup, std::string& why) {
  if (backup_torn(backup)) return why = "it was never finished", false;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(backup / backup_manifest, ec))) return true;  // an earlier version's
  std::ifstream in(backup / backup_manifest, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != manifest_title) return why = "its manifest is not one of ours", false;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    std::vector<std::string> f = split_tabs(line);
    if (f.size() != 4 || f[0] != "file" || !plain_name(f[1])) return why = "its manifest is damaged", false;
    std::optional<Fingerprint> now = fingerprint(backup / f[1]);
    if (!now || std::to_string(now->size) != f[2] || std::to_string(now->sum) != f[3])
      return why = f[1] + " is not as it was backed up", false;
  }
  if (!ended) return why = "its manifest is cut short", false;
  return true;
}

bool write_whole_file(const fs::path& path, const std::string& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = fs_error(path, std::error_code(errno ? errno : EIO, std::generic_category()));
    return false;
  }
  return true;
}

void set_commit_hook(CommitHook hook) { commit_hook = hook; }

bool change_unfinished(const std::string& dir) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(club_file(platform::host_path(dir), member_files::change_marker), ec));
}

std::string unfinished_change_error(const fs::path& dir) {
  return shown(club_file(dir, member_files::change_marker)) + ": a change of the files did not finish; `club recover " +
         shown(dir) + "` finishes or undoes it";
}

std::string fs_error(const fs::path& path, const std::error_code& ec) { return shown(path) + ": " + ec.message(); }
std::string fs_error(const std::string& path, const std::error_code& ec) {
  return platform::shown_text(path) + ": " + ec.message();
}

std::string shown(const fs::path& path) { return platform::shown_text(path.string()); }
std::string shown(const std::string& path) { return platform::shown_text(path); }

fs::path club_file(const fs::path& dir, const std::string& name) {
  return platform::host_path(platform::dos_host_name(name, dir.string()).path);
}

// The exclusive locks on the club's files from the start of a change to its
// last rename (the DOS file layer's replacement locks): a roster waits for
// them and then opens the new files; another change waits and then reads
// what this one put in place.
struct Change::Holds {
  std::vector<platform::ReplaceLock> locks;
  std::vector<std::string> names;  // the DOS name each lock was taken by
  // `name` is a DOS name in the current directory, the club's.
  std::string hold(const std::string& name) {
    platform::ReplaceLock lock;
    if (std::int16_t error = lock.lock(name))
      return error == platform::dos_access_denied ? "in use by another program (or not to be written)"
                                                  : index_inspect::dos_error_text(error);
    locks.push_back(std::move(lock));
    names.push_back(name);
    return {};
  }
  // Once `name` leads to its new file: that one is held (where the host's
  // lock is on the file rather than the name), or nothing when another
  // program got to it first, which only reads the new file.
  void relock(const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) locks[i].relock();
  }
  void release() {
    locks.clear();
    names.clear();
  }
};

Change::Change() : holds_(std::make_unique<Holds>()) {}

Change::~Change() { abandon(); }

void Change::abandon() {
  if (committed_ || marked_) return;
  holds_->release();
  remove_pending_work();
  work_.clear();
}

bool Change::begin(const std::string& dir_text, Mode mode, std::string& error, std::ostream& notes) {
  bool create = mode == Mode::change_or_create;
  std::error_code ec;
  if (dir_text.empty()) return error = "the directory name is empty", false;
  fs::path dir = fs::absolute(platform::host_path(dir_text), ec).lexically_normal();
  if (ec) return error = fs_error(dir_text, ec), false;
  if (dir.has_parent_path() && dir.filename().empty()) dir = dir.parent_path();  // no trailing separator
  fs::file_status st = fs::status(dir, ec);
  if (ec && !missing(ec)) return error = fs_error(dir_text, ec), false;
  if (!fs::exists(st)) {
    if (!create) return error = fs_error(dir_text, std::make_error_code(std::errc::no_such_file_or_directory)), false;
    // Only the club's own directory is made: a missing parent is more
    // likely a mistyped path than a wish for a tree of directories.
    fs::file_status parent = fs::status(dir.parent_path(), ec);
    if (!fs::is_directory(parent))
      return error = fs_error(dir.parent_path(), ec ? ec : std::make_error_code(std::errc::not_a_directory)) +
                     " (only the last directory of the path is made)",
             false;
    made_.push_back(dir);
    fs::create_directory(dir, ec);
    if (ec) {
      std::error_code why = ec;
      for (const fs::path& p : made_) fs::remove(p, ec);
      made_.clear();
      return error = fs_error(dir_text, why), false;
    }
    st = fs::status(dir, ec);
  }
  if (!fs::is_directory(st)) return error = fs_error(dir_text, std::make_error_code(std::errc::not_a_directory)), false;
  fs::current_path(dir, ec);
  if (ec) return error = fs_error(dir_text, ec), false;
  dir_ = dir;
  if (mode == Mode::read) return true;  // the files tell, once read (unfinished_change_error)

  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    platform::host_file_ops();  // made first, so it is still there when the hook closes files
    std::atexit(remove_pending_work);
    cleanup_registered = true;
  }
  pending_made = made_;
  for (int sig : {SIGINT, SIGTERM}) platform::signals_catch(sig, true);
#ifdef SIGHUP  // not on Windows
  platform::signals_catch(SIGHUP, true);
#endif

  // Held before anything is looked at, so that a run that is putting its
  // files in place ends first; a change it finds unfinished is put right,
  // and the files that then bear the names are held instead.
  auto hold_all = [&] {
    holds_->release();
    if (!changeable(error)) return false;
    for (const std::string& name : club_names)
      if (std::string why = holds_->hold(name); !why.empty()) return error = shown(current(name)) + ": " + why, false;
    return true;
  };
  if (!hold_all()) {
    end_if_signalled();  // a signal ended the wait for another program's lock
    return false;
  }
  bool unfinished = change_unfinished(dir.string());
  if (!recover(dir, error, notes) || (unfinished && !hold_all())) return false;
  if (!changeable(error)) return false;
  prune_backups(dir / backup_dir_name, notes);

  std::random_device seed;
  std::mt19937 random(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100 && work_.empty(); ++attempt) {
    std::string name = work_prefix;
    for (int i = 0; i < 6; ++i) name += letters[random() % 36];
    if (fs::create_directory(dir / name, ec)) {
      work_ = dir / name;
      pending_work = work_;
    } else if (ec) {
      return error = fs_error(dir / name, ec), false;
    }
  }
  if (work_.empty()) return error = shown(dir) + ": no free name for a work directory", false;
  if (std::error_code claimed_ec = work_claim.take((work_ / owner_name).string()))
    return error = fs_error(work_ / owner_name, claimed_ec), false;
  return true;
}

bool Change::changeable(std::string& error) const {
  for (const std::string& name : club_names) {
    fs::path file = current(name);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(file, ec);
    if (!fs::exists(st)) continue;
    // A link would be replaced by a regular file, and the file it leads to
    // left stale.
    if (fs::is_symlink(st)) {
      fs::path to = fs::read_symlink(file, ec);
      return error = shown(file) + ": a symbolic link to " + shown(to) +
                     "; club changes only files that are in the club's directory itself (run it on the directory "
                     "the file is in, or put the file here); nothing was changed",
             false;
    }
    if (!fs::is_regular_file(st)) return error = shown(file) + ": not a regular file; nothing was changed", false;
    if (std::string why = platform::attributes_keepable(file.string()); !why.empty())
      return error = shown(file) + ": " + why, false;
  }
  return true;
}

std::string Change::work_name(const std::string& name) const { return work_.filename().string() + "/" + name; }

fs::path Change::current(const std::string& name) const { return club_file(dir_, name); }

bool Change::exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(current(name), ec));
}

bool Change::copy_to_work(const std::string& name, std::string& error) {
  return copy_whole(current(name), work_path(name), error);
}

bool Change::commit(const std::vector<std::string>& names, const std::string& what, std::string& error,
                    std::ostream& notes) {
  end_if_signalled();
  std::error_code ec;
  Marker m;
  m.what = what;
  m.work = work_.filename().string();

  // 1. The backup of every club file there is, synced.
  bool any_old = false;
  for (const std::string& name : club_names) any_old = any_old || exists(name);
  if (any_old) {
    fs::path backups = dir_ / backup_dir_name;
    fs::create_directory(backups, ec);
    if (ec) return error = fs_error(backups, ec), false;
    fs::path target;
    if (!new_backup_dir(backups, target, error)) return false;
    // Marked as being made until its manifest is written: a run killed
    // meanwhile leaves a backup that is never counted, and the next run
    // removes it; a run that fails removes its own.
    auto make = [&] {
      if (!write_synced(target / backup_mark, "", error) || !sync(target, error) || !sync(backups, error)) return false;
      std::vector<std::pair<std::string, Fingerprint>> saved;
      for (const std::string& name : club_names) {
        if (!exists(name)) continue;
        fs::path copy = target / current(name).filename();
        if (!copy_whole(current(name), copy, error)) return false;
        std::optional<Fingerprint> f = fingerprint(copy);
        if (!f) return error = fs_error(copy, std::error_code(EIO, std::generic_category())), false;
        saved.emplace_back(copy.filename().string(), *f);
      }
      fs::path manifest_new = target / (std::string(backup_manifest) + ".new");
      if (!write_synced(manifest_new, backup_manifest_text(saved), error) ||
          !move_into_place(manifest_new, target / backup_manifest, error) || !sync(target, error))
        return false;
      fs::remove(target / backup_mark, ec);
      if (ec) return error = fs_error(target / backup_mark, ec), false;
      return sync(target, error) && sync(backups, error) && sync(dir_, error);
    };
    if (!make()) {
      std::error_code gone;
      fs::remove_all(target, gone);
      fs::remove(backups, gone);  // only when it is empty: made for this backup alone
      return false;
    }
    backup_ = target;
    m.backup = fs::relative(target, dir_, ec).string();
    if (ec) return error = fs_error(target, ec), false;
    prune_backups(backups, notes);
  }
  step_done(1);

  // 2. The work copies, whole on the disk.
  for (const std::string& name : names) {
    MarkedFile f;
    f.name = current(name).filename().string();
    f.work_copy = name;
    // The new file keeps the mode, owner, group and ACL of the one it replaces.
    if (std::string why = platform::keep_attributes(work_path(name).string(), current(name).string()); !why.empty())
      return error = why, false;
    if (!sync(work_path(name), error)) return false;
    std::optional<Fingerprint> fresh = fingerprint(work_path(name));
    if (!fresh) return error = fs_error(work_path(name), std::error_code(EIO, std::generic_category())), false;
    f.fresh = *fresh;
    if (exists(name)) {
      f.old = fingerprint(current(name));
      if (!f.old) return error = fs_error(current(name), std::error_code(EIO, std::generic_category())), false;
    }
    m.files.push_back(f);
  }
  if (!sync(work_, error)) return false;

  // 3. The marker, before anything is replaced.
  fs::path marker_path = club_file(dir_, member_files::change_marker);
  fs::path marker_new = work_ / "marker";
  if (!write_synced(marker_new, marker_text(m), error)) return false;
  marked_ = true;
  pending_work.clear();  // from here on, a later run needs what is in it
  if (!move_into_place(marker_new, marker_path, error) || !sync(dir_, error)) {
    marked_ = false;
    pending_work = work_;
    fs::remove(marker_path, ec);
    return false;
  }
  step_done(2);

  // 4. The renames, in order; a failure puts the old files back.
  int renamed = 0;
  for (const MarkedFile& f : m.files) {
    if (!move_into_place(work_ / f.work_copy, dir_ / f.name, error)) {
      std::string undo_error;
      if (undo(dir_, m, undo_error) && remove_marker(dir_, undo_error)) {
        marked_ = false;
        pending_work = work_;
        error += "; the files are as they were";
      } else {
        error += "; the old files could not be put back (" + undo_error + "): `club recover " + shown(dir_) +
                 "` finishes or undoes the change";
      }
      return false;
    }
    holds_->relock(f.work_copy);
    step_done(2 + ++renamed);
  }
  if (!sync(dir_, error)) return false;
  step_done(3 + renamed);

  // 5. Done: the marker goes, then the work.
  if (!remove_marker(dir_, error)) return false;
  step_done(4 + renamed);
  committed_ = true;
  holds_->release();
  work_claim.release();
  fs::remove_all(work_, ec);
  if (ec) notes << "club: note: could not remove " << fs_error(work_, ec) << "\n";
  pending_made.clear();
  return true;
}

void Change::end_if_signalled() {
  if (!platform::signals_caught()) return;
  if (!committed_ && !marked_) abandon();
  platform::signals_end_if_caught();
}

bool recover(const fs::path& dir, std::string& error, std::ostream& notes) {
  return recover_marked(dir, error, notes) && remove_stale_work(dir, error, notes);
}

}  // namespace club
