// Replacing files on Windows: the new file flushed, then moved over the old
// one with write-through, which returns once the move is on the disc.
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/files/replace_file.h"
#include "platform/files/replace_file_host.h"
#include "platform/win/win32_text.h"

namespace platform {
namespace {

std::string win32_text(DWORD err) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

// Renames over a file that is open (a reader holds it, or our own lock):
// with POSIX semantics, as Windows 10 has them, the name moves at once and
// the holders keep the old file. Classic MoveFileEx refuses an open target.
bool rename_posix_semantics(const std::wstring& from, const std::wstring& to) {
  constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
  constexpr DWORD replace_if_exists = 0x1, posix_semantics = 0x2;
  HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(to.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(n);
  std::wstring nt = L"\\??\\" + full;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  DWORD flags = replace_if_exists | posix_semantics;
  std::memcpy(info, &flags, sizeof flags);  // the union's Flags, for the Ex class
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, nt.data(), nt.size() * sizeof(wchar_t));
  BOOL ok = n > 0 && SetFileInformationByHandle(h, rename_info_ex, info, static_cast<DWORD>(buffer.size()));
  DWORD err = GetLastError();
  CloseHandle(h);
  SetLastError(err);
  return ok;
}

}  // namespace

void host_remove_file(const char* path) {
  wchar_t wide[4096];
  int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096);
  if (n > 0) DeleteFileW(wide);
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool process_running(long pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

std::string replace_by_rename(const std::string& temp, const std::string& target) {
  std::wstring from = widen(temp);
  HANDLE h = CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return temp + ": " + win32_text(GetLastError());
  BOOL flushed = FlushFileBuffers(h);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!flushed) return temp + ": " + win32_text(err);
  std::wstring to = widen(target);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    if (err != ERROR_ACCESS_DENIED || !rename_posix_semantics(from, to)) return win32_text(err);
  }
  return "";
}

}  // namespace platform
