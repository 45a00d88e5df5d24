/*
 * Carries out one command line: the word before the first blank picks a handler, and the text
 * after it is that handler's argument. Handlers turn DOS paths into host paths through resolve,
 * which reads the directories kept in DosDirectories; cd alone changes them, and the process's own
 * current directory stays as it is. A copy lists the source directory first and then copies file
 * by file. Failures are printed as messages, and the caller gets no result.
 */
#include "platform/builtin_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_name.h"

namespace platform {
namespace {

void say(std::string_view text) {
  console_write(text);
  console_write("\n");
}

// Only ASCII letters change, whatever the locale, so the other bytes of a UTF-8 name stay intact.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](char c) { return ascii_upper(c); });
  return r;
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ascii_upper(p[0]) >= 'A' && ascii_upper(p[0]) <= 'Z';
}

bool starts_at_root(std::string_view p) { return !p.empty() && (p[0] == '\\' || p[0] == '/'); }

// The host path a DOS path names, taking "X:name" from drive X's current
// directory and a name with neither drive nor leading backslash from the
// current directory. Error 3 when the drive is not mapped.
HostName resolve(std::string_view path, const DosDirectories& dirs) {
  if (!has_drive(path)) {
    if (starts_at_root(path)) return dos_host_name(path);
    return dos_host_name(path, dirs.current);
  }
  std::string_view rest = path.substr(2);
  if (starts_at_root(rest)) return dos_host_name(path);
  // has_drive has already found a letter, so the index lies between 0 and 25; "c:" gives 2.
  const std::string& changed = dirs.drive[ascii_upper(path[0]) - 'A'];
  std::string base = changed.empty() ? dos_drive_directory(path[0]) : changed;
  if (base.empty()) return {{}, dos_path_not_found};
  // "c:d:x" is the file "d:x" in C:'s current directory, not a name on D:.
  std::string name = has_drive(rest) ? ".\\" + std::string(rest) : std::string(rest);
  return dos_host_name(name, base);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string error_text(int err) {
  // A full disk or quota has a message of its own, so it is picked out before the mapping to DOS
  // numbers.
  if (err == ENOSPC || err == EDQUOT) return "Insufficient disk space";
  switch (dos_error_from_errno(err)) {
    case dos_file_not_found: return "File not found";
    case dos_path_not_found: return "Path not found";
    case dos_no_handle: return "Too many open files";
    case dos_access_denied: return "Access denied";
    case 152: return "Drive not ready";
    case 161: return "Read fault";
    default: return "General failure";
  }
}

void make_directory(std::string_view path, const DosDirectories& dirs) {
  if (path.empty()) return say("Required parameter missing");
  HostName host = resolve(path, dirs);
  if (host.error) return say("Invalid drive specification");
  if (mkdir(host.path.c_str(), 0777) != 0) say("Unable to create directory");
}

void change_directory(std::string_view path, DosDirectories& dirs) {
  if (path.empty()) {
    if (!dirs.current.empty()) return say(dirs.current);
    std::string here(4096, '\0');
    // c_str() ends the text at getcwd's closing zero; the string itself would print all 4096
    // characters.
    return say(getcwd(here.data(), here.size()) ? here.c_str() : ".");
  }
  HostName host = resolve(path, dirs);
  if (host.error) return say("Invalid drive specification");
  if (!is_directory(host.path)) return say("Invalid directory");
  // Reached only with an existing directory, so a failed cd keeps the old one. "cd a:\x" sets the
  // directory of A: and leaves the current one alone.
  if (has_drive(path))
    dirs.drive[ascii_upper(path[0]) - 'A'] = host.path;
  else
    dirs.current = host.path;
}

// The files a "*.*" takes from a directory, in name order; false when the
// directory cannot be read.
bool list_files(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  // Sorting compares bytes, so "B.PIC" comes before "a.pic".
  std::sort(names.begin(), names.end());
  return true;
}

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// write may take only part of the data, so the rest is offered again until none is left.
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
    // errno may be 0 when write took no bytes; EIO keeps that from being returned as success.
    if (!write_all(out, buf.data(), static_cast<std::size_t>(n))) return errno ? errno : EIO;
  }
  // Set after the last write, which would otherwise change the modification time again. The result
  // is not looked at, so a file whose dates cannot be set still counts as copied.
  timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  return 0;
}

mode_t current_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Copies one file into `target_dir`. The copy is written beside its final
// name and renamed over it when complete, so a copy that fails leaves the
// file that was there as it was. "" on success, else the message.
std::string copy_file(const std::string& source, const std::string& name, const std::string& target_dir) {
  int in = open_retrying(source.c_str(), O_RDONLY);
  if (in < 0) return error_text(errno);
  struct stat st;
  if (fstat(in, &st) != 0) {
    int err = errno;
    close(in);
    return error_text(err);
  }
  std::string dest = dos_host_name(name, target_dir).path;
  struct stat existing;
  // Device and inode identify the file itself, so a link or another spelling of the path is
  // recognised too.
  if (stat(dest.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
    close(in);
    return "File cannot be copied onto itself";
  }
  // In the target directory the rename stays within one file system, and the leading dot hides the
  // name from list_files.
  std::string temp = target_dir + "/.copy-XXXXXX";
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    int err = errno;
    close(in);
    return error_text(err);
  }
  // mkostemp creates the file for its owner alone, so it gets the source's permissions less the
  // umask: 0666 under a umask of 022 becomes 0644.
  fchmod(out, st.st_mode & 0777 & ~current_umask());
  int err = copy_contents(in, out, st);
  close(in);
  // Closing can report a write error that came late, so it is checked before the rename; an
  // earlier error is kept.
  if (close(out) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), dest.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    return error_text(err);
  }
  return {};
}

std::string copied(int count) { return "        " + std::to_string(count) + " file(s) copied"; }

void copy_files(std::string_view args, const DosDirectories& dirs) {
  std::size_t blank = args.find(' ');
  std::string_view source = args.substr(0, blank);
  // Without a blank, blank + 1 would wrap to 0 and make the source the target as well.
  std::string_view target = blank == std::string_view::npos ? std::string_view() : args.substr(blank + 1);
  if (source.empty()) return say("Required parameter missing");
  // The length is tested first, as size() - 3 would wrap on a shorter text.
  if (source.size() < 3 || source.substr(source.size() - 3) != "*.*") return say("Invalid parameter - " + std::string(source));
  std::string_view source_dir = source.substr(0, source.size() - 3);
  std::string shown = ascii_upper(source_dir);

  HostName from = resolve(source_dir, dirs);
  if (from.error) {
    say("Invalid drive specification");
    return say(copied(0));
  }
  std::vector<std::string> names;
  if (!list_files(from.path, names) || names.empty()) {
    say("File not found - " + ascii_upper(source));
    return say(copied(0));
  }
  HostName to = resolve(target, dirs);
  if (to.error) {
    say("Invalid drive specification");
    return say(copied(0));
  }
  if (!is_directory(to.path)) {
    say("Invalid directory");
    return say(copied(0));
  }
  int count = 0;
  for (const std::string& name : names) {
    say(shown + name);
    // A file that fails is reported but does not stop the rest; only successes are counted.
    std::string failure = copy_file(from.path + "/" + name, name, to.path);
    if (failure.empty())
      ++count;
    else
      say(failure);
  }
  say(copied(count));
}

}  // namespace

void builtin_command(std::string_view line, DosDirectories& dirs) {
  std::size_t blank = line.find(' ');
  // Only a blank ends the command word, so "cd.." is looked up whole and is a bad command.
  std::string word = ascii_upper(line.substr(0, blank));
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  if (word == "MD" || word == "MKDIR")
    make_directory(rest, dirs);
  else if (word == "CD" || word == "CHDIR")
    change_directory(rest, dirs);
  else if (word == "COPY")
    copy_files(rest, dirs);
  else if (!word.empty())
    say("Bad command or file name");
}

}  // namespace platform
