// The signal module on Windows: the console control handler stands for the
// ending signals. Ctrl-C and Ctrl-Break are SIGINT; closing the console,
// logging off and shutting down are SIGTERM (Windows has no SIGHUP). The
// handler runs in a thread of its own, so the hooks and the program's own
// changes take turns through one lock (SignalsHeld). There are no stops.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/process/signals.h"
#include "platform/process/signals_host.h"

namespace platform {
namespace {

constexpr int max_signal = signals_max;

volatile LONG ignored[max_signal] = {};
bool installed = false;

CRITICAL_SECTION& lock() {
  static CRITICAL_SECTION section = [] {
    CRITICAL_SECTION s;
    InitializeCriticalSection(&s);
    return s;
  }();
  return section;
}

BOOL WINAPI on_control(DWORD event) {
  int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  if (ignored[sig]) return TRUE;
  EnterCriticalSection(&lock());
  if (signals_note(sig)) signals_host_end_by(sig);
  LeaveCriticalSection(&lock());
  return TRUE;
}

void take_over() {
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(on_control, TRUE);
}

}  // namespace

void signals_host_take_over_ending() { take_over(); }

// Ends the program as a shell reports a signal's end: 128 + the signal.
[[noreturn]] void signals_host_end_by(int sig) {
  signals_run_end_hooks();
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(128 + sig));
}

SignalsHeld::SignalsHeld() {
  std::memset(mask_, 0, sizeof mask_);
  EnterCriticalSection(&lock());
}

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&lock()); }

int signals_on_end(SignalHook hook) {
  int id = signals_add_hook({hook, nullptr, nullptr});
  take_over();
  return id;
}

int signals_on_stop(SignalHook before_stop, SignalHook after_continue) {
  return signals_add_hook({nullptr, before_stop, after_continue});
}

void signals_ignore(int sig) {
  if (!signals_managed(sig)) return;
  SignalsHeld held;
  ignored[sig] = 1;
  if (sig == SIGINT || sig == SIGTERM) take_over();
}

// Windows has no SIGPIPE: a write to a closed pipe fails on its own.
void signals_ignore_broken_pipe() {}

void signals_ignore_file_size_limit() {}

void signals_reset() {
  SignalsHeld held;
  signals_clear_table();
  for (int sig = 1; sig < max_signal; ++sig) ignored[sig] = 0;
  if (installed) SetConsoleCtrlHandler(on_control, FALSE);
  installed = false;
}

}  // namespace platform
