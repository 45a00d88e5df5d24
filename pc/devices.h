// The emulated PC's other devices: the keyboard, the clock of the wait, and
// the text outputs. The host's are in backends/host_devices.h; tests put fakes
// in their place, so a test never waits real seconds nor needs a terminal.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True while a key is waiting. Never takes the key: the program only
  // tests, and whatever reads the keyboard next gets it.
  virtual bool key_waiting() = 0;
  // True once Ctrl-Break has been pressed; it stays true to the end.
  virtual bool break_pressed() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Waits `ms` milliseconds. Does not look at the keyboard.
  virtual void wait(std::uint16_t ms) = 0;
};

// Where text goes: the console (the text screen) or DOS standard output.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(std::string_view text) = 0;
};

}  // namespace platform
