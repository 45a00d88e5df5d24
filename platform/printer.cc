/*
 * Turns BIOS-style calls for printer port 0 into bytes for one destination, which the LPT1
 * environment variable selects: standard output, a PDF, a shell command or a path. The first
 * bios_printer call opens the port and registers the close for program exit. Printed characters
 * then go to the output held in lpt1, until printer_close finishes it and collects the command.
 * Failures end in one lasting flag: after the first, characters are dropped and the status is an
 * I/O error. Nothing locks lpt1, so callers must not overlap.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/print_output.h"

#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

// opened and closed go from false to true once and never back, so the port has one life per
// process. An opener that gives up early leaves output null with failed set.
struct Port {
  bool opened = false;
  bool closed = false;
  bool failed = false;
  pid_t command = -1;  // the pipe command, while it runs
  std::string name;    // how messages name the printer
  std::unique_ptr<PrintOutput> output;
};

Port lpt1;

const char* program_name() {
#if defined(__GLIBC__)
  return program_invocation_short_name;
#else
  return getprogname();
#endif
}

// Short writes are continued and interrupted ones retried. Other errors are dropped, since this is
// itself the path that reports errors.
void write_all_ignoring_errors(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// The first failure is the one worth telling; everything after it follows
// from it.
void port_failed(const std::string& reason) {
  if (lpt1.failed) return;
  lpt1.failed = true;
  // Text still buffered in stderr must come out before the direct write to descriptor 2.
  std::fflush(stderr);
  write_all_ignoring_errors(2, std::string(program_name()) + ": printer " + lpt1.name + ": " + reason + "\n");
}

std::string errno_text(int err) { return std::strerror(err); }

void port_at_exit() { printer_close(); }

// The code page, for a printer that shows the characters rather than
// passing the bytes on.
std::optional<CodePage> port_codepage() {
  CodePageSetting setting = codepage_from_environment();
  if (!setting.error.empty()) {
    port_failed(setting.error);
    return std::nullopt;
  }
  return setting.page;
}

// Standard output becomes the printer; descriptor 1 then carries the
// program's messages to standard error.
int take_standard_output() {
  // What stdio has buffered belongs to the listing, so it is flushed while descriptor 1 still
  // leads there.
  std::fflush(stdout);
  // The minimum of 3 keeps the copy off the standard descriptors even when one of them is closed.
  // errno is saved because dup2 may overwrite it.
  int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  if (dup2(2, 1) < 0) {
    // Without a standard error, messages go nowhere rather than into the listing.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 1);
      ::close(null);
    }
  }
  // Checked only now, so that descriptor 1 is redirected even when the copy failed.
  if (fd < 0) port_failed("cannot use it: " + errno_text(err));
  return fd;
}

// A terminal is shown the text; a file or a pipe gets the bytes.
void open_standard_output() {
  lpt1.name = "LPT1 (standard output)";
  int fd = take_standard_output();
  if (fd < 0) return;
  if (!is_terminal(fd)) {
    // Raw output does not consult the code page setting, so a bad setting cannot fail it.
    lpt1.output = descriptor_output(fd, OutputForm::raw, CodePage::cp437);
  } else if (auto page = port_codepage()) {
    lpt1.output = descriptor_output(fd, OutputForm::text, *page);
  } else {
    ::close(fd);
  }
}

void open_pdf(const char* file) {
  lpt1.name = std::string("LPT1 (pdf:") + file + ")";
  std::optional<CodePage> page;
  if (std::string_view(file) == "-") {
    int fd = take_standard_output();
    if (fd < 0) return;
    if (is_terminal(fd))
      port_failed(pdf_on_terminal);
    else if ((page = port_codepage()))
      lpt1.output = descriptor_output(fd, OutputForm::pdf, *page);
    // Only a descriptor that no output took over is closed here.
    if (!lpt1.output) ::close(fd);
  } else if ((page = port_codepage())) {
    lpt1.output = pdf_file_output(file, *page);
  }
}

void open_command(const char* command) {
  lpt1.name = std::string("LPT1 (|") + command + ")";
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    port_failed("cannot make a pipe: " + errno_text(errno));
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 0 survives the exec, while both original ends close. The command thus
  // holds no write end and can see the end of its input.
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
  // The error is the return value, not errno. A command the shell cannot find still starts the
  // shell, which exits with 127; printer_close reports that.
  int err = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (err != 0) {
    ::close(ends[1]);
    port_failed("cannot run the command: " + errno_text(err));
    return;
  }
  lpt1.command = pid;
  lpt1.output = descriptor_output(ends[1], OutputForm::raw, CodePage::cp437);
}

void open_path(const char* path) {
  lpt1.name = std::string("LPT1 (") + path + ")";
  int fd;
  do {
    // Appending keeps what the file already holds, and O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal.
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    port_failed("cannot open it: " + errno_text(errno));
    return;
  }
  lpt1.output = descriptor_output(fd, OutputForm::raw, CodePage::cp437);
}

void port_open() {
  // Set before anything can fail, so a failed open is not tried again for each character.
  lpt1.opened = true;
  signals_ignore(SIGPIPE);
  std::atexit(port_at_exit);
  // "|sort" runs sort, "pdf:a.pdf" writes a.pdf, "pdf:-" sends PDF to standard output, and "a.txt"
  // is appended to.
  const char* setting = std::getenv("LPT1");
  if (!setting || !*setting)
    open_standard_output();
  else if (setting[0] == '|')
    open_command(setting + 1);
  else if (std::string_view(setting).substr(0, 4) == "pdf:")
    open_pdf(setting + 4);
  else
    open_path(setting);
}

// The output's first failure is the port's.
void port_check() {
  if (!lpt1.failed && lpt1.output && !lpt1.output->failure().empty()) port_failed(lpt1.output->failure());
}

std::uint8_t port_status() {
  return lpt1.failed ? printer_io_error : static_cast<std::uint8_t>(printer_selected | printer_not_busy);
}

}  // namespace

std::uint8_t bios_printer(std::uint8_t function, std::uint8_t character, std::uint16_t port) {
  if (port != 0) return printer_time_out;
  // Any function on port 0 opens the port, even a mere status query; other port numbers have
  // already been answered without touching it.
  if (!lpt1.opened) port_open();
  if (lpt1.closed) return printer_io_error;
  if (function == printer_print_character && !lpt1.failed && lpt1.output) {
    lpt1.output->put(character);
    port_check();
  }
  return port_status();
}

bool printer_close() {
  // A repeated close returns the first one's result, and a port never opened counts as success.
  if (!lpt1.opened || lpt1.closed) return !lpt1.failed;
  lpt1.closed = true;
  if (lpt1.output) {
    lpt1.output->finish();
    port_check();
    // The output must let go of the pipe before the wait below: a command that reads to the end of
    // its input would otherwise never exit.
    lpt1.output.reset();
  }
  // A failure recorded while writing stays the reported one, whatever exit status the command then
  // gives.
  if (lpt1.command > 0) {
    int status = 0;
    pid_t done;
    do {
      done = waitpid(lpt1.command, &status, 0);
    } while (done < 0 && errno == EINTR);
    lpt1.command = -1;
    if (done < 0)
      port_failed("cannot wait for the command: " + errno_text(errno));
    else if (WIFSIGNALED(status))
      port_failed("the command was ended by signal " + std::to_string(WTERMSIG(status)));
    else if (WEXITSTATUS(status) != 0)
      port_failed("the command failed with exit code " + std::to_string(WEXITSTATUS(status)));
  }
  return !lpt1.failed;
}

}  // namespace platform
