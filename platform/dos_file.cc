/*
 * Serves DOS-style file calls from host files, behind a replaceable implementation. Creating or
 * opening turns the DOS name into a host path, opens it and has adopt move the descriptor to its
 * final number, which is itself the handle. Later calls pass that handle straight to the system,
 * and failures come back as DOS error numbers. open_handles records what close_all_files has to
 * close, while active decides which implementation file_ops returns.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/dos_name.h"

namespace platform {
namespace {

// The handles of the host's files that are open now.
std::set<std::int16_t> open_handles;

// Moves a new descriptor to a number of 5 or more that fits a DOS handle.
std::int16_t adopt(int fd, std::int16_t& handle) {
  // Takes the lowest free number from 5 up, so descriptor 3 becomes 5 if that is free.
  // Close-on-exec is requested again because a duplicate does not inherit it.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  // Saved because the close below may overwrite errno.
  int err = errno;
  ::close(fd);
  if (moved < 0) return dos_error_from_errno(err);
  // 32767 is the last number that fits; 32768 would turn negative in the cast.
  if (moved > INT16_MAX) {
    ::close(moved);
    return dos_no_handle;
  }
  handle = static_cast<std::int16_t>(moved);
  open_handles.insert(handle);
  return 0;
}

int open_host(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A directory opens read-only on the host, but DOS refuses it as a file.
bool is_directory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

class HostFileOps final : public FileOps {
 public:
  std::int16_t create(std::string_view dos_name, std::int16_t& handle) override {
    HostName host = dos_host_name(dos_name);
    if (host.error) return host.error;
    int fd = open_host(host.path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0) return dos_error_from_errno(errno);
    return adopt(fd, handle);
  }

  std::int16_t open(std::string_view dos_name, DosAccess access, std::int16_t& handle) override {
    HostName host = dos_host_name(dos_name);
    if (host.error) return host.error;
    int fd = open_host(host.path, access == DosAccess::read_only ? O_RDONLY : O_RDWR);
    if (fd < 0) return dos_error_from_errno(errno);
    // Matters for read-only opens; with O_RDWR the host itself refuses a directory.
    if (is_directory(fd)) {
      ::close(fd);
      return dos_access_denied;
    }
    return adopt(fd, handle);
  }

  std::int16_t close(std::int16_t handle) override {
    // Forgotten even if the close fails, so close_all_files cannot later close a reused number.
    open_handles.erase(handle);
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
    // May be short without an error: asking for 4 bytes at position 8 of a 10-byte file gives 2.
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

  // Advances the descriptor's own offset, which read_at and write_at leave alone.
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
};

FileOps* active = nullptr;

}  // namespace

FileOps& host_file_ops() {
  static HostFileOps ops;
  return ops;
}

void close_all_files() {
  // Calls the system directly, since HostFileOps::close would erase from the set being looped
  // over.
  for (std::int16_t handle : open_handles) ::close(handle);
  open_handles.clear();
}

FileOps& file_ops() { return active ? *active : host_file_ops(); }

// Keeps only a pointer, so ops must outlive this object; nested objects must end in reverse order.
UseFileOps::UseFileOps(FileOps& ops) : previous_(active) { active = &ops; }

UseFileOps::~UseFileOps() { active = previous_; }

}  // namespace platform
