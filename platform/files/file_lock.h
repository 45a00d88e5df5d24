// How the DOS file layer shares files with other programs.
//
// Every file the layer opens (dos_file.h) is locked for as long as it is
// open, with an open-file-description lock on the whole file: a read-only
// open takes a shared lock, a read-write open or a create an exclusive one,
// unless the program has declared that it only reads (then read-write opens
// take shared locks too, so two such programs never block each other; a
// create stays exclusive). A lock held by another program is waited for at
// most lock_wait() (10 s), with one note on standard error naming the file
// and, where the host tells it, the process holding it; then the open fails
// with DOS error 5, as a DOS share violation does. A host that cannot lock
// (some network shares) gets the file without a lock, said once.
//
// After locking, the layer checks that the name still leads to the file it
// locked, and opens again when a rename has put another file there, so a
// program that waited for a replacement gets the new file.
//
// On Windows the share modes of CreateFileW are the locks: every open but a
// ReplaceLock's denies others the right to write, a reader's allows reading;
// a ReplaceLock writes-opens with every sharing allowed, so this process's
// own copies and ReplaceFileW can still open the file while it is held and
// every other program of the package (which never shares writing) is kept
// out, and it holds a byte-range lock far beyond any data, which keeps out a
// second ReplaceLock.
//
// Within one process, a file (same device and inode) that is open read-write,
// or held by a ReplaceLock, is not opened read-write or created a second time,
// nor is a file open read-only opened read-write: the open fails with DOS
// error 5 at once, since a second handle would lose what the first one writes.
// A read-only open of a file this process writes is let through (a check of
// a flushed index, say): it reads what the writer has written.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class LockingRole {
  changes_files,  // the default: read-write opens are exclusive
  only_reads,     // the program never writes through a read-write handle; an
                  // existing file it may not write (EACCES, EPERM, EROFS) is
                  // opened read-only instead, with the same shared lock
};

// Declares what this program does with the files it opens; call it before
// the first open.
void file_locking(LockingRole role);
LockingRole file_locking();

// How long an open waits for another program's lock. Tests shorten it.
std::chrono::milliseconds lock_wait();
void set_lock_wait(std::chrono::milliseconds wait);

// Why the last open that failed with DOS error 5 was refused: a lock (another
// program's that outlasted the wait, or this process's own handle, as said
// above), or the host itself (permissions, a read-only medium, a file that
// is not a regular file). Both are error 5 to the DOS programs; a program
// that falls back to reading where writing is refused must not do so after
// a lock: the file is being changed.
enum class Denial { by_host, by_lock };
Denial last_denial();

// An exclusive lock on one file without a DOS handle, for a program that
// replaces files by renaming new ones over them: lock each file to be
// replaced before the first rename and release (or destroy) the locks after
// the last, so no other program of the package reads a mixture of old and
// new files, and none is halfway through a change of an old one.
//
//   platform::ReplaceLock old_names, old_numbers;
//   if (old_names.lock("name.inx") || old_numbers.lock("number.inx")) fail;
//   rename ...; rename ...;
//   old_names.release(); old_numbers.release();
//
// A program waiting for the file meanwhile finds the new file behind the name
// once it gets the lock. The lock is taken and waited for as an open for
// writing does, and counts as one within this process (so open the files
// through the layer before locking them, or after releasing).
class ReplaceLock {
 public:
  ReplaceLock() = default;
  ~ReplaceLock() { release(); }
  ReplaceLock(ReplaceLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  ReplaceLock& operator=(ReplaceLock&& other) noexcept;
  ReplaceLock(const ReplaceLock&) = delete;
  ReplaceLock& operator=(const ReplaceLock&) = delete;

  // Locks the file a DOS name (dos_name.h) leads to: 0, also when there is
  // no file (nothing to hold, and held() stays false), or the DOS error
  // (5 after the wait, for a file that is not a regular file, or for one
  // this process may not write, since an exclusive lock needs that).
  std::int16_t lock(std::string_view dos_name);
  bool held() const { return fd_ >= 0; }
  void release();

  // Once a new file was put in place under the locked name (replace_file.h's
  // move_into_place): keeps the name held. On POSIX hosts the lock stays on
  // the old file, which a waiting program waits for until release() and then
  // finds replaced. On Windows a handle holds the file, not the name: the new
  // file is held instead, at once and without waiting (0, or the DOS error,
  // and then nothing is held).
  std::int16_t relock();

 private:
  // The host's parts of lock() and relock(), for the file's host path.
  std::int16_t lock_host(const std::string& path);
  std::int16_t relock_host();
  int fd_ = -1;
  std::string path_;  // the host path locked
};

}  // namespace platform
