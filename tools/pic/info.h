// `pic info`: what a picture file holds, and whether it is well-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pic {

struct PictureFacts {
  std::size_t size = 0;
  int table_entries_held = 0;      // whole entries present (256 unless the file is short)
  int values_over_max = 0;         // table bytes of 64 or more
  int largest_value = 0;           // the largest table byte
  std::size_t pixels_held = 0;     // pixel bytes present (64,000 unless the file is short)
  int entries_used = 0;            // different pixel values
  int colours_shown = 0;           // different colours those values show
  bool well_formed() const;        // exactly 64,768 bytes, every table value below 64
};

// Works on a file of any length, from what it holds.
PictureFacts examine_picture(std::span<const std::uint8_t> file);

// The report `pic info` prints, one fact a line.
std::string describe_picture(const std::string& name, const PictureFacts& facts);

}  // namespace pic
