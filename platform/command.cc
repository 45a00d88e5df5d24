#include "platform/command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/builtin_command.h"
#include "platform/console.h"

namespace platform {
namespace {

const char* comspec() {
  const char* c = std::getenv("COMSPEC");
  return c && *c ? c : nullptr;
}

// Starts the interpreter as a program of its own and waits for it. While it
// runs, Ctrl-C and Ctrl-\ are its to act on: the installer ignores them, as
// a DOS program does that hands a line to the interpreter.
void run_external(const char* interpreter, std::string_view line) {
  std::string text(line);
  char slash_c[] = "/c";
  char* argv[] = {const_cast<char*>(interpreter), slash_c, text.data(), nullptr};

  struct sigaction ignore = {}, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    execvp(interpreter, argv);
    std::fprintf(stderr, "cannot run the command interpreter %s (COMSPEC): %s\n", interpreter,
                 std::strerror(errno));
    _exit(127);
  }
  if (pid < 0) {
    std::fprintf(stderr, "cannot start the command interpreter %s (COMSPEC): %s\n", interpreter,
                 std::strerror(errno));
  } else {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
}

}  // namespace

bool command_interpreter_is_external() { return comspec() != nullptr; }

bool command_text_is_plain(std::string_view text) {
  constexpr std::string_view special = " &|<>^\"%;,=";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || special.find(c) != std::string_view::npos) return false;
  }
  return true;
}

void command_run(std::string_view line) {
  // What is on the screen so far shows before anything the line prints.
  console_flush();
  if (const char* interpreter = comspec()) {
    run_external(interpreter, line);
  } else {
    // The current directories belong to the run, not to one line.
    static DosDirectories dirs;
    builtin_command(line, dirs);
  }
  console_flush();
}

}  // namespace platform
