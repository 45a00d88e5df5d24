// Inside the platform layer: what the host's signal handling (signals_posix.cc,
// signals_win32.cc) shares with the host-free table (signals.cc): the
// hooks, the caught flags and the table's public operations are the same on
// both hosts; taking a signal over, ending by it and holding signals are not.
#pragma once

#include "platform/process/signals.h"

namespace platform {

// Signals 1 to max_signal - 1 are the module's to handle.
constexpr int signals_max = 65;
inline bool signals_managed(int sig) { return sig > 0 && sig < signals_max; }

// The table's side, for the host's handlers.
struct SignalHooks {
  SignalHook end = nullptr;
  SignalHook stop = nullptr;
  SignalHook cont = nullptr;
};
// A free slot's id (from 1), 0 when the table is full.
int signals_add_hook(const SignalHooks& hooks);
void signals_run_end_hooks();       // newest first
void signals_run_stop_hooks();      // newest first
void signals_run_continue_hooks();  // oldest first
// Whether a delivery of `sig` ends the program now: it is not caught, or it
// came a second time with `second_ends`. When not, it is noted as caught.
bool signals_note(int sig);
// Every hook gone and every caught flag cleared; the host's handlers stay.
void signals_clear_table();

// The host's side, for the table.
// Makes the ending signals reach the handler; called with signals held.
void signals_host_take_over_ending();
// Runs the end hooks and ends the program by `sig` (128 + sig to a shell).
[[noreturn]] void signals_host_end_by(int sig);

}  // namespace platform
