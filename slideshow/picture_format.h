// The picture file that the slideshow shows and `pic` makes: the image of
// one 320 by 200, 256-colour screen (mode 13h) with its colours, 64,768
// bytes and no header.
//
//   offset    size  content
//        0     768  colour table: 256 entries of red, green, blue, one byte
//                   each, 0 to 63 as the VGA's DAC takes them (it uses the
//                   low six bits); entry i is the colour of pixel value i
//      768  64,000  pixels: 200 rows of 320 bytes, top row first, each row
//                   left to right; each byte an index into the colour table
//
// Every byte is a value of its own, so the layout needs no byte order; it is
// read and written only through the accessors below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pic {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int table_entries = 256;

inline constexpr std::size_t table_offset = 0;
inline constexpr std::size_t table_size = table_entries * 3;  // 768
inline constexpr std::size_t pixels_offset = table_offset + table_size;
inline constexpr std::size_t pixels_size = std::size_t{screen_width} * screen_height;  // 64,000
inline constexpr std::size_t picture_size = pixels_offset + pixels_size;              // 64,768

// The largest value a colour register holds.
inline constexpr std::uint8_t dac_max = 63;

using PictureBytes = std::array<std::uint8_t, picture_size>;

// One colour-table entry as stored: 6-bit values (0 to 63 in a well-formed file).
struct Rgb6 {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

// One colour as a PNG holds it, 8 bits a channel.
struct Rgb8 {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

constexpr std::size_t table_entry_offset(int index) { return table_offset + std::size_t(index) * 3; }
constexpr std::size_t pixel_offset(int x, int y) { return pixels_offset + std::size_t(y) * screen_width + x; }

inline Rgb6 table_entry(std::span<const std::uint8_t, picture_size> picture, int index) {
  const std::size_t at = table_entry_offset(index);
  return {picture[at], picture[at + 1], picture[at + 2]};
}

inline void set_table_entry(std::span<std::uint8_t, picture_size> picture, int index, Rgb6 colour) {
  const std::size_t at = table_entry_offset(index);
  picture[at] = colour.red;
  picture[at + 1] = colour.green;
  picture[at + 2] = colour.blue;
}

inline std::uint8_t pixel(std::span<const std::uint8_t, picture_size> picture, int x, int y) {
  return picture[pixel_offset(x, y)];
}

inline void set_pixel(std::span<std::uint8_t, picture_size> picture, int x, int y, std::uint8_t index) {
  picture[pixel_offset(x, y)] = index;
}

// What the screen shows for a register value: the DAC keeps the low six bits,
// and a 6-bit value widens to 8 bits with its top bits repeated below, so 0
// stays black and 63 becomes full 255.
constexpr std::uint8_t dac_to_8bit(std::uint8_t value) {
  const unsigned v = value & dac_max;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

constexpr Rgb8 dac_to_8bit(Rgb6 c) { return {dac_to_8bit(c.red), dac_to_8bit(c.green), dac_to_8bit(c.blue)}; }

// The register value whose colour on screen is nearest to an 8-bit intensity.
constexpr std::uint8_t to_dac(std::uint8_t value) {
  const int v = value;
  const int guess = (v * dac_max + 127) / 255;
  int best = guess;
  for (int c = guess - 1; c <= guess + 1; ++c) {
    if (c < 0 || c > dac_max) continue;
    const int miss = dac_to_8bit(std::uint8_t(c)) - v;
    const int best_miss = dac_to_8bit(std::uint8_t(best)) - v;
    if (miss * miss < best_miss * best_miss) best = c;
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace pic
