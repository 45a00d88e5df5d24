// The console on a POSIX host: the terminal on standard output and input.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/console.h"
#include "platform/process/terminal_guard.h"

namespace platform {

// How long the rest of an escape sequence may take to arrive. A terminal
// sends a whole sequence at once; the wait only has to cover a slow link.
constexpr int sequence_gap_ms = 100;

void console_clear() {
  if (!isatty(STDOUT_FILENO)) return;
  console_write("\x1b[H\x1b[2J");
  console_flush();
}

namespace {

int read_byte() {
  unsigned char b;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &b, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? b : -1;
}

// How often a wait for a key looks whether the program has been given the
// terminal's foreground (see TerminalGuard::refresh).
constexpr int foreground_check_ms = 250;

// The first byte of a key is waited for with poll, not in read: a read in
// the background would stop the program (SIGTTIN), where it should wait
// until the shell hands it the terminal.
int terminal_byte(TerminalGuard& guard, bool first) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r;
  if (first) {
    while ((r = poll(&p, 1, foreground_check_ms)) <= 0) {
      if (r < 0 && errno != EINTR) break;
      guard.refresh();
    }
  } else {
    do {
      r = poll(&p, 1, sequence_gap_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return -1;
  }
  return read_byte();
}

}  // namespace

int console_getch() {
  console_flush();
  TerminalGuard raw(STDIN_FILENO, TerminalSetting::raw);
  if (!raw.active()) {
    int b = read_byte();
    return b < 0 ? console_no_key : b;
  }
  return key_from_terminal([&raw](bool first) { return terminal_byte(raw, first); });
}

}  // namespace platform
