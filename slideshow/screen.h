// The show's screen as SLIDESHOW_DISPLAY chooses it, and the emulated PC
// on this host that draws on it:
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

#include "pc/backends/host_devices.h"
#include "pc/backends/window_display.h"
#include "pc/display.h"
#include "pc/pc.h"

namespace slideshow {

class Screen {
 public:
  // `display_setting` is SLIDESHOW_DISPLAY's value (nullptr when unset).
  // nullptr and `error` when the display cannot be set up; `notice` is a line
  // to show the user when the show runs without the screen asked for.
  static std::unique_ptr<Screen> open(const char* display_setting, std::string& error, std::string& notice);
  ~Screen();

  platform::Pc& pc() { return *pc_; }

  // Ends the run: the terminal goes back as it was, and a normal end (0)
  // becomes 1 when the display failed on the way. The exit code to end with.
  int finish(int exit_code);

 private:
  Screen(std::unique_ptr<platform::Display> display, platform::WindowDisplay* window);

  std::unique_ptr<platform::Display> display_;
  platform::HostKeyboard keyboard_;
  platform::HostClock clock_;
  platform::HostConsole console_;
  platform::FdSink standard_output_{1};
  std::unique_ptr<platform::WindowKeyboard> window_keyboard_;  // with a window only
  std::unique_ptr<platform::WindowClock> window_clock_;
  std::unique_ptr<platform::Pc> pc_;
};

}  // namespace slideshow
