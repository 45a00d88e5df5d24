// The terminal guard on Windows: the console's input mode, set on a console
// handle and put back at every end. There is no job control to mind.
//   raw:  no echo, no line editing, Ctrl-C read as a key;
//   keys: no echo, no line editing, Ctrl-C left to the control handler.
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "platform/signals.h"
#include "platform/terminal_guard.h"

namespace platform {
namespace {

HANDLE guarded = INVALID_HANDLE_VALUE;
DWORD own_mode = 0;
volatile LONG guarding = 0;
volatile LONG mode_in_force = 0;
TerminalSetting guarded_setting = TerminalSetting::raw;

DWORD mode_for(DWORD from, TerminalSetting setting) {
  DWORD m = from & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
  if (setting == TerminalSetting::raw)
    m &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
  else
    m |= ENABLE_PROCESSED_INPUT;
  return m;
}

void put_back() {
  if (!mode_in_force) return;
  SetConsoleMode(guarded, own_mode);
  mode_in_force = 0;
}

void claim() {
  if (!guarding) return;
  DWORD now;
  if (!GetConsoleMode(guarded, &now)) return;
  if (!mode_in_force) own_mode = now;
  DWORD wanted = mode_for(own_mode, guarded_setting);
  if (mode_in_force && now == wanted) return;
  if (SetConsoleMode(guarded, wanted)) mode_in_force = 1;
}

void on_end() { put_back(); }

void at_exit() {
  if (guarding) put_back();
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  at_exit();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void install_last_resorts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(at_exit);
  previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace

TerminalGuard::TerminalGuard(int fd, TerminalSetting setting) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD now;
  if (guarding || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &now)) return;
  install_last_resorts();
  end_hook_ = signals_on_end(on_end);
  SignalsHeld held;
  guarded = h;
  guarded_setting = setting;
  mode_in_force = 0;
  guarding = 1;
  active_ = true;
  claim();
}

TerminalGuard::~TerminalGuard() { restore(); }

void TerminalGuard::restore() {
  if (!active_) return;
  active_ = false;
  {
    SignalsHeld held;
    put_back();
    guarding = 0;
  }
  signals_remove(end_hook_);
}

void TerminalGuard::refresh() {
  if (!active_) return;
  SignalsHeld held;
  claim();
}

}  // namespace platform
