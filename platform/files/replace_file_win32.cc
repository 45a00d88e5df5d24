// Replacing files on Windows: the new file flushed, then put in place of the
// old one by ReplaceFileW, or moved with write-through where there is none.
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

// Win32's file functions take a relative name against the current
// directory, but ReplaceFileW wants whole paths.
std::wstring whole_path(const std::string& path) {
  std::wstring wide = widen(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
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
  return move_into_place(temp, target);
}

// MoveFileExW replaces no file that is open, even one open with every
// sharing allowed; ReplaceFileW does, and the holder's handle keeps the old
// file until it is closed.
std::string move_into_place(const std::string& from, const std::string& to) {
  std::wstring source = whole_path(from), target = whole_path(to);
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return win32_text(err);
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return win32_text(GetLastError());
    return "";
  }
  if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return "";
  DWORD err = GetLastError();
  if (err != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return win32_text(err);
  // The old file is gone and the new one still has its own name: the move
  // that remains.
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return "";
  return "the old file was removed, and the new one could not take its name (" + win32_text(GetLastError()) +
         "): it is " + from;
}

}  // namespace platform
