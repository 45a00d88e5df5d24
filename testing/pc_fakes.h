// Test doubles for the emulated PC's devices, and a Pc built from them that
// is in force while it lives. Nothing here waits or needs a terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/devices.h"
#include "pc/display.h"
#include "pc/pc.h"

namespace testing_support {

// Counts the waits instead of waiting; `on_wait` runs after each one (with
// the count so far), where a test presses keys or changes files.
class FakeClock final : public platform::Clock {
 public:
  void wait(std::uint16_t ms) override;
  int waits = 0;
  std::uint64_t total_ms = 0;
  std::function<void(int waits)> on_wait;
};

class FakeKeyboard final : public platform::Keyboard {
 public:
  bool key_waiting() override {
    if (++tests == press_at_test) keys = 1;
    return keys > 0;
  }
  bool break_pressed() override { return broken; }
  int keys = 0;  // waiting keys; the PC never takes one
  bool broken = false;
  int tests = 0;
  int press_at_test = -1;  // a key comes at this key test (counting from 1)
};

class StringSink final : public platform::TextSink {
 public:
  void write(std::string_view s) override { text.append(s); }
  std::string text;
};

// Keeps what a capture display would write: the event lines, and the screen
// (as 8-bit RGB) after each DAC load in mode 13h unless told not to (a
// fuzzer needs only the count).
class RecordingDisplay final : public platform::Display {
 public:
  void mode_set(const platform::Vga& vga) override;
  void dac_loaded(const platform::Vga& vga, int first, int count) override;
  std::string events;              // "mode 13h\ndac 0 256\n..."
  bool keep_frames = true;
  std::vector<std::string> frames;
  int colour_loads = 0;            // DAC loads in mode 13h: two for each picture shown
  // Told of every event line as it is recorded, for logs of a whole run.
  std::function<void(const std::string& line)> on_event;
};

// A Pc on fakes, in force from construction to destruction. Nothing waits,
// and no key comes unless the keyboard is told when.
class FakePc {
 public:
  explicit FakePc(platform::PcConfig config = {});
  ~FakePc();
  FakePc(const FakePc&) = delete;
  FakePc& operator=(const FakePc&) = delete;

  FakeClock clock;
  FakeKeyboard keyboard;
  StringSink console;
  StringSink standard_output;
  RecordingDisplay display;
  platform::Pc& pc() { return *pc_; }

 private:
  std::unique_ptr<platform::Pc> pc_;
  platform::Pc* previous_;
};

// The screen a picture file gives, as render_rgb makes it, worked out
// directly from the file's bytes: pixel value i in colour-table entry i's
// colour, each 6-bit value (low six bits of the byte) widened to 8 bits.
std::string expected_screen(const std::string& picture);

// A picture file of 64,768 bytes whose colours and pixels depend on `seed`.
std::string make_picture(int seed);

}  // namespace testing_support
