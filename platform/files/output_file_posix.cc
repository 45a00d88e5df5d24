// The output rule on a POSIX host: O_EXCL | O_NOFOLLOW temporaries held by
// an open-file-description lock, and the old file's mode, owner, group and
// access ACL (the system.posix_acl_access attribute) given to the new one.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/output_file.h"
#include "platform/files/output_file_host.h"

namespace platform {

const char* const standard_input_path = "/dev/stdin";

namespace {

constexpr const char* acl_attribute = "system.posix_acl_access";

bool lock_now(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool in_my_groups(gid_t gid) {
  if (gid == getegid()) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

std::string user_name(uid_t uid) {
  if (const passwd* p = getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

// The ACL of a file, empty when it has none beyond its mode.
bool read_acl(const std::string& path, std::vector<char>& acl, int& error) {
  acl.clear();
  ssize_t n = getxattr(path.c_str(), acl_attribute, nullptr, 0);
  if (n < 0) {
    error = errno;
    return errno == ENODATA || errno == ENOTSUP;
  }
  acl.resize(static_cast<std::size_t>(n));
  n = getxattr(path.c_str(), acl_attribute, acl.data(), acl.size());
  if (n < 0) return error = errno, false;
  acl.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace

OutputKind output_kind_of(const std::string& path, int& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return errno == ENOENT ? OutputKind::missing : OutputKind::other;
  }
  if (S_ISREG(st.st_mode)) return OutputKind::regular;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return OutputKind::device_or_fifo;
  if (S_ISDIR(st.st_mode)) return OutputKind::directory;
  error = 0;
  return OutputKind::other;
}

int output_create_temporary(const std::string& path, int& error, std::uint64_t& device, std::uint64_t& inode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return error = errno, -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  // Where the file system cannot lock, a later run cannot tell it is in
  // use; it is removed on every way out this run sees all the same.
  lock_now(fd);
  return fd;
}

int output_open_into(const std::string& path, int& error) {
  // Blocks on a FIFO until a reader comes; a caught signal (no SA_RESTART)
  // ends the wait with EINTR, and an uncaught one ends the program.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return error = errno, -1;
  // The name was looked at before: what was opened must still be a device
  // or a FIFO, or a file put there meanwhile would be overwritten in place.
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return error = EINVAL, -1;
  }
  return fd;
}

int output_write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int output_sync(int fd) {
  int done;
  do {
    done = ::fsync(fd);
  } while (done != 0 && errno == EINTR);
  return done != 0 && errno != EINVAL ? errno : 0;
}

int output_close(int fd) {
  // Linux releases the descriptor even when close reports an error.
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

bool output_same_file(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == device &&
         static_cast<std::uint64_t>(st.st_ino) == inode;
}

bool output_same_identity(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool output_remove_if_stale(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock_now(fd);
  // Still the file locked: a rename may have put another under the name.
  bool removed = stale && output_same_file(path, static_cast<std::uint64_t>(st.st_dev),
                                         static_cast<std::uint64_t>(st.st_ino)) &&
                 ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

std::string attributes_keepable(const std::string& old_path) {
  struct stat st;
  if (::stat(old_path.c_str(), &st) != 0) return "";  // nothing to keep
  if (geteuid() == 0) return "";
  if (st.st_uid != geteuid())
    return "owned by " + user_name(st.st_uid) +
           ", and a file that replaces it could not keep that owner; nothing was changed (its owner can change it)";
  if (!in_my_groups(st.st_gid))
    return "of the group " + group_name(st.st_gid) +
           ", which this user is not in, so a file that replaces it could not keep that group; nothing was changed";
  return "";
}

std::string keep_attributes(const std::string& new_path, const std::string& old_path) {
  int fd = ::open(new_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return new_path + ": " + std::strerror(errno);
  std::string error;
  struct stat old;
  if (::stat(old_path.c_str(), &old) != 0) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) error = new_path + ": cannot set its mode: " + std::strerror(errno);
    ::close(fd);
    return error;
  }
  struct stat now;
  std::vector<char> acl;
  int acl_error = 0;
  if (fstat(fd, &now) != 0) {
    error = new_path + ": " + std::strerror(errno);
  } else if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) {
    error = new_path + ": cannot give it the owner and group of " + old_path + ": " + std::strerror(errno);
  } else if (fchmod(fd, old.st_mode & 07777) != 0) {
    error = new_path + ": cannot give it the mode of " + old_path + ": " + std::strerror(errno);
  } else if (!read_acl(old_path, acl, acl_error)) {
    error = old_path + ": cannot read its access list: " + std::strerror(acl_error);
  } else if (!acl.empty() && fsetxattr(fd, acl_attribute, acl.data(), acl.size(), 0) != 0) {
    error = new_path + ": cannot give it the access list of " + old_path + ": " + std::strerror(errno);
  } else if (acl.empty() && fremovexattr(fd, acl_attribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
    error = new_path + ": cannot clear the access list it inherited: " + std::strerror(errno);
  }
  ::close(fd);
  return error;
}

}  // namespace platform
