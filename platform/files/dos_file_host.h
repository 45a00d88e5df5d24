// Inside the platform layer: what the host's FileOps (dos_file_posix.cc,
// dos_file_win32.cc) share with the host-free part (dos_file.cc).
#pragma once

#include <cstdint>
#include <set>

namespace platform {

// The handles of the host's files that are open now.
std::set<std::int16_t>& host_open_handles();

}  // namespace platform
