#include "platform/process/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/signals.h"
#include "platform/process/terminal_guard_host.h"

namespace platform {
namespace {

// Process-wide, for the signal hooks: they use async-signal-safe calls only
// (tcgetattr, tcsetattr, tcgetpgrp, getpgrp). The program's own flow changes
// these with the signals held back.
int guarded_fd = -1;
TerminalSetting guarded_setting = TerminalSetting::raw;
pid_t guarding_process = 0;
termios own_mode;  // the terminal's mode to put back
volatile sig_atomic_t guarding = 0;
volatile sig_atomic_t mode_in_force = 0;  // the terminal is in the program's mode

termios mode_for(const termios& from, TerminalSetting setting) {
  termios t = from;
  if (setting == TerminalSetting::raw) {
    t.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  } else {
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    t.c_lflag |= ISIG;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// On a terminal that is not the program's controlling terminal there is no
// job control: the program may always change it.
bool in_foreground() {
  pid_t foreground = tcgetpgrp(guarded_fd);
  return foreground < 0 || foreground == getpgrp();
}

void put_back() {
  if (!mode_in_force) return;
  tcsetattr(guarded_fd, TCSANOW, &own_mode);
  mode_in_force = 0;
}

// Sets the program's mode when it has the foreground and the terminal is
// not in it. When the mode was not in force, the terminal's mode now (which
// the shell may have changed while the program was stopped) is the one to
// put back; when it was, a stop the program could not see (SIGSTOP) may have
// let the shell put its own mode back in the meantime.
void claim() {
  if (!guarding || !in_foreground()) return;
  termios now;
  if (tcgetattr(guarded_fd, &now) != 0) return;
  if (!mode_in_force) own_mode = now;
  termios wanted = mode_for(own_mode, guarded_setting);
  if (mode_in_force && same_mode(now, wanted)) return;
  if (tcsetattr(guarded_fd, TCSANOW, &wanted) == 0) mode_in_force = 1;
}

void on_end() { put_back(); }

// Only a program in the foreground may change the terminal without being
// stopped for it; in the background the mode is not in force anyway.
void before_stop() {
  if (mode_in_force && in_foreground()) put_back();
}

void after_continue() { claim(); }

// A normal end that skips the destructor, and an exception nobody catches.
void at_exit() {
  if (guarding && getpid() == guarding_process) put_back();
}

}  // namespace

TerminalGuard::TerminalGuard(int fd, TerminalSetting setting) {
  termios now;
  if (guarding || !isatty(fd) || tcgetattr(fd, &now) != 0) return;
  terminal_install_last_resorts(at_exit);
  // The hooks are in place before the terminal changes, so no end is missed.
  end_hook_ = signals_on_end(on_end);
  stop_hook_ = signals_on_stop(before_stop, after_continue);
  SignalsHeld held;
  guarded_fd = fd;
  guarded_setting = setting;
  guarding_process = getpid();
  mode_in_force = 0;
  guarding = 1;
  active_ = true;
  claim();
}

void terminal_host_claim() { claim(); }

void terminal_host_release() {
  put_back();
  guarding = 0;
}

}  // namespace platform
