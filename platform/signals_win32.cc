// The signal module on Windows: the console control handler stands for the
// ending signals. Ctrl-C and Ctrl-Break are SIGINT; closing the console,
// logging off and shutting down are SIGTERM (Windows has no SIGHUP). The
// handler runs in a thread of its own, so the hooks and the program's own
// changes take turns through one lock (SignalsHeld). There are no stops.
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr int max_hooks = 16;
constexpr int max_signal = 65;

struct Hook {
  SignalHook end = nullptr;
  SignalHook stop = nullptr;
  SignalHook cont = nullptr;
};
Hook hooks[max_hooks];
volatile LONG hook_used[max_hooks] = {};
volatile LONG catching[max_signal] = {};
volatile LONG second_ends[max_signal] = {};
volatile LONG seen[max_signal] = {};
volatile LONG ignored[max_signal] = {};
volatile LONG first_caught = 0;
bool installed = false;

CRITICAL_SECTION& lock() {
  static CRITICAL_SECTION section = [] {
    CRITICAL_SECTION s;
    InitializeCriticalSection(&s);
    return s;
  }();
  return section;
}

bool managed(int sig) { return sig > 0 && sig < max_signal; }

// Ends the program as a shell reports a signal's end: 128 + the signal.
[[noreturn]] void end_by(int sig) {
  for (int i = max_hooks - 1; i >= 0; --i)
    if (hook_used[i] && hooks[i].end) hooks[i].end();
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(128 + sig));
}

BOOL WINAPI on_control(DWORD event) {
  int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  if (ignored[sig]) return TRUE;
  EnterCriticalSection(&lock());
  if (!catching[sig] || (seen[sig] && second_ends[sig])) end_by(sig);
  seen[sig] = 1;
  if (!first_caught) first_caught = sig;
  LeaveCriticalSection(&lock());
  return TRUE;
}

void take_over() {
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(on_control, TRUE);
}

int add_hook(const Hook& hook) {
  SignalsHeld held;
  for (int i = 0; i < max_hooks; ++i) {
    if (hook_used[i]) continue;
    hooks[i] = hook;
    hook_used[i] = 1;
    return i + 1;
  }
  return 0;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  std::memset(mask_, 0, sizeof mask_);
  EnterCriticalSection(&lock());
}

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&lock()); }

int signals_on_end(SignalHook hook) {
  int id = add_hook({hook, nullptr, nullptr});
  take_over();
  return id;
}

int signals_on_stop(SignalHook before_stop, SignalHook after_continue) {
  return add_hook({nullptr, before_stop, after_continue});
}

void signals_remove(int id) {
  if (id < 1 || id > max_hooks) return;
  SignalsHeld held;
  hook_used[id - 1] = 0;
  hooks[id - 1] = {};
}

void signals_catch(int sig, bool second) {
  if (!managed(sig)) return;
  SignalsHeld held;
  catching[sig] = 1;
  second_ends[sig] = second ? 1 : 0;
  take_over();
}

void signals_release(int sig) {
  if (!managed(sig)) return;
  SignalsHeld held;
  catching[sig] = 0;
  seen[sig] = 0;
}

int signals_caught() { return first_caught; }

bool signals_was_caught(int sig) { return managed(sig) && seen[sig]; }

void signals_clear_caught() {
  SignalsHeld held;
  first_caught = 0;
  for (auto& s : seen) s = 0;
}

void signals_end_if_caught() {
  int sig = first_caught;
  if (!sig) return;
  SignalsHeld held;
  end_by(sig);
}

void signals_ignore(int sig) {
  if (!managed(sig)) return;
  SignalsHeld held;
  ignored[sig] = 1;
  if (sig == SIGINT || sig == SIGTERM) take_over();
}

// Windows has no SIGPIPE: a write to a closed pipe fails on its own.
void signals_ignore_broken_pipe() {}

void signals_reset() {
  SignalsHeld held;
  for (int i = 0; i < max_hooks; ++i) {
    hook_used[i] = 0;
    hooks[i] = {};
  }
  for (int sig = 1; sig < max_signal; ++sig) {
    catching[sig] = 0;
    second_ends[sig] = 0;
    seen[sig] = 0;
    ignored[sig] = 0;
  }
  first_caught = 0;
  if (installed) SetConsoleCtrlHandler(on_control, FALSE);
  installed = false;
}

}  // namespace platform
