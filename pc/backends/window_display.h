// SLIDESHOW_DISPLAY unset or "window": the mode-13h screen in a window.
//
// Shape: the 320 by 200 screen is seen as a CRT showed it, 4:3, each pixel
// 1.2 times as tall as it is wide, scaled nearest neighbour. It fills the
// largest whole multiple of 320 by 240 that fits the window, centred on
// black; a window too small for 320 by 240 gets the largest 4:3 area that
// fits. Mode 03h shows black: the show's last words go to the terminal, and
// the window closes when the program ends.
//
// Timing: a change of the VGA (a mode set, a colour load) is drawn at the
// next pump, not at once. Between the driver's black colour load and the
// picture's own there is only the pixel copy, no key test, so the black is
// never presented; the picture is presented at the display's next refresh
// (vsync), whole.
//
// Keys: any key pressed in the window is a waiting key, and stays one to the
// end, as the program never takes it. Not keys: F11 and Alt+Enter, which
// switch between window and full screen, and Shift, Ctrl, Alt, AltGr, the
// logo keys and the lock keys pressed alone. Ctrl+C and Ctrl+Break are
// Ctrl-Break, and so is Ctrl+Scroll Lock, the first PC keyboard's Break.
// Closing the window ends the show as a key does (the window goes at once;
// the show notices at its next key test, within a second).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/devices.h"
#include "pc/display.h"

namespace platform {

// Where the 320 by 200 screen goes in a drawing area of `width` by
// `height` pixels, as above; empty (0 by 0) when nothing fits.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};
ScreenArea screen_area(int width, int height);

class WindowDisplay final : public Display {
 public:
  struct Options {
    bool fullscreen = false;  // start on the whole screen (a club-house screen)
  };

  // nullptr and `reason` (one line) when no window can be had: no display
  // to open it on, or the window system refuses.
  static std::unique_ptr<WindowDisplay> open(const Options& options, std::string& reason);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void mode_set(const Vga& vga) override;
  void dac_loaded(const Vga& vga, int first, int count) override;
  void pump(const Vga& vga) override;

  // Sleeps `ms` milliseconds while the window goes on answering: moved,
  // resized, uncovered or switched to full screen, it is drawn again at once,
  // and keys and a close are noted for the next key test.
  void wait(std::uint16_t ms);

  bool key_waiting() const;    // a key in the window, or the window closed
  bool break_pressed() const;  // Ctrl+C or Ctrl+Break in the window

  struct Window;  // the window system's side, out of this header

 private:
  explicit WindowDisplay(std::unique_ptr<Window> window);
  std::unique_ptr<Window> window_;
};

// The keyboard with a window: the window's keys and the terminal's.
class WindowKeyboard final : public Keyboard {
 public:
  WindowKeyboard(WindowDisplay& window, Keyboard& terminal) : window_(window), terminal_(terminal) {}
  bool key_waiting() override { return window_.key_waiting() || terminal_.key_waiting(); }
  bool break_pressed() override { return window_.break_pressed() || terminal_.break_pressed(); }

 private:
  WindowDisplay& window_;
  Keyboard& terminal_;
};

// The wait with a window: the window stays alive through it.
class WindowClock final : public Clock {
 public:
  explicit WindowClock(WindowDisplay& window) : window_(window) {}
  void wait(std::uint16_t ms) override { window_.wait(ms); }

 private:
  WindowDisplay& window_;
};

}  // namespace platform
