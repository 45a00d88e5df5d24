// The terminal guard on Windows: the console's input mode, set on a console
// handle and put back at every end. There is no job control to mind.
//   raw:  no echo, no line editing, Ctrl-C read as a key;
//   keys: no echo, no line editing, Ctrl-C left to the control handler.
#include <io.h>
#include <windows.h>


#include "platform/process/signals.h"
#include "platform/process/terminal_guard_host.h"
#include "platform/process/terminal_guard.h"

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

}  // namespace

TerminalGuard::TerminalGuard(int fd, TerminalSetting setting) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD now;
  if (guarding || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &now)) return;
  terminal_install_last_resorts(at_exit);
  end_hook_ = signals_on_end(on_end);
  SignalsHeld held;
  guarded = h;
  guarded_setting = setting;
  mode_in_force = 0;
  guarding = 1;
  active_ = true;
  claim();
}

void terminal_host_claim() { claim(); }

void terminal_host_release() {
  put_back();
  guarding = 0;
}

}  // namespace platform
