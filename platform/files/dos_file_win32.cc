// The DOS file layer on Windows: file handles of the Win32 API, each
// transfer positioned by its OVERLAPPED offset. No memory map: HOLV_MMAP
// has no effect here.
#include <windows.h>

#include <map>

#include "platform/files/dos_file.h"
#include "platform/files/dos_file_host.h"
#include "platform/files/dos_name.h"
#include "platform/files/locked_open_win32.h"
#include "platform/win/win32_text.h"

namespace platform {
namespace {

// Once stored in the map, the native handle belongs to this entry until close() takes it out and
// closes it.
struct OpenHandle {
  HANDLE handle;
  std::int64_t position = 0;  // for read(), which the positioned calls leave alone
};
// Keyed by the DOS handle number. Pointers into a std::map survive inserting and erasing other
// entries, so what find() returns stays valid until that same handle is closed.
std::map<std::int16_t, OpenHandle> handles;

// DOS handles from 5 up, the lowest free one, as DOS gives them.
constexpr int first_handle = 5;
constexpr int last_handle = 255;

// Null means the number is not open here; the methods below turn that into dos_bad_handle.
OpenHandle* find(std::int16_t handle) {
  auto at = handles.find(handle);
  return at == handles.end() ? nullptr : &at->second;
}

// The free number is found before the file is opened, so a full table returns dos_no_handle
// without having created anything on disk. `handle` is written only on success. With 5, 6 and 8 in
// use the new file gets 7.
std::int16_t open_handle(std::string_view dos_name, OpenKind kind, std::int16_t& handle) {
  HostName host = dos_host_name(dos_name);
  if (host.error) return host.error;
  int number = first_handle;
  while (number <= last_handle && handles.count(static_cast<std::int16_t>(number))) ++number;
  if (number > last_handle) return dos_no_handle;
  LockedHandle f = open_locked_handle(host.path, kind);
  if (f.error) return f.error;
  handle = static_cast<std::int16_t>(number);
  handles[handle] = OpenHandle{f.handle};
  // An open file is recorded in three places: the map, register_open_handle and
  // host_open_handles(). close() must undo all three.
  register_open_handle(handle, f.handle, kind);
  host_open_handles().insert(handle);
  return 0;
}

// Splits the 64-bit position into the two halves Win32 wants: 0x100000005 becomes Offset 5 and
// OffsetHigh 1.
OVERLAPPED at_offset(std::int64_t position) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xffffffffu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
  return o;
}

// One transfer of at most what a DWORD counts.
DWORD chunk(std::size_t count) { return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count); }

// Holds no state of its own: what is open lives in the map above, so the single instance from
// system_file_ops() is enough.
class HostFileOps final : public FileOps {
 public:
  std::int16_t create(std::string_view dos_name, std::int16_t& handle) override {
    return open_handle(dos_name, OpenKind::create, handle);
  }

  std::int16_t open(std::string_view dos_name, DosAccess access, std::int16_t& handle) override {
    return open_handle(dos_name, access == DosAccess::read_only ? OpenKind::read_only : OpenKind::read_write, handle);
  }

  std::int16_t close(std::int16_t handle) override {
    OpenHandle* h = find(handle);
    if (!h) return dos_bad_handle;
    // Copied out first, because erasing the entry leaves h dangling.
    HANDLE native = h->handle;
    handles.erase(handle);
    host_open_handles().erase(handle);
    forget_open_handle(handle);
    // The number is already free at this point, so it can be given out again even when CloseHandle
    // reports an error.
    if (!CloseHandle(native)) return dos_error_from_win32(GetLastError());
    return 0;
  }

  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override {
    done = 0;
    OpenHandle* h = find(handle);
    if (!h) return dos_bad_handle;
    // A negative position would turn into a huge unsigned offset in at_offset().
    if (position < 0) return dos_access_denied;
    OVERLAPPED o = at_offset(position);
    DWORD n = 0;
    if (!ReadFile(h->handle, buffer, chunk(count), &n, &o)) {
      DWORD err = GetLastError();
      // Reading at or past the end with an explicit offset fails with ERROR_HANDLE_EOF; that
      // counts as success with done at 0.
      if (err != ERROR_HANDLE_EOF) return dos_error_from_win32(err);
    }
    done = n;
    return 0;
  }

  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override {
    done = 0;
    OpenHandle* h = find(handle);
    if (!h) return dos_bad_handle;
    if (position < 0) return dos_access_denied;
    OVERLAPPED o = at_offset(position);
    DWORD n = 0;
    if (!WriteFile(h->handle, buffer, chunk(count), &n, &o)) return dos_error_from_win32(GetLastError());
    // May be less than count although the result is 0, since chunk() cuts a transfer to 0x40000000
    // bytes; the caller has to go by done.
    done = n;
    return 0;
  }

  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override {
    OpenHandle* h = find(handle);
    if (!h) {
      done = 0;
      return dos_bad_handle;
    }
    std::int16_t err = read_at(handle, h->position, buffer, count, done);
    // After a failed read done is 0, so the position stays where it was.
    h->position += static_cast<std::int64_t>(done);
    return err;
  }

  std::int16_t length(std::int16_t handle, std::int64_t& length) override {
    OpenHandle* h = find(handle);
    if (!h) return dos_bad_handle;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h->handle, &size)) return dos_error_from_win32(GetLastError());
    length = size.QuadPart;
    return 0;
  }
};

}  // namespace

std::int16_t FileOps::identify(std::string_view dos_name, FileIdentity& id) {
  HostName host = dos_host_name(dos_name);
  if (host.error) return host.error;
  // Asking for attributes only and sharing everything lets this succeed beside other open handles.
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
  HANDLE h = CreateFileW(widen(host.path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return dos_error_from_win32(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = GetFileInformationByHandle(h, &info);
  // Saved before CloseHandle, which may overwrite the thread's last error.
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return dos_error_from_win32(err);
  // Volume serial and file index together name the file itself, so two spellings of one path
  // compare equal.
  id = FileIdentity{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return 0;
}

FileOps& system_file_ops() {
  static HostFileOps ops;
  return ops;
}

FileOps& host_file_ops() { return system_file_ops(); }

}  // namespace platform
