// The built-in interpreter's files on Windows, through the wide-character
// API: a link (a reparse point) is judged by what it leads to.
#include <windows.h>

#include <vector>

#include "platform/console/builtin_command_host.h"
#include "platform/win/win32_text.h"

namespace platform {
namespace {

std::string error_text(DWORD err) {
  return copy_error_text(dos_error_from_win32(err), err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL);
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Copies the bytes and then the dates; 0 or the Win32 error.
DWORD copy_contents(HANDLE in, HANDLE out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) return GetLastError();
    if (n == 0) break;
    DWORD at = 0;
    while (at < n) {
      DWORD written = 0;
      if (!WriteFile(out, buf.data() + at, n - at, &written, nullptr)) return GetLastError();
      if (written == 0) return ERROR_WRITE_FAULT;
      at += written;
    }
  }
  FILETIME created, accessed, written;
  if (GetFileTime(in, &created, &accessed, &written)) SetFileTime(out, nullptr, &accessed, &written);
  return 0;
}

}  // namespace

std::optional<Refusal> host_classify(const std::string& path) {
  std::wstring wide = widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Refusal::ok;  // gone or unreadable: the copy says why
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return Refusal::ok;
  }
  // What the link leads to, opened through it.
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_CANT_RESOLVE_FILENAME) return Refusal::link_loop;
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return Refusal::link_to_nothing;
    return Refusal::ok;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(h, &info);
  DWORD type = GetFileType(h);
  CloseHandle(h);
  if (!known) return Refusal::ok;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Refusal::link_to_directory;
  return type == FILE_TYPE_DISK ? Refusal::ok : Refusal::not_regular;
}

bool host_list_names(const std::string& dir, std::vector<std::string>& names) {
  std::string pattern = dir.empty() || dir.back() == '/' ? dir + "*" : dir + "/*";
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(pattern).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do names.push_back(narrow(found.cFileName));
  while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

bool host_is_directory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool host_make_directory(const std::string& path) { return CreateDirectoryW(widen(path).c_str(), nullptr); }

std::string host_current_directory() {
  std::wstring here(32768, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data());
  if (n == 0 || n >= here.size()) return ".";
  here.resize(n);
  return narrow(here);
}

bool host_remove_regular(const std::string& path) {
  std::wstring wide = widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  return DeleteFileW(wide.c_str());
}

std::string host_copy_file(const std::string& source, const std::string& dest, bool dest_listed,
                           const std::function<std::string()>& next_temp) {
  HANDLE in = CreateFileW(widen(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return error_text(GetLastError());
  if (GetFileType(in) != FILE_TYPE_DISK) {
    CloseHandle(in);
    return error_text(ERROR_ACCESS_DENIED);
  }
  if (dest_listed) {
    HANDLE existing = CreateFileW(widen(dest).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    bool itself = existing != INVALID_HANDLE_VALUE && same_file(in, existing);
    if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    if (itself) {
      CloseHandle(in);
      return "File cannot be copied onto itself";
    }
  }
  std::wstring temp;
  HANDLE out;
  for (;;) {
    temp = widen(next_temp());
    out = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (out == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(in);
    return error_text(err);
  }
  DWORD err = copy_contents(in, out);
  CloseHandle(in);
  if (!CloseHandle(out) && err == 0) err = GetLastError();
  if (err == 0 && !MoveFileExW(temp.c_str(), widen(dest).c_str(), MOVEFILE_REPLACE_EXISTING)) err = GetLastError();
  if (err != 0) DeleteFileW(temp.c_str());
  return err == 0 ? std::string() : error_text(err);
}

}  // namespace platform
