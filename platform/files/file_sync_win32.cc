// Flushing and claims on Windows: FlushFileBuffers, and a claim is a file
// opened with no sharing at all, which another process cannot open.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/files/file_sync.h"
#include "platform/win/win32_text.h"

namespace platform {
namespace {

std::error_code win32_error(DWORD err) { return {static_cast<int>(err), std::system_category()}; }

}  // namespace

std::error_code sync_path(const std::string& host_path) {
  // A directory opens with backup semantics; Windows keeps its names on the
  // disk by itself, so a directory that cannot be flushed is no failure.
  HANDLE h = CreateFileW(widen(host_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD attributes = GetFileAttributesW(widen(host_path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return win32_error(GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool directory = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  std::error_code ec;
  if (!FlushFileBuffers(h) && !directory) ec = win32_error(GetLastError());
  CloseHandle(h);
  return ec;
}

std::error_code Claim::take(const std::string& host_path) {
  release();
  HANDLE h = CreateFileW(widen(host_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return std::make_error_code(std::errc::operation_would_block);
    return win32_error(err);
  }
  // Kept as a C library descriptor, which the class holds.
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
  if (fd_ < 0) {
    CloseHandle(h);
    return std::make_error_code(std::errc::too_many_files_open);
  }
  return {};
}

void Claim::release() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
}

bool claim_held(const std::string& host_path) {
  HANDLE h = CreateFileW(widen(host_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace platform
