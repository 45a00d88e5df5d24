// A build without a window system library: no window can be opened, so the
// program runs the show unseen (slideshow/screen.h says so to the user).
#include "pc/backends/window_display.h"

namespace platform {

struct WindowDisplay::Window {};

std::unique_ptr<WindowDisplay> WindowDisplay::open(const Options&, std::string& reason) {
  reason = "this build has no window (use SLIDESHOW_DISPLAY=capture:DIR or none)";
  return nullptr;
}

// Never made, so never called.
WindowDisplay::WindowDisplay(std::unique_ptr<Window> window) : window_(std::move(window)) {}
WindowDisplay::~WindowDisplay() = default;
void WindowDisplay::mode_set(const Vga&) {}
void WindowDisplay::dac_loaded(const Vga&, int, int) {}
void WindowDisplay::pump(const Vga&) {}
void WindowDisplay::wait(std::uint16_t) {}
bool WindowDisplay::key_waiting() const { return false; }
bool WindowDisplay::break_pressed() const { return false; }

}  // namespace platform
