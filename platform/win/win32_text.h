// Inside the platform layer, Windows only: host paths are kept in UTF-8 and
// made wide for the Win32 calls, so a name with accents reaches the file
// system as the user sees it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// WHAT and the number of the last Win32 error, for a message.
inline std::string windows_error(const char* what) {
  return std::string(what) + ": Windows error " + std::to_string(GetLastError());
}

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The DOS error number for a Win32 error: 2 to 6 are DOS's own numbers;
// a sharing or lock violation is a denied access, as under DOS's SHARE.
inline short dos_error_from_win32(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return 5;
    case ERROR_INVALID_HANDLE: return 6;
    case ERROR_NOT_READY: return 152;  // drive not ready
    case ERROR_READ_FAULT:
    case ERROR_CRC: return 161;  // read fault
    default: return 162;         // general failure
  }
}

}  // namespace platform
