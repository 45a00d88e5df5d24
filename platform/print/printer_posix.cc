// The printer port on a POSIX host: sh -c for a command, O_APPEND for a path
// (printers by name: spooler_posix.cc).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/print/printer_host.h"

// Connects the printer port to descriptors on a POSIX host: standard output moved aside, a file
// opened for appending, or the write end of a pipe to a shell command. Each opener returns a
// descriptor, or -1 with the reason in error. Starting a command leaves its process id in
// command_pid, which the wait collects and clears, so one command is followed at a time. The
// descriptor must be closed before the wait, or a command that reads to the end of its input never
// ends.
extern char** environ;

namespace platform {
namespace {

pid_t command_pid = -1;

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

const char* host_program_name() {
#if defined(__GLIBC__)
  return program_invocation_short_name;
#else
  return getprogname();
#endif
}

void host_report(const std::string& text) {
  // Text still buffered in stderr goes out first, because the loop writes to descriptor 2 directly
  // and would overtake it.
  std::fflush(stderr);
  std::size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(2, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // There is nowhere left to report a failing standard error, so the rest of the text is
    // dropped.
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

int host_take_standard_output(std::string& error) {
  std::fflush(stdout);
  // The copy is numbered 3 or higher, clear of the standard descriptors, and closes on exec so
  // that no started command holds the listing's output open.
  int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  // Kept now because the calls below may overwrite errno before the result is looked at.
  int err = errno;
  if (dup2(2, 1) < 0) {
    // Without a standard error, messages go nowhere rather than into the listing.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 1);
      ::close(null);
    }
  }
  if (fd < 0) error = errno_text(err);
  return fd;
}

void host_close(int fd) { ::close(fd); }

int host_start_command(const char* command, std::string& error) {
  int ends[2];
  // Close-on-exec keeps the write end out of the command. If the command held it too, its input
  // would never come to an end.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = "cannot make a pipe: " + errno_text(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  // The command gets the default SIGPIPE back: only this program ignores it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string sh = "sh", dash_c = "-c", line = command;
  char* argv[] = {sh.data(), dash_c.data(), line.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted. A failure here means
  // the shell did not start; a command the shell cannot find shows up later, as exit code 127 from
  // the wait.
  int err = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (err != 0) {
    ::close(ends[1]);
    error = "cannot run the command: " + errno_text(err);
    return -1;
  }
  command_pid = pid;
  return ends[1];
}

std::string host_wait_command() {
  if (command_pid <= 0) return {};
  int status = 0;
  pid_t done;
  do {
    done = waitpid(command_pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  // Cleared whatever the outcome, so a second call returns empty at once instead of waiting for a
  // process already collected.
  command_pid = -1;
  if (done < 0) return "cannot wait for the command: " + errno_text(errno);
  if (WIFSIGNALED(status)) return "the command was ended by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "the command failed with exit code " + std::to_string(WEXITSTATUS(status));
  return {};
}

int host_open_appending(const char* path, std::string& error) {
  int fd;
  do {
    // O_NOCTTY keeps a terminal device given as the path from becoming the controlling terminal.
    // The mode counts only when the file is created, and the umask narrows it.
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) error = errno_text(errno);
  return fd;
}

const char* printer_settings_help() {
  return "  unset or empty  standard output: a file or a pipe gets the printer's exact\n"
         "                  bytes (lines end in line feed then carriage return); a\n"
         "                  terminal is shown the text in its own encoding\n"
         "  PATH            appended to (a device such as /dev/usb/lp0, or a file)\n"
         "  |COMMAND        piped into COMMAND\n"
         "  pdf:FILE        a PDF of the pages as the printer printed them, for any\n"
         "                  printer today; pdf:- is standard output\n"
         "  printer:NAME    the spooler's printer NAME (a queue's name, else its\n"
         "                  description); printer: alone is the default printer. A\n"
         "                  queue without a driver gets the exact bytes, any other\n"
         "                  the PDF's pages; the job is followed for up to a minute\n"
         "The PDF's paper is PAPERSIZE, /etc/papersize or the locale's (A4 or Letter).\n";
}

}  // namespace platform
