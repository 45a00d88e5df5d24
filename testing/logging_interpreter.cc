// The logging interpreter as a role of the test program.
#include "testing/logging_interpreter.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win/win32_text.h"
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testing/child_role.h"

namespace testing_support {
namespace {

// The line after "/c", or why there is none.
bool interpreter_line(const std::vector<std::string>& args, std::string& line) {
#ifdef _WIN32
  (void)args;
  // Taken from the raw command line, because splitting it into arguments would lose the quotes and
  // spacing that the log is to show.
  const wchar_t* switch_at = wcsstr(GetCommandLineW(), L" /c ");
  if (!switch_at) {
    line = "no /c in the command line";
    return false;
  }
  // Skips the four characters of " /c ", so x.exe /c echo "a b" gives echo "a b".
  line = platform::narrow(switch_at + 4);
  return true;
#else
  // Here the whole line must come as one argument after "/c"; a caller that split it is logged as
  // bad, with the count.
  if (args.size() != 2 || args[0] != "/c") {
    line = std::to_string(args.size()) + " arguments";
    return false;
  }
  line = args[1];
  return true;
#endif
}

// Registered while the program's statics are set up, before main looks for a role. It returns 2
// for a bad call, 1 for the run chosen to fail, 4 for a line with the failing prefix, else 0.
const bool role = child_role("logging-interpreter", [](const std::vector<std::string>& args) {
  std::string line;
  bool ok = interpreter_line(args, line);
  const char* log_path = std::getenv("INTERPRETER_LOG");
  // Each run appends one line, so the log's line count is the number of the run. It is closed
  // before the count below, which would otherwise miss the buffered line.
  if (std::FILE* log = std::fopen(log_path, "ab")) {
    std::fprintf(log, ok ? "</c> <%s>\n" : "bad: %s\n", line.c_str());
    std::fclose(log);
  }
  if (!ok) return 2;
  const char* fail_at = std::getenv("INTERPRETER_FAIL_AT");
  const char* fail_as = std::getenv("INTERPRETER_FAIL_AS");
  if (fail_at && *fail_at) {
    std::string logged = read_file(log_path);
    // With INTERPRETER_FAIL_AT=2 the second run finds two lines and fails. This holds while no
    // logged command contains a newline itself.
    if (std::count(logged.begin(), logged.end(), '\n') == std::atoi(fail_at)) {
      if (fail_as && std::strcmp(fail_as, "kill") == 0) std::raise(interpreter_kill_signal);
      std::printf("interpreter: cannot do %s\n", line.c_str());
      return 1;
    }
  }
  std::printf("interpreter: %s\n", line.c_str());
  const char* fail = std::getenv("INTERPRETER_FAIL");
  // rfind from position 0 tests for a prefix without searching further.
  return fail && *fail && line.rfind(fail, 0) == 0 ? 4 : 0;
});

}  // namespace

#ifdef _WIN32
const std::string interpreter_variable = "HOLV_COMSPEC";
std::string host_interpreter() {
  const char* c = std::getenv("COMSPEC");
  return c && *c ? c : "cmd.exe";
}
#else
const std::string interpreter_variable = "COMSPEC";
std::string host_interpreter() { return "/bin/sh"; }
#endif

#ifdef SIGKILL
const int interpreter_kill_signal = SIGKILL;
#else
const int interpreter_kill_signal = SIGTERM;
#endif

// A `how` of "kill" ends that run by a signal before it prints; other values make it print a
// message and return 1.
std::vector<std::string> failing_run(int run, const std::string& how) {
  return {"INTERPRETER_FAIL_AT=" + std::to_string(run), "INTERPRETER_FAIL_AS=" + how};
}

// The interpreter is this very test program, turned into one by the role entry. Its log lies in
// `dir`, which must outlive the runs.
LoggingInterpreter logging_interpreter(const ScratchDir& dir, const std::string& fail_prefix) {
  LoggingInterpreter i{this_program(), dir.file("interpreter.log"), {}};
  i.env = {interpreter_variable + "=" + i.program, role_entry("logging-interpreter"), "INTERPRETER_LOG=" + i.log,
           "INTERPRETER_FAIL=" + fail_prefix, "INTERPRETER_FAIL_AT", "INTERPRETER_FAIL_AS"};
  return i;
}

}  // namespace testing_support
