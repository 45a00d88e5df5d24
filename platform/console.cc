#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/terminal_guard.h"

namespace platform {

void console_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void console_flush() { std::fflush(stdout); }

void console_clear() {
  if (!isatty(STDOUT_FILENO)) return;
  console_write("\x1b[H\x1b[2J");
  console_flush();
}

namespace {

// How long the rest of an escape sequence may take to arrive. A terminal
// sends a whole sequence at once; the wait only has to cover a slow link.
constexpr int sequence_gap_ms = 100;

int escape_key(const std::function<int(bool)>& next) {
  int c = next(false);
  if (c < 0) return 27;  // the Escape key on its own
  while (c == 27) c = next(false);  // Alt with an escape sequence doubles the escape
  if (c == '[') {
    int d = next(false);
    if (d == '[') {  // the Linux console's F1 to F5: ESC [ [ letter
      next(false);
      return 0;
    }
    // Parameter and intermediate bytes, then the final byte, read with them.
    while (d >= 0x20 && d <= 0x3f) d = next(false);
    return 0;
  }
  if (c == 'O') next(false);  // ESC O letter: F1 to F4 and the keypad
  return 0;                   // anything else after the escape is Alt with a key
}

}  // namespace

int key_from_terminal(const std::function<int(bool)>& next) {
  int b = next(true);
  if (b < 0) return console_no_key;
  if (b == 27) return escape_key(next);
  // A character of more than one byte in UTF-8 is one key: its continuation
  // bytes are read with it, so they are not left for the shell.
  int more = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
  while (more-- > 0 && next(false) >= 0) {
  }
  return b;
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
