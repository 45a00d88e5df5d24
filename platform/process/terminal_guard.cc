// The terminal guard's parts that are the same on both hosts.
#include <cstdlib>
#include <exception>

#include "platform/process/signals.h"
#include "platform/process/terminal_guard.h"
#include "platform/process/terminal_guard_host.h"

namespace platform {
namespace {

void (*last_resort)() = nullptr;
std::terminate_handler previous_terminate = nullptr;

void at_exit() { last_resort(); }

[[noreturn]] void on_terminate() {
  last_resort();
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

void terminal_install_last_resorts(void (*host_at_exit)()) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  last_resort = host_at_exit;
  std::atexit(at_exit);
  previous_terminate = std::set_terminate(on_terminate);
}

TerminalGuard::~TerminalGuard() { restore(); }

void TerminalGuard::restore() {
  if (!active_) return;
  active_ = false;
  {
    SignalsHeld held;
    terminal_host_release();
  }
  signals_remove(end_hook_);
  signals_remove(stop_hook_);  // 0, and so nothing, where the host has no stops
}

void TerminalGuard::refresh() {
  if (!active_) return;
  SignalsHeld held;
  terminal_host_claim();
}

}  // namespace platform
