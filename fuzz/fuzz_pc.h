// An emulated PC for the slideshow's fuzz targets: no window, no waiting, and
// a key that comes at a chosen key test, so that every show ends.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/devices.h"
#include "platform/pc/display.h"
#include "platform/pc/pc.h"

namespace fuzzing {

class CountingDisplay final : public platform::Display {
 public:
  void mode_set(const platform::Vga&) override { ++mode_sets; }
  void dac_loaded(const platform::Vga& vga, int, int) override { colour_loads += vga.mode == 0x13; }
  int mode_sets = 0;
  int colour_loads = 0;  // DAC loads in mode 13h: two for each picture shown
};

class KeyAtTest final : public platform::Keyboard {
 public:
  explicit KeyAtTest(int at) : at_(at) {}
  bool key_waiting() override { return ++tests >= at_; }
  bool break_pressed() override { return false; }
  int tests = 0;

 private:
  int at_;
};

class NoWait final : public platform::Clock {
 public:
  void wait(std::uint16_t) override { ++waits; }
  long waits = 0;
};

class TextKept final : public platform::TextSink {
 public:
  void write(std::string_view s) override { text.append(s); }
  std::string text;
};

// A Pc in force for the life of the object.
struct FuzzPc {
  explicit FuzzPc(int key_at_test = 1 << 30)
      : keyboard(key_at_test),
        pc(std::make_unique<platform::Pc>(platform::PcDevices{display, keyboard, clock, console, standard_output})) {
    platform::set_pc(pc.get());
  }
  ~FuzzPc() {
    platform::set_pc(nullptr);
    pc.reset();
  }
  FuzzPc(const FuzzPc&) = delete;
  FuzzPc& operator=(const FuzzPc&) = delete;

  CountingDisplay display;
  KeyAtTest keyboard;
  NoWait clock;
  TextKept console;
  TextKept standard_output;
  std::unique_ptr<platform::Pc> pc;
};

}  // namespace fuzzing
