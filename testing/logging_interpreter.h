// For tests: a stand-in for the command interpreter that logs how it was
// started, and the host's own interpreter.
#pragma once

#include <string>
#include <vector>

#include "testing/files.h"

namespace testing_support {

// The variable that names an outside interpreter: on Windows COMSPEC always
// names cmd.exe, so the package reads HOLV_COMSPEC there.
extern const std::string interpreter_variable;

// The host's own interpreter: cmd.exe on Windows, /bin/sh on POSIX.
std::string host_interpreter();

// The test program itself as the interpreter (testing/child_role.h). Given
// "/c LINE" it appends "</c> <LINE>" to `log` (on Windows the line is the
// rest of its command line, as cmd.exe takes it; on POSIX the one argument
// after /c), prints "interpreter: LINE", and exits 4 when LINE starts with
// `fail_prefix` (when given), else 0.
struct LoggingInterpreter {
  std::string program;
  std::string log;
  // For the environment of the program that runs it: the variable naming
  // it, its role, its log and its failing prefix.
  std::vector<std::string> env;
};
LoggingInterpreter logging_interpreter(const ScratchDir& dir, const std::string& fail_prefix = {});

// For the environment of the program that runs it, after `env`: its
// `run`-th run (counted by the lines of its log) fails instead as `how`
// says: "exit" prints "interpreter: cannot do LINE" and exits with 1;
// "kill" ends it by `interpreter_kill_signal`, saying nothing.
std::vector<std::string> failing_run(int run, const std::string& how);
// SIGKILL; on Windows, which has only the C library's few signals,
// SIGTERM, whose default there ends the program with exit code 3.
extern const int interpreter_kill_signal;

}  // namespace testing_support
