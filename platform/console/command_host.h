// Inside the platform layer: the external command interpreter on each host
// (command_posix.cc, command_win32.cc).
#pragma once

#include <string_view>

#include "platform/console/command.h"

namespace platform {

// The interpreter lines go to, or nullptr for the built-in one.
const char* host_comspec();

// Runs the line through that interpreter ("/c" and the line) and waits.
CommandResult host_run_external(const char* interpreter, std::string_view line);

}  // namespace platform
