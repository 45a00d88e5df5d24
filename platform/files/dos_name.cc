/*
 * Turns DOS names into host paths and host errors into DOS error numbers. A name first gets a
 * starting place from its drive letter, leading separator or the caller's directory. It is then
 * split into components, "." and ".." are resolved on the text alone, and the result is walked
 * down the host's directories to pick up the spelling found there. Disk lookups, drive defaults
 * and name encoding go through the host functions, so the logic here is the same on every
 * platform.
 */
#include "platform/files/dos_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/dos_name_host.h"
#include "platform/text/shown_text.h"
#include "platform/program/host_text.h"

namespace platform {

// Meant for a call that has failed: 0 is not treated as success but falls to the default, 162, as
// does ENOSPC.
std::int16_t dos_error_from_errno(int err) {
  switch (err) {
    case ENOENT: return dos_file_not_found;
    case ENOTDIR: return dos_path_not_found;
    case EMFILE:
    case ENFILE: return dos_no_handle;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return dos_access_denied;
    case EBADF: return dos_bad_handle;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENXIO:
    case ENODEV: return 152;  // drive not ready
    case EIO: return 161;     // read fault
    default: return 162;      // general failure
  }
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty base leaves the part relative, and a base of "/" gets no second slash.
std::string join(const std::string& base, std::string_view part) {
  if (base.empty()) return std::string(part);
  if (base.back() == '/') return base + std::string(part);
  return base + "/" + std::string(part);
}

}  // namespace

// Only A to Z are folded; bytes from 0x80 up must match exactly.
bool equal_fold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool running_installed() {
  std::string path = host_program_path();
  std::size_t slash = path.find_last_of(host_separators);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.starts_with("holvane-");
}

std::string dos_drive_directory(char drive) {
  char letter = static_cast<char>(drive >= 'a' && drive <= 'z' ? drive - 'a' + 'A' : drive);
  if (letter < 'A' || letter > 'Z') return {};
  std::string var = std::string("DOS_DRIVE_") + letter;
  // A variable that is set but empty counts as not set, so the defaults below apply.
  if (const char* dir = platform::utf8_getenv(var.c_str()); dir && *dir) return dir;
  if (letter == 'A') return running_installed() ? std::string() : host_program_directory();
  return host_drive_default(letter);
}

namespace {

void split_into(std::string_view text, std::vector<std::string>& parts) {
  std::size_t start = 0;
  // Runs one step past the end so that the last component is stored too. Empty components are
  // dropped: "\a\\b" gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\' || text[i] == '/') {
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace

HostName dos_host_name_from(std::string_view name, const DosPlace& from) {
  // The path is made lexically first, as DOS makes it: "x\.." is where "x"
  // started, whether or not x exists, and at the root ".." is the root.
  std::vector<std::string> below;
  split_into(from.below, below);
  std::vector<std::string> parts;
  split_into(name, parts);
  for (std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // In an unbounded place a ".." with nothing left to remove is kept, and the next one must
      // not cancel it: "..\..\x" stays "../../x".
      if (!below.empty() && below.back() != "..")
        below.pop_back();
      else if (!from.bounded)
        below.push_back(part);
      continue;
    }
    below.push_back(host_component(part));
  }

  HostName result;
  result.place.root = from.root;
  result.place.bounded = from.bounded;
  std::string path = from.root;
  bool matching = true;  // once a component is missing, nothing below it can exist
  // By reference, so a spelling found on disk replaces the one given and also ends up in
  // place.below: "sub" taken from "HOLV" yields "HOLV/sub".
  for (std::string& part : below) {
    std::string exact = join(path, part);
    // A kept ".." is passed through unchecked, since it has no case to fold.
    if (matching && part != ".." && !host_exists(exact)) {
      std::string folded = host_find_folded(path, part);
      if (folded.empty())
        matching = false;
      else
        part = std::move(folded), exact = join(path, part);
    }
    path = std::move(exact);
    result.place.below = result.place.below.empty() ? part : result.place.below + "/" + part;
  }
  // Empty only when the root is "" and no component is left, which means the current directory.
  result.path = path.empty() ? "." : std::move(path);
  return result;
}

HostName dos_host_name(std::string_view name, std::string_view cwd) {
  DosPlace from;
  std::string_view rest = name;
  bool is_letter = !rest.empty() && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (rest.size() >= 2 && is_letter && rest[1] == ':') {
    from.root = dos_drive_directory(rest[0]);
    if (from.root.empty()) return {{}, dos_path_not_found, {}};
    // What follows is taken from the drive's root with or without a separator, so "c:x" and "c:\x"
    // name the same file.
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '\\') {
    from.root = dos_drive_directory('C');
  } else if (!rest.empty() && rest[0] == '/') {
    // A leading slash without a drive is the host's own root, unlike a leading backslash.
    from.root = "/";
  } else {
    from.root = std::string(cwd);
    from.bounded = false;
  }
  return dos_host_name_from(rest, from);
}

bool dos_is_one_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Unsigned, because where char is signed a byte such as 0xc3 would be negative and pass for a
    // control character.
    if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Drive letters and separators are ASCII, which every host takes as it is.
std::string dos_name_shown(std::string_view dos_name) { return shown_text(host_component(dos_name)); }

}  // namespace platform
