// The DOS file layer on a POSIX host: descriptors, pread and pwrite.
#include "platform/files/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_file_host.h"
#include "platform/files/dos_name.h"
#include "platform/files/locked_open.h"
#include "platform/files/mapped_file.h"

namespace platform {
namespace {

// Moves a new descriptor to a number of 5 or more that fits a DOS handle.
// F_DUPFD fails with EINVAL when the descriptor limit is 5 or less, and with
// EMFILE when no number at or above 5 is free: both are "too many open files".
std::int16_t adopt(int fd, OpenKind kind, bool locked, std::int16_t& handle) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  int err = errno;
  ::close(fd);  // the lock stays with the open file, which `moved` still refers to
  if (moved < 0) return err == EINVAL || err == EMFILE ? dos_no_handle : dos_error_from_errno(err);
  if (moved > INT16_MAX) {
    ::close(moved);
    return dos_no_handle;
  }
  register_open(moved, kind, locked);
  handle = static_cast<std::int16_t>(moved);
  host_open_handles().insert(handle);
  return 0;
}

std::int16_t open_handle(std::string_view dos_name, OpenKind kind, std::int16_t& handle) {
  HostName host = dos_host_name(dos_name);
  if (host.error) return host.error;
  LockedFile f = open_locked(host.path, kind);
  if (f.error) return f.error;
  return adopt(f.fd, kind, f.locked, handle);
}

class HostFileOps final : public FileOps {
 public:
  std::int16_t create(std::string_view dos_name, std::int16_t& handle) override {
    return open_handle(dos_name, OpenKind::create, handle);
  }

  std::int16_t open(std::string_view dos_name, DosAccess access, std::int16_t& handle) override {
    return open_handle(dos_name, access == DosAccess::read_only ? OpenKind::read_only : OpenKind::read_write, handle);
  }

  std::int16_t close(std::int16_t handle) override {
    host_open_handles().erase(handle);
    forget_open(handle);
    // Linux releases the descriptor even when close reports an error, so a
    // retry after EINTR could close someone else's file.
    if (::close(handle) != 0 && errno != EINTR) return dos_error_from_errno(errno);
    return 0;
  }

  std::int16_t read_at(std::int16_t handle, std::int64_t position, void* buffer, std::size_t count,
                       std::size_t& done) override {
    done = 0;
    ssize_t n;
    do {
      n = ::pread(handle, buffer, count, static_cast<off_t>(position));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return dos_error_from_errno(errno);
    done = static_cast<std::size_t>(n);
    return 0;
  }

  std::int16_t write_at(std::int16_t handle, std::int64_t position, const void* buffer, std::size_t count,
                        std::size_t& done) override {
    done = 0;
    ssize_t n;
    do {
      n = ::pwrite(handle, buffer, count, static_cast<off_t>(position));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return dos_error_from_errno(errno);
    done = static_cast<std::size_t>(n);
    return 0;
  }

  std::int16_t read(std::int16_t handle, void* buffer, std::size_t count, std::size_t& done) override {
    done = 0;
    ssize_t n;
    do {
      n = ::read(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return dos_error_from_errno(errno);
    done = static_cast<std::size_t>(n);
    return 0;
  }

  std::int16_t length(std::int16_t handle, std::int64_t& length) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return dos_error_from_errno(errno);
    length = static_cast<std::int64_t>(st.st_size);
    return 0;
  }

  bool locked(std::int16_t handle) override { return holds_lock(handle); }
};

}  // namespace

std::int16_t FileOps::identify(std::string_view dos_name, FileIdentity& id) {
  HostName host = dos_host_name(dos_name);
  if (host.error) return host.error;
  struct stat st;
  if (::stat(host.path.c_str(), &st) != 0) return dos_error_from_errno(errno);
  id = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return 0;
}

FileOps& system_file_ops() {
  static HostFileOps ops;
  return ops;
}

FileOps& host_file_ops() {
  // Made once and never destroyed, so that files closed at exit still
  // find it.
  static FileOps& ops = mapping_enabled() ? *new MappedFileOps(system_file_ops()) : system_file_ops();
  return ops;
}

}  // namespace platform
