// The screen of the emulated PC: what a display backend sees of the VGA, and
// the interface every backend (capture, none, a window) implements.
//
// The machine owns the VGA's state (video mode, video memory at A000h, the
// 256 DAC colour registers). A display never changes it; it is told of each
// change the program can see and reads the state it needs:
//
//   mode_set     after a video mode set (00h); video memory is already
//                cleared and vga.mode is the new mode.
//   dac_loaded   after a DAC block load (1012h) of `count` registers from
//                `first`; vga.dac already holds the new colours.
//   pump         called on every key test and before and after every wait,
//                so a backend that keeps a window can redraw it and gather
//                its events there. The capture and none backends ignore it.
//
// The backends are the host's, in backends/. A window backend also supplies its
// own Keyboard (the window's keys, and the terminal's through HostKeyboard;
// Ctrl+C or Ctrl+Break in the window is break_pressed) and, if it must stay
// responsive through a 1000 ms wait, a Clock that pumps while it sleeps
// (devices.h). slideshow/screen.cc is where backends are chosen from
// SLIDESHOW_DISPLAY and wired into the Pc; it runs the show unseen, with a
// notice, where the window is asked for and cannot be had.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// One DAC colour register: red, green and blue, six bits each (0 to 63).
using DacColour = std::array<std::uint8_t, 3>;

inline constexpr int screen_width = 320;   // mode 13h
inline constexpr int screen_height = 200;
inline constexpr std::size_t screen_rgb_bytes = std::size_t{screen_width} * screen_height * 3;

struct Vga {
  std::uint8_t mode = 0x03;
  std::array<DacColour, 256> dac{};
  // A000:0000 to A000:FFFF; in mode 13h pixel (x, y) is byte y * 320 + x.
  std::span<const std::uint8_t> memory;
};

// The 6-bit DAC value as an 8-bit intensity, full scale mapped to 255.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// The mode-13h screen as it looks: every pixel through its colour register,
// row by row, three bytes (red, green, blue) a pixel, 8 bits each.
void render_rgb(const Vga& vga, std::span<std::uint8_t, screen_rgb_bytes> out);

class Display {
 public:
  virtual ~Display() = default;
  virtual void mode_set(const Vga& vga) = 0;
  virtual void dac_loaded(const Vga& vga, int first, int count) = 0;
  virtual void pump(const Vga&) {}
  // The first failure of the backend (a capture file that could not be
  // written), or empty. A failed display ends the show: the machine's key
  // test answers as if a key were waiting, and the program's exit code says
  // so at the end.
  virtual std::string failure() const { return {}; }
};

// SLIDESHOW_DISPLAY=none: nothing shown, nothing recorded.
class NoDisplay final : public Display {
 public:
  void mode_set(const Vga&) override {}
  void dac_loaded(const Vga&, int, int) override {}
};

}  // namespace platform
