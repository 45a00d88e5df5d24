#include "platform/files/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/files/dos_name.h"
#include "platform/files/locked_open.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"

namespace platform {
namespace {

LockingRole role = LockingRole::changes_files;
std::chrono::milliseconds wait_limit{10000};
bool said_no_locks = false;
Denial last = Denial::by_host;

// A name goes round at most this often when renames keep replacing the
// file under it; after that the open fails as a locked one does.
constexpr int reopen_limit = 16;

struct OpenFile {
  dev_t device;
  ino_t inode;
  bool exclusive_use;  // read-write, created or held for a replacement
  bool locked;         // a lock of its own taken
};
std::map<int, OpenFile> open_files;

bool exclusive_use(OpenKind kind) { return kind != OpenKind::read_only; }

// What this process already has of the file.
enum class HeldHere { nothing, shared, exclusive };

HeldHere held_here(const struct stat& st) {
  HeldHere held = HeldHere::nothing;
  for (const auto& [fd, f] : open_files)
    if (f.device == st.st_dev && f.inode == st.st_ino) held = f.exclusive_use ? HeldHere::exclusive : HeldHere::shared;
  return held;
}

// The name the program was run by, which a link can make anything.
const char* program_name() {
  static const std::string shown = shown_text(program_invocation_short_name);
  return shown.c_str();
}

// What a /proc file holds, without the line end the system puts after it:
// a line end before that is part of the text (a process's name may hold one).
std::string read_text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// "MAJ:MIN:INODE" as /proc/locks and fdinfo print a file (hex device numbers).
std::string lock_file_field(const struct stat& st) {
  char text[64];
  std::snprintf(text, sizeof text, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  return text;
}

bool line_names_file(const std::string& line, const std::string& field) {
  std::size_t at = line.find(" " + field + " ");
  return at != std::string::npos;
}

// The process holding a lock on the file, where the host tells it: POSIX
// record locks name it in /proc/locks; open-file-description locks show
// there as -1, so the descriptors' lock lines in /proc/PID/fdinfo tell.
long lock_holder(const struct stat& st) {
  std::string field = lock_file_field(st);
  {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos || !line_names_file(line, field)) continue;
      char kind[16], advisory[16], access[16];
      long pid = -1;
      if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld", kind, advisory, access, &pid) == 4 && pid > 0)
        return pid;
    }
  }
  long self = static_cast<long>(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  long found = -1;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    std::string dir = std::string("/proc/") + e->d_name + "/fdinfo";
    DIR* fds = opendir(dir.c_str());
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      std::ifstream info(dir + "/" + f->d_name);
      for (std::string line; std::getline(info, line);)
        if (line.rfind("lock:", 0) == 0 && line_names_file(line, field)) found = pid;
      if (found > 0) break;
    }
    closedir(fds);
    if (found > 0) break;
  }
  closedir(proc);
  return found;
}

void note_waiting(const std::string& path, const struct stat& st) {
  std::string who = "another program";
  if (long pid = lock_holder(st); pid > 0) {
    who = "process " + std::to_string(pid);
    std::string name = read_text_of("/proc/" + std::to_string(pid) + "/comm");
    // The holder names itself: a link to a program can give it any name.
    if (!name.empty()) who += " (" + shown_text(name) + ")";
  }
  long long seconds = (wait_limit.count() + 999) / 1000;
  std::fprintf(stderr, "%s: %s is in use by %s; waiting up to %lld second%s\n", program_name(),
               shown_text(path).c_str(), who.c_str(), seconds, seconds == 1 ? "" : "s");
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// Locks the whole file. 0, or the errno value that ended the attempt
// (EAGAIN when the wait ran out).
int lock_whole_file(int fd, bool exclusive, const std::string& path, const struct stat& st,
                    std::chrono::steady_clock::time_point& deadline, bool& noted) {
  struct flock lk {};
  lk.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lk.l_whence = SEEK_SET;
  long pause_ms = 5;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lk) == 0) return 0;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EACCES) return err;
    if (!noted) {
      noted = true;
      deadline = now() + wait_limit;
      note_waiting(path, st);
    }
    if (now() >= deadline) return EAGAIN;
    timespec pause{0, pause_ms * 1000000L};
    nanosleep(&pause, nullptr);
    // A signal the program catches ends the wait (the program then ends by
    // it where its files are whole), within one pause.
    if (signals_caught()) return EINTR;
    pause_ms = std::min(pause_ms * 2, 100L);
  }
}

bool cannot_lock_here(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

int open_flags(OpenKind kind) {
  switch (kind) {
    case OpenKind::read_only: return O_RDONLY;
    case OpenKind::read_write:
    case OpenKind::hold: return O_RDWR;  // an exclusive lock needs a descriptor open for writing
    case OpenKind::create: return O_RDWR | O_CREAT;  // emptied once locked
  }
  return O_RDONLY;
}

LockedFile failed(int fd, std::int16_t error, Denial why = Denial::by_host) {
  if (fd >= 0) ::close(fd);
  last = why;
  return {-1, error};
}

}  // namespace

void file_locking(LockingRole r) { role = r; }
LockingRole file_locking() { return role; }

Denial last_denial() { return last; }

std::chrono::milliseconds lock_wait() { return wait_limit; }
void set_lock_wait(std::chrono::milliseconds wait) { wait_limit = wait; }

LockedFile open_locked(const std::string& path, OpenKind kind) {
  bool exclusive = kind != OpenKind::read_only && !(kind == OpenKind::read_write && role == LockingRole::only_reads);
  auto deadline = now();
  bool noted = false;
  for (int round = 0; round < reopen_limit; ++round) {
    // Seen before the open, a FIFO or a device is never opened at all.
    struct stat named;
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return failed(-1, dos_access_denied);
    int fd;
    do {
      fd = ::open(path.c_str(), open_flags(kind) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    // A program that only reads lists a club it may not write (a read-only
    // share, a CD): refused for permission or a read-only medium alone, the
    // read-write open becomes a read-only one. A lock is never the reason
    // here: locks are taken after the open.
    if (fd < 0 && kind == OpenKind::read_write && role == LockingRole::only_reads &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
      do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) return failed(-1, dos_error_from_errno(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) return failed(fd, dos_error_from_errno(errno));
    // It may have been swapped for something else since the look above.
    if (!S_ISREG(st.st_mode)) return failed(fd, dos_access_denied);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(fd, dos_error_from_errno(errno));
    // A second handle that writes would lose what the other one writes, and
    // would wait for this process's own lock. A reader beside this process's
    // own writer needs no lock of its own: the writer's covers it.
    HeldHere here = held_here(st);
    if (here != HeldHere::nothing && exclusive_use(kind)) return failed(fd, dos_access_denied, Denial::by_lock);
    if (here == HeldHere::exclusive) return {fd, 0};

    int err = lock_whole_file(fd, exclusive, path, st, deadline, noted);
    if (err == EAGAIN || err == EACCES) return failed(fd, dos_access_denied, Denial::by_lock);
    if (err != 0 && !cannot_lock_here(err)) return failed(fd, dos_error_from_errno(err));
    if (err != 0 && !said_no_locks) {
      said_no_locks = true;
      std::fprintf(stderr, "%s: %s: cannot be locked here (%s); files are used without locks\n", program_name(),
                   shown_text(path).c_str(), std::strerror(err));
    }

    // A rename may have put another file behind the name while this one
    // waited: that one is the file now.
    struct stat again;
    if (::stat(path.c_str(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
      ::close(fd);
      continue;
    }
    if (kind == OpenKind::create && ftruncate(fd, 0) != 0) return failed(fd, dos_error_from_errno(errno));
    return {fd, 0, err == 0};
  }
  return failed(-1, dos_access_denied, Denial::by_lock);
}

void register_open(int fd, OpenKind kind, bool locked) {
  struct stat st;
  if (fstat(fd, &st) == 0) open_files[fd] = OpenFile{st.st_dev, st.st_ino, exclusive_use(kind), locked};
}

bool holds_lock(int fd) {
  auto f = open_files.find(fd);
  return f != open_files.end() && f->second.locked;
}

void forget_open(int fd) { open_files.erase(fd); }

std::int16_t ReplaceLock::lock_host(const std::string& path) {
  LockedFile f = open_locked(path, OpenKind::hold);
  if (f.error == dos_file_not_found) return 0;
  if (f.error) return f.error;
  fd_ = f.fd;
  register_open(fd_, OpenKind::hold);
  return 0;
}

// The lock on the old file keeps a waiting program out until release().
std::int16_t ReplaceLock::relock_host() { return 0; }

void ReplaceLock::release() {
  if (fd_ < 0) return;
  forget_open(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
