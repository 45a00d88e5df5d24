// The signal table both hosts share: the hooks and the caught flags, read by
// the host's handler and written only with signals held.
#include <csignal>

#include "platform/process/signals_host.h"

namespace platform {
namespace {

constexpr int max_signal = signals_max;
constexpr int max_hooks = 16;

// An entry counts only while its hook_used flag is set.
SignalHooks hooks[max_hooks];
volatile std::sig_atomic_t hook_used[max_hooks] = {};
volatile std::sig_atomic_t catching[max_signal] = {};
volatile std::sig_atomic_t second_ends[max_signal] = {};
volatile std::sig_atomic_t seen[max_signal] = {};
volatile std::sig_atomic_t first_caught = 0;

}  // namespace

int signals_add_hook(const SignalHooks& hook) {
  // Held before the search, so the handler cannot run between filling a slot and marking it used.
  SignalsHeld held;
  for (int i = 0; i < max_hooks; ++i) {
    if (hook_used[i]) continue;
    hooks[i] = hook;
    hook_used[i] = 1;
    // Slot 0 has id 1, which leaves 0 free to mean a full table.
    return i + 1;
  }
  return 0;
}

void signals_run_end_hooks() {
  for (int i = max_hooks - 1; i >= 0; --i)
    if (hook_used[i] && hooks[i].end) hooks[i].end();
}

void signals_run_stop_hooks() {
  for (int i = max_hooks - 1; i >= 0; --i)
    if (hook_used[i] && hooks[i].stop) hooks[i].stop();
}

void signals_run_continue_hooks() {
  for (int i = 0; i < max_hooks; ++i)
    if (hook_used[i] && hooks[i].cont) hooks[i].cont();
}

bool signals_note(int sig) {
  // For a caught signal with second_ends set, the first delivery returns false and the next
  // returns true. Without second_ends, repeats keep returning false.
  if (!catching[sig] || (seen[sig] && second_ends[sig])) return true;
  seen[sig] = 1;
  if (!first_caught) first_caught = sig;
  return false;
}

void signals_clear_table() {
  for (int i = 0; i < max_hooks; ++i) {
    hook_used[i] = 0;
    hooks[i] = {};
  }
  for (int sig = 1; sig < max_signal; ++sig) {
    catching[sig] = 0;
    second_ends[sig] = 0;
    seen[sig] = 0;
  }
  first_caught = 0;
}

void signals_remove(int id) {
  // An id of 0 from a full table is ignored, so callers may pass it on unchecked.
  if (id < 1 || id > max_hooks) return;
  SignalsHeld held;
  hook_used[id - 1] = 0;
  hooks[id - 1] = {};
}

void signals_catch(int sig, bool second) {
  if (!signals_managed(sig)) return;
  // A delivery during the update waits until both flags are written and the handler is in place.
  SignalsHeld held;
  catching[sig] = 1;
  second_ends[sig] = second ? 1 : 0;
  signals_host_take_over_ending();
}

void signals_release(int sig) {
  if (!signals_managed(sig)) return;
  SignalsHeld held;
  catching[sig] = 0;
  seen[sig] = 0;
}

int signals_caught() { return first_caught; }

// The range check comes first because it guards the array index.
bool signals_was_caught(int sig) { return signals_managed(sig) && seen[sig]; }

void signals_clear_caught() {
  SignalsHeld held;
  first_caught = 0;
  for (auto& s : seen) s = 0;
}

void signals_end_if_caught() {
  int sig = first_caught;
  if (!sig) return;
  SignalsHeld held;  // nothing more arrives while the hooks run
  // This call does not return, so the destructor of held never runs and the signals stay held back
  // by this function.
  signals_host_end_by(sig);
}

}  // namespace platform
