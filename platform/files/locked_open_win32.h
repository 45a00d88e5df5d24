// Inside the platform layer, Windows only: the one way the DOS file layer
// and ReplaceLock open a host file, with the rules of file_lock.h carried by
// CreateFileW's share modes (file_lock.h); a sharing violation is waited out
// as a lock is.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/files/locked_open.h"

namespace platform {

struct LockedHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::int16_t error = 0;  // DOS error number when there is no handle
};

// Opens the host path as `kind` says; refuses anything but a disk file (DOS
// error 5) and a second open within this process where file_lock.h says so;
// another program's hold is waited for as file_lock.h says, or, without
// `wait`, refused at once (DOS error 5).
LockedHandle open_locked_handle(const std::string& path, OpenKind kind, bool wait = true);

// Records that `key` (a DOS handle) holds the file open as `kind`; forget
// before closing.
void register_open_handle(int key, HANDLE handle, OpenKind kind);
void forget_open_handle(int key);

}  // namespace platform
