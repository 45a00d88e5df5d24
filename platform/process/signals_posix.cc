#include "platform/process/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/signals_host.h"

namespace platform {
namespace {

constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int max_signal = signals_max;

// The host's actions before the module took a signal over, for signals_reset.
struct sigaction saved[max_signal];
bool taken[max_signal] = {};

void set_action(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// Delivers `sig` again with its default action, unblocked.
void raise_default(int sig) {
  set_action(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void on_ending(int sig) {
  if (signals_note(sig)) signals_host_end_by(sig);
}

void on_stop(int sig) {
  int saved_errno = errno;
  signals_run_stop_hooks();
  raise_default(sig);  // stops here; SIGCONT's handler runs the continue hooks
  set_action(sig, on_stop, SA_RESTART);
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  signals_run_continue_hooks();
  errno = saved_errno;
}

// Saves the host's action once; a signal that was ignored stays ignored.
void take_over(int sig, void (*handler)(int), int flags) {
  if (!taken[sig]) {
    sigaction(sig, nullptr, &saved[sig]);
    taken[sig] = true;
  }
  if (saved[sig].sa_handler == SIG_IGN) return;
  set_action(sig, handler, flags);
}

}  // namespace

// The ending signals' handler returns only for a caught signal, and then a
// wait in progress must end: no SA_RESTART.
void signals_host_take_over_ending() {
  for (int sig : ending_signals) take_over(sig, on_ending, 0);
}

[[noreturn]] void signals_host_end_by(int sig) {
  signals_run_end_hooks();
  raise_default(sig);
  _exit(128 + sig);  // a default action that does not end the program
}

SignalsHeld::SignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof mask_);
  sigset_t all;
  sigemptyset(&all);
  for (int sig : ending_signals) sigaddset(&all, sig);
  sigaddset(&all, SIGTSTP);
  sigaddset(&all, SIGCONT);
  sigset_t old;
  sigprocmask(SIG_BLOCK, &all, &old);
  std::memcpy(mask_, &old, sizeof old);
}

SignalsHeld::~SignalsHeld() {
  sigset_t old;
  std::memcpy(&old, mask_, sizeof old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

int signals_on_end(SignalHook hook) {
  int id = signals_add_hook({hook, nullptr, nullptr});
  SignalsHeld held;
  signals_host_take_over_ending();
  return id;
}

int signals_on_stop(SignalHook before_stop, SignalHook after_continue) {
  int id = signals_add_hook({nullptr, before_stop, after_continue});
  SignalsHeld held;
  take_over(SIGTSTP, on_stop, SA_RESTART);
  take_over(SIGCONT, on_continue, SA_RESTART);
  return id;
}

void signals_ignore(int sig) {
  if (!signals_managed(sig)) return;
  SignalsHeld held;
  take_over(sig, SIG_IGN, 0);
}

void signals_ignore_broken_pipe() { signals_ignore(SIGPIPE); }

void signals_ignore_file_size_limit() { signals_ignore(SIGXFSZ); }

void signals_reset() {
  SignalsHeld held;
  signals_clear_table();
  for (int sig = 1; sig < max_signal; ++sig) {
    if (taken[sig]) sigaction(sig, &saved[sig], nullptr);
    taken[sig] = false;
  }
}

}  // namespace platform
