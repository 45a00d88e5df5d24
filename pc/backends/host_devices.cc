#include "pc/backends/host_devices.h"

#include <csignal>

#include "platform/process/signals.h"

namespace platform {

// Ctrl-C is SIGINT, which is Ctrl-Break here: the first one only sets the
// flag, a second one before the program has ended ends it at once.
HostKeyboard::HostKeyboard(int fd) : fd_(fd), terminal_(fd, TerminalSetting::keys) {
  signals_release(SIGINT);  // forgets a break a keyboard before this one saw
  signals_catch(SIGINT, true);
}

HostKeyboard::~HostKeyboard() { restore(); }

void HostKeyboard::restore() {
  if (restored_) return;
  broken_ = break_pressed();
  restored_ = true;
  terminal_.restore();
  signals_release(SIGINT);
}

bool HostKeyboard::break_pressed() { return restored_ ? broken_ : signals_was_caught(SIGINT); }

}  // namespace platform
