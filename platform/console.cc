#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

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

int terminal_byte(bool first) {
  if (!first) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, sequence_gap_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return -1;
  }
  return read_byte();
}

// The terminal's mode before the read, for the signal handlers to put back.
termios saved_mode;
termios raw_mode;
volatile sig_atomic_t raw_active = 0;

constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int stopping_signals[] = {SIGTSTP};

void put_back_terminal() {
  if (raw_active) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// Puts the terminal back, then lets the signal end the program as it would
// have: it is raised again with its default action, delivered as soon as this
// handler returns.
void on_ending_signal(int sig) {
  int err = errno;
  put_back_terminal();
  raw_active = 0;
  set_handler(sig, SIG_DFL);
  raise(sig);
  errno = err;
}

// A stop hands the terminal back in its own mode for as long as the program
// is stopped, and takes raw mode up again when it goes on.
void on_stopping_signal(int sig) {
  int err = errno;
  put_back_terminal();
  set_handler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until continued
  set_handler(sig, on_stopping_signal);
  if (raw_active) tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
  errno = err;
}

// Raw mode for the length of one read, with the handlers that put the
// terminal back in place; a signal the program was told to ignore stays
// ignored.
class RawTerminal {
 public:
  explicit RawTerminal(const termios& mode) {
    saved_mode = mode;
    raw_mode = mode;
    raw_mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    int n = 0;
    for (int sig : ending_signals) take_over(sig, on_ending_signal, n++);
    for (int sig : stopping_signals) take_over(sig, on_stopping_signal, n++);
    raw_active = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
  }
  ~RawTerminal() {
    put_back_terminal();
    raw_active = 0;
    int n = 0;
    for (int sig : ending_signals) sigaction(sig, &old_[n++], nullptr);
    for (int sig : stopping_signals) sigaction(sig, &old_[n++], nullptr);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  void take_over(int sig, void (*handler)(int), int n) {
    sigaction(sig, nullptr, &old_[n]);
    if (old_[n].sa_handler != SIG_IGN) set_handler(sig, handler);
  }

  struct sigaction old_[std::size(ending_signals) + std::size(stopping_signals)] = {};
};

}  // namespace

int console_getch() {
  console_flush();
  termios mode;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) {
    int b = read_byte();
    return b < 0 ? console_no_key : b;
  }
  RawTerminal raw(mode);
  return key_from_terminal(terminal_byte);
}

}  // namespace platform
