// Command lines as the host's programs read them: --name value and
// --name=value, short options (-h), options before or after the operands,
// and -- ending the options.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct OptionSpec {
  const char* name;      // the long name, without --
  bool takes_value;
  char short_name = 0;   // 0: none
};

struct ParsedCommandLine {
  std::vector<std::pair<std::string, std::string>> options;  // long name, value ("" when none), in order
  std::vector<std::string> operands;
  std::string error;  // a usage error, one line without newline: an unknown option, a missing value
};

// Reads argv[first..argc) (first: where the options start, after a command
// word, say).
ParsedCommandLine parse_command_line(int argc, char** argv, int first, std::span<const OptionSpec> specs);

}  // namespace platform
