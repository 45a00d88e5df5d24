/*
 * Records what the display shows as files in one directory. open() prepares the directory and
 * hands the object an open events file; after that mode_set() and dac_loaded() append lines, and a
 * DAC load in mode 13h also writes a picture. The first error is kept in failure_, and from then
 * on both kinds of output stop.
 */
#include "pc/backends/capture_display.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/backends/capture_display_host.h"
#include "platform/text/shown_text.h"

namespace platform {
namespace {

// Six digits and .ppm, so 000001.ppm matches and 1.ppm does not. The length is tested first, which
// keeps name + 6 inside the string.
bool is_frame_name(const char* name) {
  if (std::strlen(name) != 10 || std::strcmp(name + 6, ".ppm") != 0) return false;
  for (int i = 0; i < 6; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string describe(const std::string& path, int err) {
  return "capture: " + shown_text(path) + ": " + std::strerror(err);
}

}  // namespace

std::unique_ptr<CaptureDisplay> CaptureDisplay::open(const std::string& dir, std::string& error) {
  if (dir.empty()) {
    error = "capture: no directory given (SLIDESHOW_DISPLAY=capture:DIR)";
    return nullptr;
  }
  if (int err = capture_make_directories(dir)) {
    error = describe(dir, err);
    return nullptr;
  }
  std::vector<std::string> names;
  if (int err = capture_list(dir, names)) {
    error = describe(dir, err);
    return nullptr;
  }
  // Only names this display writes itself are removed, as the directory may hold other files.
  for (const std::string& name : names) {
    if (name != "events" && !is_frame_name(name.c_str())) continue;
    std::string path = dir + "/" + name;
    // A file that vanished since the listing is as good as removed.
    if (int err = capture_remove(path); err != 0 && err != ENOENT) {
      error = describe(path, err);
      return nullptr;
    }
  }
  std::string events = dir + "/events";
  int fd = -1;
  if (int err = capture_create(events, true, fd)) {
    error = describe(events, err);
    return nullptr;
  }
  // The object now owns the descriptor, and its destructor closes it.
  return std::unique_ptr<CaptureDisplay>(new CaptureDisplay(dir, fd));
}

CaptureDisplay::~CaptureDisplay() { capture_close(events_fd_); }

void CaptureDisplay::mode_set(const Vga& vga) {
  char line[32];
  std::snprintf(line, sizeof line, "mode %02Xh\n", vga.mode);
  append_event(line);
}

void CaptureDisplay::dac_loaded(const Vga& vga, int first, int count) {
  // The frame comes first. If writing it fails, append_event() does nothing, so no dac line
  // announces a broken frame.
  if (vga.mode == 0x13) write_frame(vga);
  append_event("dac " + std::to_string(first) + " " + std::to_string(count) + "\n");
}

void CaptureDisplay::append_event(const std::string& line) {
  if (!failure_.empty()) return;  // nothing more after the first failure
  if (int err = capture_write_all(events_fd_, line.data(), line.size())) fail(dir_ + "/events", err);
}

void CaptureDisplay::write_frame(const Vga& vga) {
  if (!failure_.empty()) return;
  char name[32];
  // Counted up before use, so the first frame is 000001.
  std::snprintf(name, sizeof name, "/%06d.ppm", ++frames_);
  std::string path = dir_ + name;
  static constexpr char header[] = "P6\n320 200\n255\n";
  // sizeof counts the closing zero of the header, which must not reach the file: 16 less 1 leaves
  // 15 bytes before the pixels.
  std::vector<std::uint8_t> frame(sizeof header - 1 + screen_rgb_bytes);
  std::memcpy(frame.data(), header, sizeof header - 1);
  render_rgb(vga, std::span<std::uint8_t, screen_rgb_bytes>(frame.data() + sizeof header - 1, screen_rgb_bytes));
  int fd = -1;
  if (int err = capture_create(path, false, fd)) {
    fail(path, err);
    return;
  }
  int err = capture_write_all(fd, frame.data(), frame.size());
  // Closed even after a failed write, whose error is the one reported. A close can also be the
  // first to report a failure.
  if (int closed = capture_close(fd); closed != 0 && err == 0) err = closed;
  if (err) fail(path, err);
}

void CaptureDisplay::fail(const std::string& path, int err) {
  if (!failure_.empty()) return;
  failure_ = describe(path, err);
  // Said at once, since a show can run for hours; the exit code says it again.
  std::fprintf(stderr, "%s\n", failure_.c_str());
}

}  // namespace platform
