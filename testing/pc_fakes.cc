/*
 * Stands in for the emulated PC's devices, so that a test can run code against a Pc and then look
 * at what reached the clock and the display. Each event goes into public counters or text first
 * and then to an optional hook, so a hook sees its own event already recorded. The picture
 * functions give a test both a file's bytes and the screen they should produce.
 */
#include "testing/pc_fakes.h"

#include <cstdio>

namespace testing_support {

void FakeClock::wait(std::uint16_t ms) {
  ++waits;
  total_ms += ms;
  if (on_wait) on_wait(waits);
}

void RecordingDisplay::mode_set(const platform::Vga& vga) {
  char line[32];
  std::snprintf(line, sizeof line, "mode %02Xh\n", vga.mode);
  events += line;
  if (on_event) on_event(line);
}

void RecordingDisplay::dac_loaded(const platform::Vga& vga, int first, int count) {
  if (vga.mode == 0x13) ++colour_loads;
  if (vga.mode == 0x13 && keep_frames) {
    std::string frame(platform::screen_rgb_bytes, '\0');
    platform::render_rgb(vga, std::span<std::uint8_t, platform::screen_rgb_bytes>(
                                  reinterpret_cast<std::uint8_t*>(frame.data()), frame.size()));
    frames.push_back(std::move(frame));
  }
  std::string line = "dac " + std::to_string(first) + " " + std::to_string(count) + "\n";
  events += line;
  if (on_event) on_event(line);
}

FakePc::FakePc(platform::PcConfig config)
    : pc_(std::make_unique<platform::Pc>(
          platform::PcDevices{display, keyboard, clock, console, standard_output}, config)),
      previous_(platform::set_pc(pc_.get())) {}

FakePc::~FakePc() {
  // The Pc goes while it is still the one in force and while the fakes it was given still exist;
  // only then does the earlier one return.
  pc_.reset();
  platform::set_pc(previous_);
}

std::string expected_screen(const std::string& picture) {
  std::string screen;
  screen.reserve(platform::screen_rgb_bytes);
  for (std::size_t i = 0; i < 64000; ++i) {
    auto pixel = static_cast<unsigned char>(picture.at(768 + i));
    for (int k = 0; k < 3; ++k) {
      unsigned v = static_cast<unsigned char>(picture.at(pixel * 3u + k)) & 63u;
      // Repeating the top two bits at the bottom makes the range reach both ends: 63 becomes 252 +
      // 3 = 255, and 0 stays 0.
      screen.push_back(static_cast<char>(v << 2 | v >> 4));
    }
  }
  return screen;
}

std::string make_picture(int seed) {
  std::string p(64768, '\0');
  for (int i = 0; i < 768; ++i) p[i] = static_cast<char>((i * 7 + seed * 13) % 64);
  for (int i = 0; i < 64000; ++i) p[768 + i] = static_cast<char>((i / 320 * 3 + i % 320 + seed * 31) % 256);
  return p;
}

}  // namespace testing_support
