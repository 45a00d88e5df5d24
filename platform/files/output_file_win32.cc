// The output rule on Windows, as far as this build goes today: the
// temporary made exclusively through the C runtime (_O_EXCL) and renamed
// over the old file. Windows keeps an open file from being deleted, so a
// temporary that can be deleted is one no run holds. Devices (NUL, CON)
// and the file's security are the Windows home's to add.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "platform/files/output_file.h"
#include "platform/files/output_file_host.h"
#include "platform/win/win32_text.h"

namespace platform {

const char* const standard_input_path = "";

namespace fs = std::filesystem;

OutputKind output_kind_of(const std::string& path, int& error) {
  std::error_code ec;
  fs::file_status st = fs::status(fs::path(widen(path)), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    error = ec.value();
    return OutputKind::other;
  }
  switch (st.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none: return OutputKind::missing;
    case fs::file_type::regular: return OutputKind::regular;
    case fs::file_type::directory: return OutputKind::directory;
    case fs::file_type::character: return OutputKind::device_or_fifo;
    default: error = 0; return OutputKind::other;
  }
}

int output_create_temporary(const std::string& path, int& error, std::uint64_t& device, std::uint64_t& inode) {
  int fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) error = errno;
  device = inode = 0;
  return fd;
}

int output_open_into(const std::string& path, int& error) {
  int fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) error = errno;
  return fd;
}

int output_write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    int n = _write(fd, p, chunk);
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int output_sync(int fd) { return _commit(fd) != 0 ? errno : 0; }
int output_close(int fd) { return _close(fd) != 0 ? errno : 0; }

bool output_same_file(const std::string& path, std::uint64_t, std::uint64_t) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(fs::path(widen(path)), ec));
}

bool output_same_identity(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(fs::path(widen(a)), fs::path(widen(b)), ec);
}

bool output_remove_if_stale(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

std::string attributes_keepable(const std::string&) { return ""; }
std::string keep_attributes(const std::string&, const std::string&) { return ""; }

}  // namespace platform
