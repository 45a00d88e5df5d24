// Inside the platform layer (POSIX hosts): the one way the DOS file layer
// and ReplaceLock open a host file, with the rules of file_lock.h.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class OpenKind {
  read_only,   // an existing file, shared lock
  read_write,  // an existing file, exclusive lock (shared for a program that only reads)
  create,      // created or emptied, exclusive lock; emptied only once locked
  hold,        // an existing file, exclusive lock, never written (ReplaceLock)
};

struct LockedFile {
  int fd = -1;             // close-on-exec, non-blocking mode cleared
  std::int16_t error = 0;  // DOS error number when fd < 0
  bool locked = false;     // holds a lock of its own (not on a host that cannot lock, nor
                           // a reader let through beside this process's own writer)
};

// Opens `path` as `kind` says: never blocks on a FIFO or a device, refuses
// anything but a regular file (DOS error 5), refuses a second open within
// this process where file_lock.h says so, waits for another program's lock
// as bounded there, and opens again when a rename replaced the file while it
// waited. The descriptor is not yet registered: call register_open once it
// has its final number.
LockedFile open_locked(const std::string& path, OpenKind kind);

// Records that `fd` holds the file open as `kind`, for the refusal of a
// second open; forget_open drops it (before the descriptor is closed).
void register_open(int fd, OpenKind kind, bool locked = false);
// Whether the file open at `fd` holds a lock of its own, so that no other
// program of the package changes it while it is open.
bool holds_lock(int fd);
void forget_open(int fd);

}  // namespace platform
