// DOS file names on the host.
//
// A name handed to a DOS file service is a DOS name: backslash separates like
// slash, a leading drive letter "X:" maps to the directory in DOS_DRIVE_X
// (A: defaults to the folder of the running program, C: to the home
// directory, other letters are unmapped), a leading backslash without a drive
// means the root of drive C:, and because DOS ignores case, a component that
// does not exist as written is matched without regard to case.
#pragma once

#include <cstdint>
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

struct HostName {
  std::string path;        // the host path, valid when error is 0
  std::int16_t error = 0;  // DOS error number (3 for an unmapped drive)
};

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

}  // namespace platform
