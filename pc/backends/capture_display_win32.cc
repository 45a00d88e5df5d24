// The capture display's files on Windows: the C library's wide calls in
// binary mode, so a frame never gains a CR.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "pc/backends/capture_display_host.h"
#include "platform/win/win32_text.h"

namespace platform {

// Returns 0 or an errno value. A short write only moves the pointer on, and the loop sends the
// rest; with parts of at most 64 KiB, 192015 bytes go as 65536, 65536 and 60943.
int capture_write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    unsigned part = static_cast<unsigned>(size > 0x10000 ? 0x10000 : size);
    int n = _write(fd, p, part);
    if (n < 0) return errno;
    // No progress and no error would loop for ever, so it counts as a failure.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int capture_make_directories(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    // Each prefix that ends at a separator or at the end is made in turn: a/b/c gives a, a/b and
    // a/b/c.
    if (at != dir.size() && dir[at] != '/' && dir[at] != '\\') continue;
    std::string part = dir.substr(0, at);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive, not a directory to make
    // EEXIST also comes for a plain file; if the last part is one, the attribute check below
    // answers ENOTDIR.
    if (_wmkdir(widen(part).c_str()) != 0 && errno != EEXIST) return errno;
  }
  DWORD attributes = GetFileAttributesW(widen(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

int capture_list(const std::string& dir, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(dir + "/*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : EACCES;
  do names.push_back(narrow(found.cFileName));
  while (FindNextFileW(h, &found));
  FindClose(h);
  return 0;
}

int capture_remove(const std::string& path) { return _wunlink(widen(path).c_str()) == 0 ? 0 : errno; }

int capture_create(const std::string& path, bool append, int& fd) {
  // Old content goes even with append, which only makes each write land at the end.
  fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : 0),
              _S_IREAD | _S_IWRITE);
  return fd < 0 ? errno : 0;
}

int capture_close(int fd) { return _close(fd) == 0 ? 0 : errno; }

}  // namespace platform
