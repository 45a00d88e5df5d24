/*
 * Chooses the display from a setting string and joins it to the host's keyboard, clock and text
 * outputs as one emulated PC. A null or empty setting counts as window, which here becomes a
 * display that shows nothing, with a notice; an unknown name or a capture that does not open gives
 * null. finish() puts the terminal back before it settles the exit code.
 */
#include "platform/pc/host_pc.h"

#include <signal.h>

#include <string_view>

#include "platform/pc/capture_display.h"

namespace platform {

std::unique_ptr<HostPc> HostPc::open(const char* display_setting, std::string& error, std::string& notice) {
  std::string_view setting = display_setting ? display_setting : "";
  std::unique_ptr<Display> display;
  if (setting.empty() || setting == "window") {
    notice = "no window display in this build; the show runs unseen";
    display = std::make_unique<NoDisplay>();
  } else if (setting == "none") {
    display = std::make_unique<NoDisplay>();
  } else if (setting.starts_with("capture:")) {
    display = CaptureDisplay::open(std::string(setting.substr(8)), error);
    if (!display) return nullptr;
  } else {
    error = "SLIDESHOW_DISPLAY: unknown display \"" + std::string(setting) + "\" (use window, capture:DIR or none)";
    return nullptr;
  }
  // A closed pipe on standard output is a failed write, not the end.
  signal(SIGPIPE, SIG_IGN);
  return std::unique_ptr<HostPc>(new HostPc(std::move(display)));
}

HostPc::HostPc(std::unique_ptr<Display> display)
    : display_(std::move(display)),
      pc_(std::make_unique<Pc>(PcDevices{*display_, keyboard_, clock_, console_, standard_output_})) {}

HostPc::~HostPc() {
  pc_.reset();  // closes what the program left open, and leaves no Pc in force
  keyboard_.restore();
}

int HostPc::finish(int exit_code) {
  keyboard_.restore();
  // A failed display turns a success into 1; an exit code that already tells of an error stays as
  // it is.
  if (exit_code == 0 && !display_->failure().empty()) return 1;
  return exit_code;
}

}  // namespace platform
