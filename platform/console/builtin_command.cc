#include "platform/console/builtin_command.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/console/builtin_command_host.h"
#include "platform/console/console.h"
#include "platform/files/dos_name.h"
#include "platform/files/replace_file.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"

namespace platform {
namespace {

void say(std::string_view text) {
  console_write(text);
  console_write("\n");
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](char c) { return ascii_upper(c); });
  return r;
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ascii_upper(p[0]) >= 'A' && ascii_upper(p[0]) <= 'Z';
}

bool starts_at_root(std::string_view p) { return !p.empty() && (p[0] == '\\' || p[0] == '/'); }

// The host path a DOS path names, taking "X:name" from drive X's current
// directory and a name with neither drive nor leading backslash from the
// current directory. Error 3 when the drive is not mapped.
HostName resolve(std::string_view path, const DosDirectories& dirs) {
  if (!has_drive(path)) {
    if (starts_at_root(path)) return dos_host_name(path);
    return dos_host_name_from(path, dirs.current.value_or(DosPlace{{}, {}, false}));
  }
  std::string_view rest = path.substr(2);
  if (starts_at_root(rest)) return dos_host_name(path);
  const std::optional<DosPlace>& changed = dirs.drive[ascii_upper(path[0]) - 'A'];
  DosPlace from = changed ? *changed : DosPlace{dos_drive_directory(path[0]), {}, true};
  if (from.root.empty()) return {{}, dos_path_not_found, {}};
  return dos_host_name_from(rest, from);
}

}  // namespace

std::string copy_error_text(std::int16_t dos_error, bool disk_full) {
  if (disk_full) return "Insufficient disk space";
  switch (dos_error) {
    case dos_file_not_found: return "File not found";
    case dos_path_not_found: return "Path not found";
    case dos_no_handle: return "Too many open files";
    case dos_access_denied: return "Access denied";
    case 152: return "Drive not ready";
    case 161: return "Read fault";
    default: return "General failure";
  }
}

namespace {

int fail(std::string_view message) {
  say(message);
  return 1;
}

int make_directory(std::string_view path, const DosDirectories& dirs) {
  if (path.empty()) return fail("Required parameter missing");
  HostName host = resolve(path, dirs);
  if (host.error) return fail("Invalid drive specification");
  if (!host_make_directory(host.path)) return fail("Unable to create directory");
  return 0;
}

int change_directory(std::string_view path, DosDirectories& dirs) {
  if (path.empty()) {
    if (dirs.current) {
      const DosPlace& here = *dirs.current;
      say(shown_text(here.below.empty() ? here.root : here.root + "/" + here.below));
      return 0;
    }
    say(shown_text(host_current_directory()));
    return 0;
  }
  HostName host = resolve(path, dirs);
  if (host.error) return fail("Invalid drive specification");
  if (!host_is_directory(host.path)) return fail("Invalid directory");
  if (has_drive(path))
    dirs.drive[ascii_upper(path[0]) - 'A'] = host.place;
  else
    dirs.current = host.place;
  return 0;
}

// --- the source: what "*.*" takes from a directory ---

struct SourceEntry {
  std::string name;
  Refusal refusal = Refusal::ok;
  std::string same_as;  // for a duplicate: the earlier name
};

std::string refusal_text(const SourceEntry& e, const std::string& shown) {
  switch (e.refusal) {
    case Refusal::bad_name: return "Invalid file name - " + shown + shown_text(e.name);
    case Refusal::duplicate:
      return "Duplicate file name - " + shown + shown_text(e.name) + ", the same as " + shown + shown_text(e.same_as) +
             " but for case";
    case Refusal::link_to_nothing: return "Link to a missing file - " + shown + shown_text(e.name);
    case Refusal::link_loop: return "Link that loops - " + shown + shown_text(e.name);
    case Refusal::link_to_directory: return "Link to a directory - " + shown + shown_text(e.name);
    case Refusal::not_regular: return "Not a regular file - " + shown + shown_text(e.name);
    case Refusal::ok: break;
  }
  return {};
}

// The entries "*.*" takes from a directory, in byte order of their names,
// each with why it is not copied, if it is not; false when the directory
// cannot be read.
bool list_source(const std::string& dir, std::vector<SourceEntry>& entries) {
  std::vector<std::string> names;
  if (!host_list_names(dir, names)) return false;
  for (std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    std::optional<Refusal> what = host_classify(dir + "/" + name);
    if (!what) continue;
    if (!dos_is_one_name(name)) what = Refusal::bad_name;
    entries.push_back({std::move(name), *what, {}});
  }
  std::sort(entries.begin(), entries.end(), [](const SourceEntry& x, const SourceEntry& y) { return x.name < y.name; });
  // Names that differ only in case are one name on DOS and in the target:
  // the first in byte order is taken, so no file replaces another.
  std::unordered_map<std::string, std::string> first;
  for (SourceEntry& e : entries) {
    if (e.refusal == Refusal::bad_name) continue;
    auto [at, fresh] = first.emplace(ascii_upper(e.name), e.name);
    if (!fresh) e.refusal = Refusal::duplicate, e.same_as = at->second;
  }
  return true;
}

// --- the temporaries: one of ours is the copy of a file in progress ---

// The names of our own temporaries: ".holv-copy-PID-N".
constexpr std::string_view temp_prefix = ".holv-copy-";

// The process a name of ours belongs to, or 0 when it is not one of ours.
long temp_owner(std::string_view name) {
  if (!name.starts_with(temp_prefix)) return 0;
  name.remove_prefix(temp_prefix.size());
  std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash > 9 || !digits(name.substr(0, dash)) || !digits(name.substr(dash + 1))) return 0;
  return std::stol(std::string(name.substr(0, dash)));
}

// A temporary whose process is gone was left by a killed copy.
bool left_by_a_killed_copy(std::string_view name) {
  long owner = temp_owner(name);
  if (owner <= 0) return false;
  return owner == current_process_id() || !process_running(owner);
}

// The path of the temporary in progress, for the signal hook: written only
// while temp_live is 0, read by the hook only while it is 1.
char temp_path[8192];
volatile sig_atomic_t temp_live = 0;

void remove_temp() {
  if (temp_live) host_remove_file(temp_path);
}

void temp_watch(const std::string& name) {
  if (name.size() >= sizeof temp_path) return;  // not watched; a later run removes it if left
  std::copy(name.begin(), name.end(), temp_path);
  temp_path[name.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temp_live = 1;
}

void temp_done() {
  temp_live = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The hook is in place for the length of one copy line.
class TempWatch {
 public:
  TempWatch() : id_(signals_on_end(remove_temp)) {}
  ~TempWatch() { signals_remove(id_); }
  TempWatch(const TempWatch&) = delete;
  TempWatch& operator=(const TempWatch&) = delete;

 private:
  int id_;
};

// --- the target directory, read once for the whole copy ---

class TargetDirectory {
 public:
  // Reads the names in `dir`, and removes the temporaries that killed
  // copies left there.
  explicit TargetDirectory(const std::string& dir) : dir_(dir), pid_(current_process_id()) {
    std::vector<std::string> names;
    if (!host_list_names(dir, names)) return;
    for (const std::string& name : names) {
      if (left_by_a_killed_copy(name) && host_remove_regular(dir + "/" + name)) continue;
      add(name);
    }
  }
  bool has(const std::string& name) const { return names_.count(name) != 0; }
  // The host name that a file called `name` has in the directory: the one
  // that matches exactly, else the first in byte order that matches without
  // regard to case, else `name` itself.
  const std::string& name_for(const std::string& name) const {
    if (has(name)) return name;
    auto at = folded_.find(ascii_upper(name));
    return at == folded_.end() ? name : at->second;
  }
  void add(const std::string& name) {
    names_.insert(name);
    auto [at, fresh] = folded_.emplace(ascii_upper(name), name);
    if (!fresh && name < at->second) at->second = name;
  }
  const std::string& path() const { return dir_; }

  // The next name for a temporary in the directory, watched by the hook
  // from now until temp_done().
  std::string next_temp() {
    std::string temp = dir_ + "/" + std::string(temp_prefix) + std::to_string(pid_) + "-" + std::to_string(++temps_);
    temp_watch(temp);
    return temp;
  }

 private:
  std::string dir_;
  long pid_;
  unsigned long temps_ = 0;
  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::string> folded_;
};

// --- copying one file ---

// Copies one file into the target as `dest_name`. The copy is written
// beside its final name and renamed over it when complete, so a copy that
// fails leaves the file that was there as it was. "" on success, else the
// message.
std::string copy_file(const std::string& source, const std::string& dest_name, TargetDirectory& target) {
  std::string failure = host_copy_file(source, target.path() + "/" + dest_name, target.has(dest_name),
                                       [&target] { return target.next_temp(); });
  temp_done();
  return failure;
}

std::string copied(int count) { return "        " + std::to_string(count) + " file(s) copied"; }

int copy_files(std::string_view args, const DosDirectories& dirs, CopyResult& result) {
  result = {};
  std::size_t blank = args.find(' ');
  std::string_view source = args.substr(0, blank);
  std::string_view target = blank == std::string_view::npos ? std::string_view() : args.substr(blank + 1);
  auto refuse = [&](CopyResult::End end, std::string_view message, bool count = true) {
    result.end = end;
    say(message);
    if (count) say(copied(0));
    return 1;
  };
  if (source.empty()) return refuse(CopyResult::End::no_files, "Required parameter missing", false);
  if (source.size() < 3 || source.substr(source.size() - 3) != "*.*")
    return refuse(CopyResult::End::no_files, "Invalid parameter - " + shown_text(source), false);
  std::string_view source_dir = source.substr(0, source.size() - 3);
  std::string shown = shown_text(ascii_upper(source_dir));

  HostName from = resolve(source_dir, dirs);
  if (from.error) return refuse(CopyResult::End::no_files, "Invalid drive specification");
  std::vector<SourceEntry> entries;
  if (!list_source(from.path, entries) || entries.empty())
    return refuse(CopyResult::End::no_files, "File not found - " + shown_text(ascii_upper(source)));
  HostName to = resolve(target, dirs);
  if (to.error) return refuse(CopyResult::End::no_target, "Invalid drive specification");
  if (!host_is_directory(to.path)) return refuse(CopyResult::End::no_target, "Invalid directory");

  TempWatch watch;
  TargetDirectory into(to.path);
  int count = 0;
  for (const SourceEntry& e : entries) {
    if (e.refusal != Refusal::ok) {
      say(refusal_text(e, shown));
      continue;
    }
    say(shown + shown_text(e.name));
    const std::string& dest_name = into.name_for(e.name);
    std::string failure = copy_file(from.path + "/" + e.name, dest_name, into);
    if (!failure.empty()) {
      say(failure);
      continue;
    }
    into.add(dest_name);
    ++count;
  }
  say(copied(count));
  result.files = static_cast<int>(entries.size());
  result.not_copied = result.files - count;
  return result.not_copied == 0 ? 0 : 1;
}

}  // namespace

int builtin_command(std::string_view line, DosDirectories& dirs, std::optional<CopyResult>* copy) {
  std::size_t blank = line.find(' ');
  std::string word = ascii_upper(line.substr(0, blank));
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  if (word == "MD" || word == "MKDIR") return make_directory(rest, dirs);
  if (word == "CD" || word == "CHDIR") return change_directory(rest, dirs);
  if (word == "COPY") {
    CopyResult result;
    int status = copy_files(rest, dirs, result);
    if (copy) *copy = result;
    return status;
  }
  if (word.empty()) return 0;
  return fail("Bad command or file name");
}

}  // namespace platform
