/*
 * Runs registered hooks when a signal ends, stops or continues the program, and can instead note
 * an ending signal for the program to act on later. Registering a hook or catching a signal
 * installs the handlers, which read tables shared with the ordinary code; that code changes them
 * only while SignalsHeld keeps the managed signals blocked. A caught signal is just recorded, to
 * be polled for and, if wanted, ended by. An uncaught one runs the end hooks and then ends the
 * program by the same signal.
 */
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int max_signal = 65;
constexpr int max_hooks = 16;

struct Hook {
  SignalHook end = nullptr;
  SignalHook stop = nullptr;
  SignalHook cont = nullptr;
};

// Read by the handlers; written only with the managed signals blocked.
Hook hooks[max_hooks];
volatile sig_atomic_t hook_used[max_hooks] = {};
volatile sig_atomic_t catching[max_signal] = {};
volatile sig_atomic_t second_ends[max_signal] = {};
volatile sig_atomic_t seen[max_signal] = {};
volatile sig_atomic_t first_caught = 0;

// The host's actions before the module took a signal over, for signals_reset.
struct sigaction saved[max_signal];
bool taken[max_signal] = {};

// Signal numbers index the tables directly, so 1 to 64 pass, while 0, negative numbers and 65
// upward are refused.
bool managed(int sig) { return sig > 0 && sig < max_signal; }

void run_end_hooks() {
  // From the last slot to the first: hooks in slots 0, 1 and 2 run as 2, 1, 0. A freed slot is
  // used again, so the order follows the slots, not the time of registration.
  for (int i = max_hooks - 1; i >= 0; --i)
    if (hook_used[i] && hooks[i].end) hooks[i].end();
}

void set_action(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

[[noreturn]] void end_by(int sig) {
  run_end_hooks();
  // Inside its own handler, or under SignalsHeld, the signal is blocked and raise would leave it
  // pending, so the default action is set and the signal unblocked first. The parent then sees a
  // death by that signal; failing that, SIGINT (2) gives exit status 130.
  set_action(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // a default action that does not end the program
}

void on_ending(int sig) {
  if (!catching[sig]) end_by(sig);
  // A repeat ends the program only if signals_catch asked for that; otherwise it is recorded
  // again. After SIGINT and then SIGTERM, first_caught still holds SIGINT.
  if (seen[sig] && second_ends[sig]) end_by(sig);
  seen[sig] = 1;
  if (!first_caught) first_caught = sig;
}

void on_stop(int sig) {
  // The interrupted code may be about to read errno, which the hooks and calls here can change.
  int saved_errno = errno;
  for (int i = max_hooks - 1; i >= 0; --i)
    if (hook_used[i] && hooks[i].stop) hooks[i].stop();
  set_action(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here; SIGCONT's handler runs the continue hooks
  // The default action had to be in force for the raise to stop the program; without this line the
  // next stop would skip the hooks.
  set_action(sig, on_stop, SA_RESTART);
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  // Upward, the reverse of the stop hooks' order, so what was put away last comes back first.
  for (int i = 0; i < max_hooks; ++i)
    if (hook_used[i] && hooks[i].cont) hooks[i].cont();
  errno = saved_errno;
}

// Saves the host's action once; a signal that was ignored stays ignored.
void take_over(int sig, void (*handler)(int), int flags) {
  if (!taken[sig]) {
    sigaction(sig, nullptr, &saved[sig]);
    taken[sig] = true;
  }
  // Under nohup, for instance, SIGHUP arrives ignored, and installing a handler would make it end
  // the program after all.
  if (saved[sig].sa_handler == SIG_IGN) return;
  set_action(sig, handler, flags);
}

// The ending signals' handler returns only for a caught signal, and then a
// wait in progress must end: no SA_RESTART.
void take_over_ending() {
  for (int sig : ending_signals) take_over(sig, on_ending, 0);
}

int add_hook(const Hook& hook) {
  SignalsHeld held;
  for (int i = 0; i < max_hooks; ++i) {
    if (hook_used[i]) continue;
    hooks[i] = hook;
    hook_used[i] = 1;
    // Ids are the slot plus one, which leaves 0 to mean that no slot was free; signals_remove
    // ignores a 0.
    return i + 1;
  }
  return 0;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof mask_);
  sigset_t all;
  sigemptyset(&all);
  for (int sig : ending_signals) sigaddset(&all, sig);
  sigaddset(&all, SIGTSTP);
  sigaddset(&all, SIGCONT);
  sigset_t old;
  sigprocmask(SIG_BLOCK, &all, &old);
  // The mask found here is put back later, not an empty one, so holds can nest and signals blocked
  // beforehand stay blocked.
  std::memcpy(mask_, &old, sizeof old);
}

SignalsHeld::~SignalsHeld() {
  sigset_t old;
  std::memcpy(&old, mask_, sizeof old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

int signals_on_end(SignalHook hook) {
  int id = add_hook({hook, nullptr, nullptr});
  SignalsHeld held;
  take_over_ending();
  return id;
}

int signals_on_stop(SignalHook before_stop, SignalHook after_continue) {
  int id = add_hook({nullptr, before_stop, after_continue});
  SignalsHeld held;
  take_over(SIGTSTP, on_stop, SA_RESTART);
  take_over(SIGCONT, on_continue, SA_RESTART);
  return id;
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
  take_over_ending();
}

void signals_release(int sig) {
  if (!managed(sig)) return;
  SignalsHeld held;
  catching[sig] = 0;
  // Forgets the earlier arrival too, so after a new signals_catch the next signal counts as a
  // first one.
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
  SignalsHeld held;  // nothing more arrives while the hooks run
  end_by(sig);
}

void signals_ignore(int sig) {
  if (!managed(sig)) return;
  SignalsHeld held;
  take_over(sig, SIG_IGN, 0);
}

void signals_ignore_broken_pipe() { signals_ignore(SIGPIPE); }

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
    // Only signals taken over have a saved action; clearing the mark lets a later take_over save
    // afresh.
    if (taken[sig]) sigaction(sig, &saved[sig], nullptr);
    taken[sig] = false;
  }
  first_caught = 0;
}

}  // namespace platform
