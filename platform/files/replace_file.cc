#include "platform/files/replace_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files/host_path.h"
#include "platform/files/replace_file_host.h"
#include "platform/process/signals.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The start of every temporary name of `tag` beside the file named `base`.
std::string temporary_prefix(const std::string& base, std::string_view tag) {
  return "." + base + "." + std::string(tag) + "-";
}

// The process id in a temporary name of ours, or -1 when it is not one.
long pid_in(const std::string& name, const std::string& prefix) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return -1;
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 9) return -1;
  long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}


// The path to remove at the end, for the hooks, which may run inside a signal
// handler: a fixed buffer, and unlink only.
char at_end[4096];
volatile bool at_end_set = false;

void remove_pending() {
  if (at_end_set) host_remove_file(at_end);
}

}  // namespace

std::string host_directory_of(const std::string& path) {
  fs::path dir = host_path(path).parent_path();
  return dir.empty() ? "." : dir.string();
}

void remove_at_end(const std::string& path) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(remove_pending);
    signals_on_end(remove_pending);
  }
  at_end_set = false;
  if (path.size() >= sizeof at_end) return;  // too long to keep: the next run removes it
  std::memcpy(at_end, path.c_str(), path.size() + 1);
  at_end_set = true;
}

void forget_at_end() { at_end_set = false; }

std::string temporary_beside(const std::string& target, std::string_view tag) {
  fs::path p = host_path(target);
  std::string name = temporary_prefix(p.filename().string(), tag) + std::to_string(current_process_id()) + ".tmp";
  return (p.parent_path() / name).string();
}

int remove_stale_temporaries(const std::string& target, std::string_view tag) {
  fs::path p = host_path(target);
  std::string prefix = temporary_prefix(p.filename().string(), tag);
  std::error_code ec;
  fs::directory_iterator it(host_path(host_directory_of(target)), ec);
  int removed = 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    long pid = pid_in(name, prefix);
    if (pid < 0 || (pid != current_process_id() && process_running(pid))) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

}  // namespace platform
