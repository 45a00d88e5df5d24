// A program on a pseudo-terminal of its own, for tests of what a program
// does to a terminal: the test holds the terminal's other side (it types and
// reads the screen) and a descriptor on it to read its mode at any time.
//
// The program runs in a session whose leader acts as a job-control shell
// does: it gives the terminal to the program's process group before the
// program starts, takes it back when the program stops, and on request
// continues the program in the background or hands it the terminal again,
// with SIGCONT only when the program is stopped (a shell's `fg` of a job
// running in the background sends no signal). The shell never changes the
// terminal's mode, so every change seen is the program's.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "testing/process.h"

namespace testing_support {

// A pseudo-terminal: the test's side (`master`) and the terminal itself
// (`tty`, at `path`), opened without becoming this process's controlling
// terminal; both closed at the end. `ok()` is false on a host without them.
struct PseudoTerminal {
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  bool ok() const { return tty >= 0; }

  int master = -1, tty = -1;
  std::string path;
};

class TerminalSession {
 public:
  // `hangup_ignored`: the program starts with SIGHUP ignored, as nohup starts it.
  explicit TerminalSession(const Program& program, bool hangup_ignored = false);
  ~TerminalSession();  // kills a program still running
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // False when the host has no pseudo-terminals or the program did not start.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  termios mode() const;
  // The fields a program changes (input, output and local flags, VMIN and
  // VTIME) are as they were before the program started.
  bool mode_is_back() const;
  // Waits until `holds(mode())`; false when the program ends first or the
  // generous patience runs out.
  bool wait_for_mode(const std::function<bool(const termios&)>& holds);

  void type(std::string_view keys);
  // How many bytes typed are still waiting to be read.
  int unread() const;
  void signal(int sig);  // to the program alone, as kill(1) sends it

  // Job control, as a shell does it; each returns once the shell has done it.
  bool stop();        // SIGTSTP; the shell has the terminal once the program has stopped
  bool background();  // SIGCONT, the terminal staying with the shell
  bool foreground();  // the terminal to the program, and SIGCONT when it is stopped

  // Waits until the program is running and asleep (waiting for a key or for
  // time), not stopped; false when it is stopped or gone.
  bool wait_asleep();

  // The wait status once the program has ended, -1 when it does not end
  // within the patience.
  int wait();
  // All the program wrote to the terminal so far.
  const std::string& screen();

 private:
  bool command(char c, char expected_reply);
  void drain(int wait_ms);

  PseudoTerminal terminal_;
  int commands_ = -1, replies_ = -1;
  pid_t shell_ = -1, pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  termios before_{};
  std::string screen_;
};

}  // namespace testing_support
