// Inside the platform layer: what replacing files needs of the host
// (replace_file_posix.cc, replace_file_win32.cc).
#pragma once

#include <string>

namespace platform {

// The directory a path lies in, "." for a bare name.
std::string host_directory_of(const std::string& path);

}  // namespace platform
