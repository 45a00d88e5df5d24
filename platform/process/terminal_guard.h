// A terminal in a program's own mode while the program needs it, and as the
// user had it everywhere else.
//
// The guard sets the mode on a descriptor when it is made and puts the
// terminal's own mode back, with TCSANOW (a waiting key is not flushed):
//   - at every end: restore() or the destructor, exit(), std::terminate, and
//     the ending signals (through the signal module's end hooks);
//   - when the program is stopped (SIGTSTP), so the shell gets its terminal.
// It sets the mode again when the program is continued in the foreground
// (SIGCONT), and on refresh() when the program has come to the foreground
// since: a shell's `fg` of a job that is running in the background sends no
// signal, so a program that waits calls refresh() now and then.
//
// The mode is set only while the program's process group has the terminal's
// foreground. A program in the background leaves the terminal alone (to
// change it would stop the program with SIGTTOU and unsettle the shell): it
// goes on, and takes the terminal when it is given it.
//
// Does nothing when the descriptor is not a terminal. One guard at a time:
// the signal hooks are process-wide; a guard made while another is in force
// does nothing.
#pragma once

namespace platform {

enum class TerminalSetting {
  // One key read: no echo, no line editing, no signals from keys (Ctrl-C is
  // a key), no translation of the input (Enter reads as CR).
  raw,
  // Keys tested for while the program works: each key as it comes, without
  // echo; Ctrl-C, Ctrl-\ and Ctrl-Z stay signals.
  keys,
};

class TerminalGuard {
 public:
  TerminalGuard(int fd, TerminalSetting setting);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Puts the terminal back now and stops guarding; later calls do nothing.
  void restore();
  // Sets the mode again if the program has the foreground and the terminal
  // is not in the mode.
  void refresh();
  // Whether this guard is guarding a terminal.
  bool active() const { return active_; }

 private:
  bool active_ = false;
  int end_hook_ = 0, stop_hook_ = 0;
};

}  // namespace platform
