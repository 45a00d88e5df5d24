// The programs' one signal policy, and the only place that installs signal
// handlers for them.
//
// The ending signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM) end a program as
// their default action would, after the end hooks have run (a terminal put
// back, a temporary file removed). A program that must not be ended in the
// middle of a piece of work (an index being changed, files being replaced)
// catches some of them instead: a caught signal only sets a flag, and the
// program, at a point where its files are whole, ends itself by the signal
// with signals_end_if_caught(). Caught signals are installed without
// SA_RESTART, so a wait for input or a sleep in progress returns at once
// with EINTR and the program gets to look at the flag.
//
// A signal that was ignored when the module first took it over stays
// ignored (so `nohup` keeps a program alive). A stop (SIGTSTP) runs the stop
// hooks before the program stops; SIGCONT runs the continue hooks, whether
// the stop was a SIGTSTP or a SIGSTOP.
//
// Nothing is installed until a program registers a hook, catches a signal or
// ignores one: a program that does none of that keeps the host's defaults.
#pragma once

namespace platform {

// A hook runs inside a signal handler: async-signal-safe work only
// (tcsetattr, tcgetpgrp, unlink, write, close).
using SignalHook = void (*)();

// Registers hooks; they run newest first. Each returns an id for
// signals_remove, or 0 when the table (16 hooks) is full.
int signals_on_end(SignalHook hook);
int signals_on_stop(SignalHook before_stop, SignalHook after_continue);
void signals_remove(int id);

// Makes `sig` (one of the ending signals) only set the flag from now on.
// With `second_ends`, a second delivery of the same signal while the flag is
// still set ends the program all the same (a user pressing Ctrl-C twice at a
// program that does not stop).
void signals_catch(int sig, bool second_ends = false);
// Makes a caught `sig` end the program again.
void signals_release(int sig);
// The first signal caught since the last signals_clear_caught(), 0 when none.
int signals_caught();
// Whether `sig` was caught since it was last cleared or released.
bool signals_was_caught(int sig);
void signals_clear_caught();
// When a signal was caught: runs the end hooks, then ends the program by that
// signal's default action (exit status 128 + signal to a shell). Returns at
// once when none was caught.
void signals_end_if_caught();

// Ignores `sig` (SIGPIPE, for programs that see a closed pipe as a failed
// write rather than a reason to die). Children started by exec get the
// default back only if the starter resets it, as posix_spawn's attributes do.
void signals_ignore(int sig);

// A closed pipe makes a write fail rather than end the program: SIGPIPE
// ignored where the host has it.
void signals_ignore_broken_pipe();

// A write beyond the file-size limit (ulimit -f) fails with "File too large"
// rather than ending the program silently (SIGXFSZ ignored where the host
// has it).
void signals_ignore_file_size_limit();

// Holds back the signals the module handles for the life of the object, so
// that a hook never sees a change half made; the mask before comes back at
// the end. For the program's own flow, not for a hook.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  unsigned char mask_[128];  // the host's signal set, kept out of this header
};

// For tests: every hook gone, every caught flag cleared, every handler back
// to what it was before the module took it over.
void signals_reset();

}  // namespace platform
