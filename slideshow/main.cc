// slideshow: shows the pictures pics.fil names, full screen, one after another.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/dos_name.h"
#include "platform/program/program_info.h"
#include "platform/program/host_text.h"
#include "slideshow/driver.h"
#include "slideshow/screen.h"
#include "platform/files/host_path.h"
#include "platform/text/message_output.h"

namespace {

constexpr const char* usage =
    "Usage: slideshow\n"
    "Shows the pictures that pics.fil in the current directory names, each for the\n"
    "playlist's number of seconds, until the list runs out or a key is pressed.\n"
    "\n"
    "pics.fil: the first line holds the number of seconds; each further line names\n"
    "a picture file (64,768 bytes: a 768-byte colour table, then 320 by 200 pixels);\n"
    "a line \"loop\" or \"LOOP\" starts the list over. Lines end in CR LF.\n"
    "\n"
    "SLIDESHOW_DISPLAY chooses the screen: window (the default), capture:DIR (the\n"
    "screen's mode sets, colour loads and frames as files in DIR) or none.\n"
    "In the window F11 or Alt+Enter switches to the whole screen and back;\n"
    "SLIDESHOW_FULLSCREEN=1 starts there.\n"
    "\n"
    "Exit codes: 0 at a normal end (a failed picture is reported in one line),\n"
    "the runtime error number when pics.fil cannot be read, 255 after Ctrl-C,\n"
    "1 when the display cannot be set up or written.\n";

// The start of pics.fil as the show will find it, for the line-end note;
// nothing for anything but a regular file, which is never opened here (a
// FIFO would block).
std::string playlist_start() {
  // Both filesystem calls take the error code overload, so a directory that cannot be read gives
  // an empty path or a plain false instead of an exception.
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  const platform::HostName name = platform::dos_host_name("pics.fil", cwd);
  if (name.error != 0 || !std::filesystem::is_regular_file(platform::host_path(name.path), ec)) return {};
  std::ifstream in(platform::host_path(name.path), std::ios::binary);
  // Reads at most 65,536 bytes, then cuts the string to the count that arrived. A list of 40 bytes
  // gives 40, and a file that does not open gives a count of 0 and so an empty string.
  std::string bytes(65536, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the arguments are looked at, since info_request and program_name both work on
  // argv.
  platform::utf8_arguments(argc, argv);
  // Other arguments are ignored, as the program has always done.
  switch (platform::info_request(argc, argv)) {
    // Help and version return before the screen is opened, so they work without a usable display.
    case platform::InfoRequest::help:
      std::fputs(platform::named_usage(usage, "slideshow", platform::program_name(argv[0], "slideshow")).c_str(), stdout);
      return 0;
    case platform::InfoRequest::version:
      std::fputs(platform::version_line("slideshow").c_str(), stdout);
      return 0;
    case platform::InfoRequest::none:
      break;
  }
  std::string error, notice;
  // A null screen means failure, with the reason in error; notice is for a screen that did open,
  // and the show goes on after it.
  std::unique_ptr<slideshow::Screen> screen = slideshow::Screen::open(platform::utf8_getenv("SLIDESHOW_DISPLAY"), error, notice);
  if (!screen) {
    platform::write_text(stderr, "slideshow: " + error + "\n");
    return 1;
  }
  if (!notice.empty()) platform::write_text(stderr, "slideshow: " + notice + "\n");
  if (std::string note = slideshow::line_end_note(playlist_start()); !note.empty())
    platform::write_text(stderr, "slideshow: " + note + "\n");
  // The picture code reaches the machine through platform::pc(), so this must precede
  // slideshow_run. The pointer leads into the screen object, which lives until main returns.
  platform::set_pc(&screen->pc());
  int exit_code = slideshow::slideshow_run();
  // finish receives the show's exit code and returns the one the program ends with, so a display
  // failure at the end can still change it.
  exit_code = screen->finish(exit_code);
  // After the console's own text, which stays as it always was.
  if (!slideshow::failed_file_note.empty()) platform::write_text(stderr, "slideshow: " + slideshow::failed_file_note + "\n");
  return exit_code;
}
