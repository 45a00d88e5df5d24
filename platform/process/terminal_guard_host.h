// Inside the platform layer: what the host's terminal guard
// (terminal_guard_posix.cc, terminal_guard_win32.cc) shares with the host-free
// part (terminal_guard.cc).
#pragma once

namespace platform {

// The host's side, called with the signals held.
void terminal_host_claim();    // the program's mode, when it may set it
void terminal_host_release();  // the mode put back, the guard off

// Makes `at_exit` run at a normal end that skips the destructor and at an
// exception nobody catches; the first call counts.
void terminal_install_last_resorts(void (*at_exit)());

}  // namespace platform
