/*
 * Flushes a path with fsync, and keeps a claim as a write lock owned by the open descriptor in
 * fd_, so closing that descriptor is what gives the claim up.
 */
#include "platform/files/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

int open_retrying(const std::string& path, int flags) {
  int fd;
  do {
    // A symbolic link as the last component fails with ELOOP. Close-on-exec keeps an exec'd child
    // from inheriting the descriptor, which would hold the lock on.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole file, exclusively, without waiting.
int lock_whole(int fd, short type, int command) {
  // Zeroed l_start and l_len mean from byte 0 to the end however far the file grows, so an empty
  // file locks too.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, command, &lock);
}

}  // namespace

std::error_code sync_path(const std::string& host_path) {
  int fd = open_retrying(host_path, O_RDONLY);
  if (fd < 0) return last_error();
  std::error_code ec;
  // Some file systems cannot sync a directory (EINVAL); nothing more can be done there.
  int done;
  do {
    done = fsync(fd);
  } while (done != 0 && errno == EINTR);
  if (done != 0 && errno != EINVAL) ec = last_error();
  ::close(fd);
  return ec;
}

std::error_code Claim::take(const std::string& host_path) {
  // An earlier claim is gone even if this attempt fails.
  release();
  int fd = open_retrying(host_path, O_RDWR | O_CREAT);
  if (fd < 0) return last_error();
  if (lock_whole(fd, F_WRLCK, F_OFD_SETLK) != 0) {
    // Saved before close, which may change errno.
    std::error_code ec = last_error();
    if (ec.value() == EACCES || ec.value() == EAGAIN) ec = std::make_error_code(std::errc::operation_would_block);
    ::close(fd);
    return ec;
  }
  fd_ = fd;
  return {};
}

void Claim::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool claim_held(const std::string& host_path) {
  int fd = open_retrying(host_path, O_RDWR);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_GETLK sets l_type to F_UNLCK if the lock could be placed; a Claim within this process
  // conflicts too.
  bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace platform
