/*
 * Gives the emulated PC a keyboard, a clock and text outputs built on POSIX calls. The keyboard
 * switches a terminal to silent input without line buffering, and keeps the old settings and
 * signal actions in process-wide variables, because a signal handler has no object to reach; so
 * one keyboard can be in use at a time. restore() undoes both, and the destructor may call it
 * again without effect. The clock sleeps to a deadline, and both text outputs share one write
 * loop.
 */
#include "platform/pc/host_devices.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Process-wide, for the signal handlers; only async-signal-safe calls use them.
int keyboard_fd = -1;
volatile sig_atomic_t terminal_switched = 0;
volatile sig_atomic_t breaks = 0;
termios saved_terminal;
termios show_terminal;

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_interrupt, saved_stop;
struct sigaction saved_ending[std::size(ending_signals)];

void put_terminal_back() {
  if (terminal_switched) tcsetattr(keyboard_fd, TCSANOW, &saved_terminal);
}

// Ends or stops the process by the signal's default action, so that the parent sees the true
// signal. The signal is blocked while its handler runs, so it must be unblocked for raise() to act
// here.
void die_by(int sig) {
  put_terminal_back();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// The first Ctrl-C only sets the flag that break_pressed() reports; a second one, with the flag
// still set, ends the process.
void on_interrupt(int sig) {
  if (breaks) die_by(sig);
  breaks = 1;
}

void on_ending(int sig) { die_by(sig); }

void on_stop(int sig) {
  int saved_errno = errno;
  die_by(sig);  // stops here; the rest runs on SIGCONT
  struct sigaction sa {};
  // die_by() left the default action in place; without this the next stop would not put the
  // terminal back first.
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  // Only a foreground process may switch the terminal without being stopped again.
  if (terminal_switched && tcgetpgrp(keyboard_fd) == getpgrp()) tcsetattr(keyboard_fd, TCSANOW, &show_terminal);
  errno = saved_errno;
}

void catch_signal(int sig, void (*handler)(int), struct sigaction* saved) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, saved);
}

}  // namespace

HostKeyboard::HostKeyboard(int fd) : fd_(fd) {
  keyboard_fd = fd;
  breaks = 0;
  terminal_switched = 0;
  if (isatty(fd) && tcgetattr(fd, &saved_terminal) == 0) {
    show_terminal = saved_terminal;
    // Without ICANON a key can be read before Enter is pressed; ISIG keeps Ctrl-C a signal instead
    // of a byte.
    show_terminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    show_terminal.c_lflag |= ISIG;
    show_terminal.c_cc[VMIN] = 1;
    show_terminal.c_cc[VTIME] = 0;
    terminal_switched = 1;
  }
  catch_signal(SIGINT, on_interrupt, &saved_interrupt);
  for (std::size_t i = 0; i < std::size(ending_signals); ++i)
    catch_signal(ending_signals[i], on_ending, &saved_ending[i]);
  catch_signal(SIGTSTP, on_stop, &saved_stop);
  // The handlers are in place before the terminal changes, so no end is missed.
  if (terminal_switched) tcsetattr(fd, TCSANOW, &show_terminal);
}

HostKeyboard::~HostKeyboard() { restore(); }

void HostKeyboard::restore() {
  if (restored_) return;
  restored_ = true;
  put_terminal_back();
  terminal_switched = 0;
  sigaction(SIGINT, &saved_interrupt, nullptr);
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) sigaction(ending_signals[i], &saved_ending[i], nullptr);
  sigaction(SIGTSTP, &saved_stop, nullptr);
  keyboard_fd = -1;
}

bool HostKeyboard::key_waiting() {
  int count = 0;
  if (ioctl(fd_, FIONREAD, &count) == 0) return count > 0;
  struct stat st;
  // Where FIONREAD is refused, a regular file has a key waiting as long as its read position lies
  // before its end.
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    return at >= 0 && at < st.st_size;
  }
  return false;
}

bool HostKeyboard::break_pressed() { return breaks != 0; }

void HostClock::wait(std::uint16_t ms) {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // 1750 ms from 10.5 s gives 11 s and 1,250,000,000 ns, which is carried to 12.25 s; the sleep
  // refuses a full second of nanoseconds.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  // The deadline is absolute, so a sleep cut short by a signal goes on to the same moment and not
  // for the whole time again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void FdSink::write(std::string_view text) { write_all(fd_, text); }

HostConsole::HostConsole() : tty_fd_(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)) {}

HostConsole::~HostConsole() {
  if (tty_fd_ >= 0) ::close(tty_fd_);
}

void HostConsole::write(std::string_view text) { write_all(tty_fd_ >= 0 ? tty_fd_ : 2, text); }

}  // namespace platform
