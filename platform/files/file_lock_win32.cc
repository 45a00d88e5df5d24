// File sharing on Windows (file_lock.h): CreateFileW's share modes are the
// locks, held for as long as the handle is open; a ReplaceLock adds a
// byte-range lock, which only another ReplaceLock asks for.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/files/dos_name.h"
#include "platform/files/file_lock.h"
#include "platform/files/locked_open_win32.h"
#include "platform/text/shown_text.h"
#include "platform/win/win32_text.h"
#include "platform/text/message_output.h"

namespace platform {
namespace {

LockingRole role = LockingRole::changes_files;
std::chrono::milliseconds wait_limit{10000};
Denial last = Denial::by_host;

// The byte a ReplaceLock locks: far past the end of any file of the package,
// so that no read or write of this process's own copies meets it.
constexpr DWORD hold_byte_high = 0x40000000;

struct OpenFile {
  DWORD volume;
  std::uint64_t index;
  bool exclusive_use;
  HANDLE handle;
};
std::map<int, OpenFile> open_files;

bool exclusive_use(OpenKind kind) { return kind != OpenKind::read_only; }

bool identity_of(HANDLE h, DWORD& volume, std::uint64_t& index) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// What this process already has of the file: 0 nothing, else the entry.
const OpenFile* held_here(const std::string& path) {
  HANDLE probe = CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return nullptr;
  DWORD volume;
  std::uint64_t index;
  bool known = identity_of(probe, volume, index);
  CloseHandle(probe);
  if (!known) return nullptr;
  const OpenFile* held = nullptr;
  for (const auto& [key, f] : open_files)
    if (f.volume == volume && f.index == index && (!held || f.exclusive_use)) held = &f;
  return held;
}

const char* program_name() {
  static std::string name = [] {
    std::string path;
    if (char** argv = __argv; argv && argv[0]) path = argv[0];
    std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    if (path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0) path.resize(path.size() - 4);
    // A program file can be renamed to anything Windows allows (DEL, C1).
    return shown_text(path);
  }();
  return name.c_str();
}

LockedHandle failed(HANDLE h, std::int16_t error, Denial why = Denial::by_host) {
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  last = why;
  return {INVALID_HANDLE_VALUE, error};
}

// A ReplaceLock's byte-range lock; false (and ERROR_LOCK_VIOLATION) when
// another one holds it.
bool lock_hold_byte(HANDLE h) {
  OVERLAPPED at{};
  at.OffsetHigh = hold_byte_high;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

}  // namespace

void file_locking(LockingRole r) { role = r; }
LockingRole file_locking() { return role; }

Denial last_denial() { return last; }

std::chrono::milliseconds lock_wait() { return wait_limit; }
void set_lock_wait(std::chrono::milliseconds wait) { wait_limit = wait; }

LockedHandle open_locked_handle(const std::string& path, OpenKind kind, bool wait) {
  bool exclusive = kind != OpenKind::read_only && !(kind == OpenKind::read_write && role == LockingRole::only_reads);
  std::wstring wide = widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(INVALID_HANDLE_VALUE, dos_access_denied);

  // A second handle that writes would lose what the other one writes; a
  // reader beside this process's own writer reads through that writer's file.
  if (const OpenFile* here = held_here(path)) {
    if (exclusive_use(kind)) return failed(INVALID_HANDLE_VALUE, dos_access_denied, Denial::by_lock);
    if (here->exclusive_use) {
      HANDLE copy;
      if (!DuplicateHandle(GetCurrentProcess(), here->handle, GetCurrentProcess(), &copy, GENERIC_READ, FALSE, 0))
        return failed(INVALID_HANDLE_VALUE, dos_error_from_win32(GetLastError()));
      return {copy, 0};
    }
  }

  // A program that only reads never writes through its handle, so it asks
  // for reading alone and others who only read may share the file; a file
  // with the read-only attribute or on a write-protected medium opens for it
  // as any other, so it needs no read-only retry, and none follows a wait
  // for a lock. No open
  // shares writing but a ReplaceLock's, whose write access therefore keeps
  // every other open out, while it lets in anything that shares writing:
  // this process's own reads of the file it holds, and ReplaceFileW.
  bool writes = kind != OpenKind::read_only && !(kind == OpenKind::read_write && !exclusive);
  DWORD access = writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD share = kind == OpenKind::hold ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                       : FILE_SHARE_DELETE | (exclusive ? 0 : FILE_SHARE_READ);
  DWORD disposition = kind == OpenKind::create ? OPEN_ALWAYS : OPEN_EXISTING;

  auto deadline = std::chrono::steady_clock::now();
  bool noted = false;
  DWORD pause_ms = 5;
  for (;;) {
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) return failed(h, dos_access_denied);
    if (h != INVALID_HANDLE_VALUE && kind == OpenKind::hold && !lock_hold_byte(h)) {
      err = GetLastError();
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
    if (h != INVALID_HANDLE_VALUE) {
      if (kind == OpenKind::create) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
          return failed(h, dos_error_from_win32(GetLastError()));
      }
      return {h, 0};
    }
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) return failed(h, dos_error_from_win32(err));
    if (!wait) return failed(h, dos_access_denied, Denial::by_lock);
    if (!noted) {
      noted = true;
      deadline = std::chrono::steady_clock::now() + wait_limit;
      long long seconds = (wait_limit.count() + 999) / 1000;
      write_text(stderr, std::string(program_name()) + ": " + shown_text(path) +
                             " is in use by another program; waiting up to " + std::to_string(seconds) +
                             (seconds == 1 ? " second\n" : " seconds\n"));
    }
    if (std::chrono::steady_clock::now() >= deadline) return failed(INVALID_HANDLE_VALUE, dos_access_denied, Denial::by_lock);
    Sleep(pause_ms);
    pause_ms = pause_ms * 2 > 100 ? 100 : pause_ms * 2;
  }
}

void register_open_handle(int key, HANDLE handle, OpenKind kind) {
  DWORD volume;
  std::uint64_t index;
  if (identity_of(handle, volume, index)) open_files[key] = OpenFile{volume, index, exclusive_use(kind), handle};
}

void forget_open_handle(int key) { open_files.erase(key); }

// A ReplaceLock's number is a key of its own below the DOS handles' range.
namespace {
std::map<int, HANDLE> replace_locks;
int next_replace_key = -2;

// fd_ is a non-negative number while held; the keys of the table are
// negative, apart from the DOS handles.
int keep_replace_lock(HANDLE handle) {
  int key = next_replace_key--;
  replace_locks[key] = handle;
  register_open_handle(key, handle, OpenKind::hold);
  return -key;
}
}  // namespace

std::int16_t ReplaceLock::lock_host(const std::string& path) {
  LockedHandle f = open_locked_handle(path, OpenKind::hold, true);
  if (f.error == dos_file_not_found) return 0;
  if (f.error) return f.error;
  fd_ = keep_replace_lock(f.handle);
  return 0;
}

// The old file's handle holds nothing the name leads to any more.
std::int16_t ReplaceLock::relock_host() {
  release();
  LockedHandle f = open_locked_handle(path_, OpenKind::hold, false);
  if (f.error == dos_file_not_found) return 0;
  if (f.error) return f.error;
  fd_ = keep_replace_lock(f.handle);
  return 0;
}

void ReplaceLock::release() {
  if (fd_ < 0) return;
  int key = -fd_;
  forget_open_handle(key);
  if (auto at = replace_locks.find(key); at != replace_locks.end()) {
    CloseHandle(at->second);
    replace_locks.erase(at);
  }
  fd_ = -1;
}

}  // namespace platform
