// DOS names on a POSIX host: the program from /proc, C: the home directory,
// names kept as the bytes they are.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files/dos_name.h"
#include "platform/files/dos_name_host.h"

namespace platform {

std::string host_program_path() {
  std::string buf(4096, '\0');
  // readlink writes no terminating null; the count it returns sets the length.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::string host_program_directory() {
  std::string path = host_program_path();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/bin/prog" gives "/opt/bin", while "/prog" gives "/" rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string home_directory() {
  // An empty HOME counts as unset; the password database is asked next, and "/" is the last
  // resort.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::string host_drive_default(char letter) { return letter == 'C' ? home_directory() : std::string(); }

bool host_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

std::string host_find_folded(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view candidate = e->d_name;
    // readdir promises no order, so the smallest match is kept to make the choice stable: of
    // "name.inx" and "NAME.INX" the latter wins, capitals sorting first.
    if (equal_fold(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  closedir(d);
  return best;
}

void dos_name_text(DosNameText) {}

std::optional<std::string> dos_name_from_utf8(std::string_view utf8) { return std::string(utf8); }

std::string host_component(std::string_view dos_component) { return std::string(dos_component); }

}  // namespace platform
