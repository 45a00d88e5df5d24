// The external command interpreter on a POSIX host: COMSPEC's program,
// forked and waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/command_host.h"
#include "platform/text/shown_text.h"

namespace platform {

const char* host_comspec() {
  const char* c = std::getenv("COMSPEC");
  return c && *c ? c : nullptr;
}

// Starts the interpreter as a program of its own and waits for it. While it
// runs, Ctrl-C and Ctrl-\ are its to act on: the installer ignores them, as
// a DOS program does that hands a line to the interpreter.
CommandResult host_run_external(const char* interpreter, std::string_view line) {
  std::string text(line);
  char slash_c[] = "/c";
  char* argv[] = {const_cast<char*>(interpreter), slash_c, text.data(), nullptr};

  // A failed exec reports its errno through this pipe, which a successful
  // one closes: an interpreter that cannot start is told from one that
  // exits with 127.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "cannot start the command interpreter %s (COMSPEC): %s\n", shown_text(interpreter).c_str(),
                 std::strerror(errno));
    return {CommandResult::End::not_started, errno, {}};
  }

  struct sigaction ignore = {}, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    execvp(interpreter, argv);
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  int start_error = errno;
  close(report[1]);
  CommandResult result;
  if (pid < 0) {
    result = {CommandResult::End::not_started, start_error, {}};
  } else {
    int err = 0;
    ssize_t n;
    do {
      n = read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err))
      result = {CommandResult::End::not_started, err, {}};
    else if (WIFSIGNALED(status))
      result = {CommandResult::End::killed, WTERMSIG(status), {}};
    else
      result = {CommandResult::End::exited, WEXITSTATUS(status), {}};
  }
  close(report[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (result.end == CommandResult::End::not_started)
    std::fprintf(stderr, "cannot run the command interpreter %s (COMSPEC): %s\n", shown_text(interpreter).c_str(),
                 std::strerror(result.code));
  return result;
}

}  // namespace platform
