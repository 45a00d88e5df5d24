#include "platform/console/command.h"

#include <string>

#include "platform/console/builtin_command.h"
#include "platform/console/command_host.h"
#include "platform/console/console.h"

namespace platform {
bool command_interpreter_is_external() { return host_comspec() != nullptr; }

bool command_text_is_plain(std::string_view text) {
  constexpr std::string_view special = " &|<>^\"%;,=";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || special.find(c) != std::string_view::npos) return false;
  }
  return true;
}

CommandResult command_run(std::string_view line) {
  // What is on the screen so far shows before anything the line prints.
  console_flush();
  CommandResult result;
  if (const char* interpreter = host_comspec()) {
    result = host_run_external(interpreter, line);
  } else {
    // The current directories belong to the run, not to one line.
    static DosDirectories dirs;
    result.code = builtin_command(line, dirs, &result.copy);
  }
  console_flush();
  return result;
}

}  // namespace platform
