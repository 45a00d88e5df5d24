// Inside the platform layer: what DOS names need of the host, one
// implementation for each (dos_name_posix.cc, dos_name_win32.cc).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The running program's path, as the host names it; "" when unknown.
std::string host_program_path();
// The directory of that program.
std::string host_program_directory();
// The directory of a drive letter (A to Z) that no DOS_DRIVE_X names, or "".
std::string host_drive_default(char letter);
// Whether anything is there under the path (a link counts, whatever it leads to).
bool host_exists(const std::string& path);
// The entry of `dir` ("" for the current directory) that matches `name`
// without regard to case: the first in byte order when several do.
std::string host_find_folded(const std::string& dir, std::string_view name);
// A name component as the host's file system takes it: the DOS bytes in the
// package's code page made into the host's encoding.
std::string host_component(std::string_view dos_component);

// What separates the components of a host path.
#ifdef _WIN32
inline constexpr const char* host_separators = "/\\";
#else
inline constexpr const char* host_separators = "/";
#endif

// ASCII case folding, as DOS names compare.
bool equal_fold(std::string_view a, std::string_view b);

}  // namespace platform
