// For tests: a stand-in for COMSPEC that logs how it was started.
#pragma once

#include <sys/stat.h>

#include <string>

#include "testing/files.h"

namespace testing_support {

// Writes a small interpreter into `dir` and returns its path. Each time it
// runs it appends one line to PATH.log: its argument count, then each
// argument in angle brackets ("2 </c> <md c:\holv>"), and prints
// "interpreter: LINE" for the line it was given.
inline std::string logging_interpreter(const ScratchDir& dir) {
  std::string path = dir.file("command.sh");
  write_file(path,
             "#!/bin/sh\n"
             "{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' <%s>' \"$a\"; done; echo; } >> \"$0.log\"\n"
             "echo \"interpreter: $2\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace testing_support
