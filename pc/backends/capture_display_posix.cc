// The capture display's files on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pc/backends/capture_display_host.h"

namespace platform {

// 0, or the errno value of the failure.
int capture_write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  // A write may take only part of the data. If 10 of 15 bytes go out, the next turn sends the
  // other 5.
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// mkdir -p: every missing directory on the way is made.
int capture_make_directories(const std::string& dir) {
  // Starting at 1 skips a leading slash: /a/b makes /a, then /a/b.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST is also what mkdir says of a plain file, so the last part is checked to be a directory.
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The names include . and .., which the caller has to pass over.
int capture_list(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return 0;
}

int capture_remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int capture_create(const std::string& path, bool append, int& fd) {
  // Both kinds start empty; O_APPEND sends each write to the file's current end.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
  return fd < 0 ? errno : 0;
}

int capture_close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

}  // namespace platform
