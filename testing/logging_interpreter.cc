// The logging interpreter as a role of the test program.
#include "testing/logging_interpreter.h"

#ifdef _WIN32
#include <windows.h>
#endif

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
  const wchar_t* switch_at = wcsstr(GetCommandLineW(), L" /c ");
  if (!switch_at) {
    line = "no /c in the command line";
    return false;
  }
  const wchar_t* rest = switch_at + 4;
  int n = WideCharToMultiByte(CP_UTF8, 0, rest, -1, nullptr, 0, nullptr, nullptr);
  line.assign(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, rest, -1, line.data(), n, nullptr, nullptr);
  return true;
#else
  if (args.size() != 2 || args[0] != "/c") {
    line = std::to_string(args.size()) + " arguments";
    return false;
  }
  line = args[1];
  return true;
#endif
}

const bool role = child_role("logging-interpreter", [](const std::vector<std::string>& args) {
  std::string line;
  bool ok = interpreter_line(args, line);
  if (std::FILE* log = std::fopen(std::getenv("INTERPRETER_LOG"), "ab")) {
    std::fprintf(log, ok ? "</c> <%s>\n" : "bad: %s\n", line.c_str());
    std::fclose(log);
  }
  if (!ok) return 2;
  std::printf("interpreter: %s\n", line.c_str());
  const char* fail = std::getenv("INTERPRETER_FAIL");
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

LoggingInterpreter logging_interpreter(const ScratchDir& dir, const std::string& fail_prefix) {
  LoggingInterpreter i{this_program(), dir.file("interpreter.log"), {}};
  i.env = {interpreter_variable + "=" + i.program, role_entry("logging-interpreter"), "INTERPRETER_LOG=" + i.log,
           "INTERPRETER_FAIL=" + fail_prefix};
  return i;
}

}  // namespace testing_support
