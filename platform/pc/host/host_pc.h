// The emulated PC on this host, with the screen SLIDESHOW_DISPLAY chooses:
//
//   unset or "window"  a window (window_display.h), full screen from the
//                      start when SLIDESHOW_FULLSCREEN is 1; where no window
//                      can be had the show runs unseen, with a notice
//   "capture:DIR"      the screen's history as files in DIR (capture_display.h)
//   "none"             nothing shown, nothing recorded
//
// The keyboard is standard input (host_devices.h), and the window's keys
// besides when there is one. The wait is the real clock, through which a
// window goes on answering; the console is the terminal or standard error;
// DOS standard output is descriptor 1.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/display.h"
#include "platform/pc/host/host_devices.h"
#include "platform/pc/pc.h"
#include "platform/pc/host/window_display.h"

namespace platform {

class HostPc {
 public:
  // `display_setting` is SLIDESHOW_DISPLAY's value (nullptr when unset).
  // nullptr and `error` when the display cannot be set up; `notice` is a line
  // to show the user when the show runs without the screen asked for.
  static std::unique_ptr<HostPc> open(const char* display_setting, std::string& error, std::string& notice);
  ~HostPc();

  Pc& pc() { return *pc_; }

  // Ends the run: the terminal goes back as it was, and a normal end (0)
  // becomes 1 when the display failed on the way. The exit code to end with.
  int finish(int exit_code);

 private:
  HostPc(std::unique_ptr<Display> display, WindowDisplay* window);

  std::unique_ptr<Display> display_;
  HostKeyboard keyboard_;
  HostClock clock_;
  HostConsole console_;
  FdSink standard_output_{1};
  std::unique_ptr<WindowKeyboard> window_keyboard_;  // with a window only
  std::unique_ptr<WindowClock> window_clock_;
  std::unique_ptr<Pc> pc_;
};

}  // namespace platform
