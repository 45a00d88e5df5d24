// The built-in interpreter's files on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/console/builtin_command_host.h"
#include "platform/files/dos_name.h"

namespace platform {
namespace {

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    // A signal handled during the open makes it fail with EINTR, which says nothing about the
    // file, so the call is repeated.
    fd = open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A write may take fewer bytes than asked: of 65536 it may take 4096, and the loop goes on with
// the other 61440. False leaves the reason in errno, except that a write returning 0 sets none.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the bytes of `in` into `out`, then the source's dates; 0 or errno.
int copy_contents(int in, int out, const struct stat& st) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    // Falls back to EIO because a return of 0 here would count as success.
    if (!write_all(out, buf.data(), static_cast<std::size_t>(n))) return errno ? errno : EIO;
  }
  // The dates come after the last write, since each write sets the modification time anew.
  timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  return 0;
}

// POSIX reads the mask only by setting it, so the mask of the whole process is 0 between the two
// calls.
mode_t current_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string error_text(int err) { return copy_error_text(dos_error_from_errno(err), err == ENOSPC || err == EDQUOT); }

// A new temporary of the names `next_temp` gives, or -1 with errno.
int create_temp(const std::function<std::string()>& next_temp, std::string& temp) {
  for (;;) {
    temp = next_temp();
    int fd;
    do {
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // O_EXCL makes the open fail on a name already there, so no existing file is truncated; only
    // that failure asks for another name.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

}  // namespace

std::optional<Refusal> host_classify(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, where stat would report what it leads to.
  if (lstat(path.c_str(), &st) != 0) return Refusal::ok;  // gone or unreadable: the copy says why
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  if (S_ISREG(st.st_mode)) return Refusal::ok;
  if (!S_ISLNK(st.st_mode)) return Refusal::not_regular;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ELOOP) return Refusal::link_loop;
    if (errno == ENOENT || errno == ENOTDIR) return Refusal::link_to_nothing;
    return Refusal::ok;  // the copy says why it cannot be read
  }
  if (S_ISDIR(st.st_mode)) return Refusal::link_to_directory;
  return S_ISREG(st.st_mode) ? Refusal::ok : Refusal::not_regular;
}

bool host_list_names(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return true;
}

bool host_is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_make_directory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

std::string host_current_directory() {
  std::string here(4096, '\0');
  return getcwd(here.data(), here.size()) ? std::string(here.c_str()) : std::string(".");
}

bool host_remove_regular(const std::string& path) {
  struct stat st;
  // A link counts as not regular here, even one that leads to a regular file.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0;
}

std::string host_copy_file(const std::string& source, const std::string& dest, bool dest_listed,
                           const std::function<std::string()>& next_temp) {
  // Not blocking: a source swapped for a FIFO since it was listed fails
  // instead of waiting for a writer.
  int in = open_retrying(source.c_str(), O_RDONLY | O_NONBLOCK);
  if (in < 0) return error_text(errno);
  struct stat st;
  // Checks the open descriptor rather than the path, so the file examined is the one that is read.
  int err = fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EACCES;
  if (err != 0) {
    close(in);
    return error_text(err);
  }
  struct stat existing;
  // Device and inode together identify a file, so another path or a link to the source is
  // recognised too.
  if (dest_listed && stat(dest.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
      existing.st_ino == st.st_ino) {
    close(in);
    return "File cannot be copied onto itself";
  }
  std::string temp;
  int out = create_temp(next_temp, temp);
  if (out < 0) {
    int err = errno;
    close(in);
    return error_text(err);
  }
  // The temporary starts as 0600, and fchmod does not apply the umask itself: a source of 0666
  // under umask 022 gives 0644.
  fchmod(out, st.st_mode & 0777 & ~current_umask());
  err = copy_contents(in, out, st);
  close(in);
  // Close can report a write error that came late, so it is checked before the rename; an earlier
  // error is kept.
  if (close(out) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), dest.c_str()) != 0) err = errno;
  if (err != 0) unlink(temp.c_str());
  return err == 0 ? std::string() : error_text(err);
}

}  // namespace platform
