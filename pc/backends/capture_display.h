// SLIDESHOW_DISPLAY=capture:DIR: no window; the screen's history as files.
//
//   DIR/events      one line per mode set ("mode 13h", "mode 03h") and per
//                   DAC block load ("dac FIRST COUNT"), appended as they happen
//   DIR/000001.ppm  the screen as it looks after each DAC load made in mode
//   DIR/000002.ppm  13h: binary PPM (P6), 320 by 200, maxval 255, each 6-bit
//   ...             DAC value v written as (v << 2) | (v >> 4)
//
// A frame is complete before its event line is appended, so a watcher that
// has read a "dac" line can read the frame.
#pragma once

#include <memory>
#include <string>

#include "pc/display.h"

namespace platform {

class CaptureDisplay final : public Display {
 public:
  // Creates DIR (and missing parents) and removes the events file and the
  // NNNNNN.ppm frames an earlier run left there; other files stay. nullptr
  // and a message naming the path and the reason when it cannot.
  static std::unique_ptr<CaptureDisplay> open(const std::string& dir, std::string& error);
  ~CaptureDisplay() override;

  void mode_set(const Vga& vga) override;
  void dac_loaded(const Vga& vga, int first, int count) override;
  std::string failure() const override { return failure_; }

 private:
  CaptureDisplay(std::string dir, int events_fd) : dir_(std::move(dir)), events_fd_(events_fd) {}
  void append_event(const std::string& line);
  void write_frame(const Vga& vga);
  void fail(const std::string& path, int err);

  std::string dir_;
  int events_fd_;
  int frames_ = 0;
  std::string failure_;
};

}  // namespace platform
