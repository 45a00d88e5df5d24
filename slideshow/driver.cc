#include "slideshow/driver.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "pc/pc.h"
#include "pc/text_file.h"
#include "platform/files/dos_name.h"
#include "slideshow/data_segment.h"
#include "slideshow/picture.h"

namespace slideshow {

std::int16_t delay_seconds = 0;
std::int16_t seconds_waited = 0;
std::string picture_name;
std::string failed_file_note;

namespace {

constexpr std::string_view playlist_name = "pics.fil";
constexpr std::uint16_t wait_step_ms = 1000;
constexpr int break_exit_code = 255;

// Where a failing playlist operation stands in the program, as the fatal
// report names it: each one has a place of its own.
struct Location {
  std::uint16_t segment;
  std::uint16_t offset;
};
constexpr Location at_playlist_open{0x0000, 0x0061};
constexpr Location at_delay_read{0x0000, 0x0079};
constexpr Location at_delay_skip{0x0000, 0x0083};
constexpr Location at_first_name_read{0x0000, 0x0097};
constexpr Location at_first_name_skip{0x0000, 0x00A1};
constexpr Location at_end_test{0x0000, 0x00AE};
constexpr Location at_name_read{0x0000, 0x0124};
constexpr Location at_name_skip{0x0000, 0x012E};

// Ends the show at once, past the ending: the fatal report follows.
struct RuntimeError {
  std::int16_t number;
  Location at;
};

// Ends the show as a key does: a Ctrl-Break that a playlist read without
// end would have kept waiting.
struct ShowBroken {};

std::optional<platform::TextFile> playlist;

void check(std::int16_t result, Location at) {
  if (result == platform::read_broken) throw ShowBroken{};
  if (result != 0) throw RuntimeError{result, at};
}

void read_delay() {
  std::int32_t value = 0;
  check(playlist->read_integer(value), at_delay_read);
  delay_seconds = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  check(playlist->skip_line(), at_delay_skip);
}

void read_name(Location read_at, Location skip_at) {
  check(playlist->read_line(picture_name, name_max), read_at);
  check(playlist->skip_line(), skip_at);
}

bool playlist_ended() {
  bool ended = false;
  check(playlist->at_end(ended), at_end_test);
  return ended;
}

bool is_loop_keyword(std::string_view line) { return line == "loop" || line == "LOOP"; }

// What a DOS error number means for a file.
std::string dos_error_text(int number) {
  switch (number) {
    case 2: return "not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "not open";
    case 106: return "the first line is not a number of seconds";
    case 152: return "drive not ready";
    case 161: return "read fault";
    case 162: return "general failure";
    default: return "DOS error " + std::to_string(number);
  }
}

// The picture side's failures, each with the DOS error the failed call left.
void note_picture_failure(int dos_error) {
  const char* what = error_number == open_failed    ? "cannot be opened"
                     : error_number == read_failed  ? "cannot be read"
                     : error_number == close_failed ? "cannot be closed"
                                                    : nullptr;
  if (what)
    failed_file_note = platform::dos_name_shown(picture_name) + ": " + what + " (" + dos_error_text(dos_error) + ")";
}

// BIOS keyboard service 01h: the key, if any, stays in the buffer.
bool key_pressed() {
  platform::Regs keyboard;
  keyboard.ax = 0x0100;
  platform::intr(platform::keyboard_interrupt, keyboard);
  return (keyboard.flags & platform::zero_flag) == 0;
}

void wait_for_key_or_delay() {
  seconds_waited = 0;
  while (!key_pressed() && seconds_waited < delay_seconds) {
    platform::pc().delay(wait_step_ms);
    ++seconds_waited;
  }
}

// Steps 3 to 12: returns when the show ends; throws on a playlist failure.
void run_playlist() {
  for (;;) {
    check(playlist->reset(playlist_name), at_playlist_open);
    read_delay();
    read_name(at_first_name_read, at_first_name_skip);
    for (;;) {
      if (playlist_ended()) return;
      load_picture(picture_name);
      if (error_flag) {
        note_picture_failure(regs.ax);
        return;
      }
      blank_palette();
      show_picture();
      wait_for_key_or_delay();
      if (key_pressed()) return;
      read_name(at_name_read, at_name_skip);
      if (is_loop_keyword(picture_name)) break;
    }
  }
}

// "Runtime error NNN at SSSS:OOOO." and CR LF, by DOS direct console output.
void report_runtime_error(const RuntimeError& e) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", e.number, e.at.segment, e.at.offset);
  platform::Regs console;
  for (const char* p = text; *p; ++p) {
    console.ax = 0x0600;
    console.dx = static_cast<std::uint8_t>(*p);
    platform::intr(platform::dos_interrupt, console);
  }
}

}  // namespace

std::string line_end_note(std::string_view playlist) {
  if (playlist.find('\n') == std::string_view::npos || playlist.find('\r') != std::string_view::npos) return {};
  return "pics.fil ends its lines with line feeds alone, and the show reads only CR LF as a line end, so it "
         "sees one long line; write the list with DOS line ends, for example with 'pic playlist' or "
         "sed -i 's/$/\\r/' pics.fil";
}

int slideshow_run() {
  picture_start();
  delay_seconds = 0;
  seconds_waited = 0;
  picture_name.clear();
  failed_file_note.clear();
  platform::Pc& machine = platform::pc();
  playlist.emplace(platform::Address{machine.data_segment(), playlist_offset});

  try {
    set_screen_mode(graphics_mode);
    buffer_segment = buffer_paragraphs;
    allocate_buffer();
    if (!error_flag) run_playlist();
  } catch (const ShowBroken&) {
    // The show ends as at a key: the screen back to text mode, the break said.
  } catch (const RuntimeError& e) {
    // The screen stays as it is, in mode 13h.
    report_runtime_error(e);
    failed_file_note = std::string(playlist_name) + ": " + dos_error_text(e.number);
    return e.number & 0xFF;
  }

  set_screen_mode(text_mode);
  if (error_flag) machine.console_write("There was an error: number => " + std::to_string(error_number) + "\r\n");
  if (machine.break_pressed()) {
    machine.console_write("^C\r\n");
    return break_exit_code;
  }
  return 0;
}

}  // namespace slideshow
