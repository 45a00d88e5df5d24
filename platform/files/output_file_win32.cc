// The output rule on Windows: NUL, CON, PRN, AUX, COMn and LPTn, with or
// without an extension and in any folder, are devices, written into; the
// temporary is made with CREATE_NEW, never through a reparse point, and
// held without delete sharing, so a temporary that can be deleted is one no
// run holds; ReplaceFileW (replace_file_win32.cc) puts it in place with the
// replaced file's ACL, and its attributes are given to it first.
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

namespace {

// The DOS device the name's last component is ("NUL", "COM1"), which the
// Win32 layer opens as the device whatever the folder or extension, and
// with the colon DOS wrote after it ("NUL:"); "" for any other name.
std::string device_named(std::string path) {
  if (!path.empty() && path.back() == ':') path.pop_back();
  std::size_t slash = path.find_last_of("/\\:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX") return name;
  bool numbered = name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '1' &&
                  name[3] <= '9';
  return numbered ? name : "";
}

int errno_of(DWORD err) {
  switch (err) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

}  // namespace

OutputKind output_kind_of(const std::string& path, int& error) {
  if (!device_named(path).empty()) return OutputKind::device_or_fifo;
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
  device = inode = 0;
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = errno_of(GetLastError());
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    error = EMFILE;
  }
  return fd;
}

int output_open_into(const std::string& path, int& error) {
  // CON is this process's console: with none, there is no device to write
  // into (the C library's open would succeed and every write fail).
  if (device_named(path) == "CON") {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
      error = ENXIO;
      return -1;
    }
    CloseHandle(console);
  }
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
// The attributes a user sets (hidden, system, not indexed, archive) go to
// the new file; read-only would keep it from taking the old one's place,
// and is kept by the old file's refusal to be replaced, as any writer meets.
std::string keep_attributes(const std::string& temp, const std::string& target) {
  DWORD old = GetFileAttributesW(widen(target).c_str());
  if (old == INVALID_FILE_ATTRIBUTES) return "";
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                         FILE_ATTRIBUTE_ARCHIVE;
  DWORD now = GetFileAttributesW(widen(temp).c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return temp + ": " + windows_error("cannot read its attributes");
  DWORD wanted = (now & ~kept & ~FILE_ATTRIBUTE_NORMAL) | (old & kept);
  if (!SetFileAttributesW(widen(temp).c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL))
    return temp + ": " + windows_error("cannot give it the old file's attributes");
  return "";
}

}  // namespace platform
