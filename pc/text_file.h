// A DOS text file, read strictly forward through a small buffer in the
// program's memory with DOS handle calls (3Dh, 3Fh, 3Eh) on the PC in force.
//
// What the data is: every byte up to the physical end of the file or up to
// the first byte 1Ah, whichever comes first; nothing behind a 1Ah is ever
// taken. A line ends at a carriage return (13); one line feed (10) directly
// behind it belongs to the line end. A line feed on its own is an ordinary
// byte of the line.
//
// Every operation returns 0 or the number of its failure: the DOS error
// number of a failed open, read or close, 103 when the file is not open,
// 106 when read_integer finds no valid number.
//
// An operation that has read through more than 64 KiB with a Ctrl-Break
// pending gives up with read_broken, so that a line that never ends (a
// huge file without line ends) cannot keep a break from ending the program.
// No line of a real playlist comes near that size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/regs.h"

namespace platform {

inline constexpr std::int16_t file_not_open = 103;
inline constexpr std::int16_t invalid_numeric_format = 106;
inline constexpr std::int16_t read_broken = -1;

// Bytes of the program's memory a TextFile keeps its name and buffer in.
inline constexpr std::uint16_t text_file_storage = 256;

// The value of a whole number's text: an optional "+" or "-", then decimal
// digits of a value up to 2,147,483,647, or "$" and hexadecimal digits of a
// value that fits in 32 bits (read as a two's complement number). Nothing
// else is a number.
std::optional<std::int32_t> parse_whole_number(std::string_view text);

class TextFile {
 public:
  // `storage`: text_file_storage bytes of the program's memory, the name
  // handed to DOS in the first half and the read buffer in the second.
  explicit TextFile(Address storage);

  // Closes the file when it is open, then opens `name` read-only, so reading
  // starts again at its first byte.
  std::int16_t reset(std::string_view name);
  std::int16_t close();

  // True when no byte is left or the next one is 1Ah.
  std::int16_t at_end(bool& ended);

  // Skips bytes of code 32 and below (blank lines too), then takes the text
  // up to the next such byte or the end of the data; of a longer text only
  // the first 32 characters count. No text at all gives 0.
  std::int16_t read_integer(std::int32_t& value);

  // Takes the bytes up to, not including, the next carriage return or the
  // end of the data, at most `max_length` of them; the rest stays unread.
  std::int16_t read_line(std::string& line, std::size_t max_length);

  // Passes over the bytes up to and including the next carriage return, and
  // one line feed directly behind it. Stops at the end of the data.
  std::int16_t skip_line();

 private:
  std::int16_t peek(int& c);  // the next byte of data, or -1 at the end of the data
  void advance() { ++position_; }
  void start_operation() { bytes_read_ = 0; }

  Address name_area_;
  Address buffer_;
  Regs regs_;
  std::uint16_t handle_ = 0;
  bool open_ = false;
  bool physical_end_ = false;
  std::uint16_t position_ = 0;  // next byte in the buffer
  std::uint16_t filled_ = 0;    // bytes in the buffer
  std::uint32_t bytes_read_ = 0;  // by the operation in progress
};

}  // namespace platform
