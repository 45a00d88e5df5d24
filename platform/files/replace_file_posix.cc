// Replacing files on a POSIX host: fsync, rename, and the directory synced.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_sync.h"
#include "platform/files/replace_file.h"
#include "platform/files/replace_file_host.h"

namespace platform {

void host_remove_file(const char* path) { ::unlink(path); }

long current_process_id() { return static_cast<long>(::getpid()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string move_into_place(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? "" : std::strerror(errno);
}

std::string replace_by_rename(const std::string& temp, const std::string& target) {
  if (std::error_code ec = sync_path(temp)) return temp + ": " + ec.message();
  if (std::string error = move_into_place(temp, target); !error.empty()) return error;
  // The file is replaced now; a directory that cannot be synced only leaves
  // the rename to the system's own time.
  sync_path(host_directory_of(target));
  return "";
}

}  // namespace platform
