// DOS file names on the host.
//
// A name handed to a DOS file service is a DOS name: backslash separates like
// slash, a leading drive letter "X:" maps to the directory in DOS_DRIVE_X
// (A: defaults to the folder of the running program, C: to the home
// directory, other letters are unmapped), a leading backslash without a drive
// means the root of drive C:, and because DOS ignores case, a component that
// does not exist as written is matched without regard to case, among the
// entries of the directory it is in. `..` never climbs above a drive's
// directory: as on DOS, at the root it stays at the root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// DOS error numbers used across the programs.
inline constexpr std::int16_t dos_file_not_found = 2;
inline constexpr std::int16_t dos_path_not_found = 3;
inline constexpr std::int16_t dos_no_handle = 4;
inline constexpr std::int16_t dos_access_denied = 5;
inline constexpr std::int16_t dos_bad_handle = 6;

// Maps a host errno value to the DOS error number a DOS program would see.
std::int16_t dos_error_from_errno(int err);

// A directory as a DOS name sees it: the host directory of a drive and the
// path below it, which `..` can climb back up but never above `root`.
struct DosPlace {
  std::string root;    // the drive's host directory; "" for the process's current directory
  std::string below;   // the components below root as found on the host, joined by '/'
  bool bounded = true;  // false for the process's current directory, which `..` may leave
};

struct HostName {
  std::string path;        // the host path, valid when error is 0
  std::int16_t error = 0;  // DOS error number (3 for an unmapped drive)
  DosPlace place;          // where path lies, for names taken relative to it later
};

// What the bytes of a DOS name's components are, on Windows, where the host
// spells names in UTF-16: the package's code page (the default: the DOS
// programs take their names from the package's files and media), or UTF-8,
// for a program whose names come from its command line (the tools). The
// directory a relative name is taken from is a host path, never converted.
// POSIX hosts take every name as its bytes.
enum class DosNameText { code_page, utf8 };
void dos_name_text(DosNameText text);

// A DOS name for a program whose names are in the code page, made of a
// command line's UTF-8 text: on Windows its characters in the package's code
// page (nothing when one is not there); POSIX hosts take the bytes.
std::optional<std::string> dos_name_from_utf8(std::string_view utf8);

// The directory a drive letter stands for, or "" when it is unmapped.
std::string dos_drive_directory(char drive);

// Whether this program runs as an installed copy (under its installed name,
// holvane-...) rather than from the build tree or the media. An installed
// copy is not on the media, so drive A: then has no default.
bool running_installed();

// Turns a DOS name into the host path of the file it names. Every existing
// component is matched exactly first, then without regard to case; the rest
// is kept as written, so a file that is about to be created gets the name as
// given. `cwd` (a host directory) is where a name without drive or leading
// separator is taken from; empty means the process's current directory.
HostName dos_host_name(std::string_view dos_name, std::string_view cwd = {});

// The same for a name without drive letter or leading separator, taken from
// `from` (a drive's current directory, as a `cd` left it).
HostName dos_host_name_from(std::string_view relative_name, const DosPlace& from);

// Whether `name` is one file name of a directory and nothing else: not
// empty, not "." or "..", and holding no '/', '\\', ':' nor control
// character, which would make it a path, a drive or a name no DOS can show.
bool dos_is_one_name(std::string_view name);

// A DOS name as a message shows it (text/shown_text.h): its bytes read as
// the host reads them for opening (in the code page on Windows, as they are
// elsewhere), every control escaped.
std::string dos_name_shown(std::string_view dos_name);

}  // namespace platform
