// The playlist driver: the show's main flow, from mode 13h to the exit code.
//
// pics.fil, in the current directory: the first value is the number of
// seconds each picture stays on screen; each further line names a picture
// file (a DOS name) or is "loop" or "LOOP", which starts the playlist over.
// A name is shown only when some data follows its line, so the last line is
// only read. A waiting key ends the show (and is left waiting); a picture or
// the buffer that fails ends it with one error line after the return to text
// mode. A playlist that cannot be opened or read, or whose first value is no
// number, ends the program at once with the fatal runtime error report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace slideshow {

inline constexpr std::size_t name_max = 255;

// Signed 16-bit, as the playlist's value is kept: its low 16 bits.
extern std::int16_t delay_seconds;
extern std::int16_t seconds_waited;
// The name line last read.
extern std::string picture_name;

// When the show's end concerned a file (the playlist's runtime error, or a
// picture that could not be opened, read or closed): the file and why, as
// "pics.fil: not found", for one more line after the console's text.
// Empty otherwise.
extern std::string failed_file_note;

// One note for a playlist whose lines end in line feeds alone, which the
// show does not take as line ends; empty when `playlist` has carriage
// returns or no line feed at all.
std::string line_end_note(std::string_view playlist);

// Runs the show on the PC in force; the exit code: 0 at every normal end,
// the error number after the fatal report, 255 after Ctrl-Break.
int slideshow_run();

}  // namespace slideshow
