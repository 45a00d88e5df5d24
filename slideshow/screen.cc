/*
 * Turns the display setting into an emulated PC ready to draw. open() picks the display and hands
 * it to the private constructor, which joins it to the keyboard, clock, console and standard
 * output in one Pc. A window that cannot be had only costs a notice, while a bad setting or
 * capture folder gives nullptr and an error. finish() settles the exit code once the show is over.
 */
#include "slideshow/screen.h"

#include <cstdlib>
#include <string_view>

#include "pc/backends/capture_display.h"
#include "platform/process/signals.h"
#include "platform/text/shown_text.h"

namespace slideshow {

using platform::CaptureDisplay;
using platform::Clock;
using platform::Display;
using platform::Keyboard;
using platform::NoDisplay;
using platform::Pc;
using platform::PcDevices;
using platform::WindowClock;
using platform::WindowDisplay;
using platform::WindowKeyboard;

std::unique_ptr<Screen> Screen::open(const char* display_setting, std::string& error, std::string& notice) {
  std::string_view setting = display_setting ? display_setting : "";
  std::unique_ptr<Display> display;
  WindowDisplay* window = nullptr;
  if (setting.empty() || setting == "window") {
    const char* fullscreen = std::getenv("SLIDESHOW_FULLSCREEN");
    std::string reason;
    std::unique_ptr<WindowDisplay> opened =
        WindowDisplay::open({.fullscreen = fullscreen && std::string_view(fullscreen) == "1"}, reason);
    // Taken before the move below empties opened. The pointer stays good because the display it
    // points to ends up owned by the Screen.
    window = opened.get();
    if (opened) {
      display = std::move(opened);
    } else {
      notice = platform::shown_text(reason) + "; the show runs unseen";  // the display library's words
      display = std::make_unique<NoDisplay>();
    }
  } else if (setting == "none") {
    display = std::make_unique<NoDisplay>();
  } else if (setting.starts_with("capture:")) {
    // The prefix is 8 characters long, so capture:shots opens the folder shots.
    display = CaptureDisplay::open(std::string(setting.substr(8)), error);
    if (!display) return nullptr;
  } else {
    error = "SLIDESHOW_DISPLAY: unknown display \"" + platform::shown_text(setting) +
            "\" (use window, capture:DIR or none)";
    return nullptr;
  }
  // A closed pipe on standard output is a failed write, not the end.
  platform::signals_ignore_broken_pipe();
  return std::unique_ptr<Screen>(new Screen(std::move(display), window));
}

Screen::Screen(std::unique_ptr<Display> display, WindowDisplay* window) : display_(std::move(display)) {
  Keyboard* keyboard = &keyboard_;
  Clock* clock = &clock_;
  // The window's keyboard wraps the host one, so keys from standard input still count. Both must
  // exist before the Pc is built on them.
  if (window) {
    window_keyboard_ = std::make_unique<WindowKeyboard>(*window, keyboard_);
    window_clock_ = std::make_unique<WindowClock>(*window);
    keyboard = window_keyboard_.get();
    clock = window_clock_.get();
  }
  pc_ = std::make_unique<Pc>(PcDevices{*display_, *keyboard, *clock, console_, standard_output_});
}

Screen::~Screen() {
  pc_.reset();  // closes what the program left open, and leaves no Pc in force
  keyboard_.restore();
}

// A failed display changes only a normal end: 0 becomes 1, but a runtime error's 5 stays 5. The
// destructor restores the keyboard again, which covers a Screen dropped without this call.
int Screen::finish(int exit_code) {
  keyboard_.restore();
  if (exit_code == 0 && !display_->failure().empty()) return 1;
  return exit_code;
}

}  // namespace slideshow
