/*
 * Measures a picture file of whatever length and turns the measurements into a text report.
 * examine_picture passes once over the colour table and once over the pixels and fills a
 * PictureFacts; describe_picture formats these numbers without seeing the bytes, and well_formed
 * supplies the verdict on its last line. A short, long or empty file is not an error here: it
 * yields smaller counts or a differing size.
 */
#include "tools/pic/info.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/text/shown_text.h"
#include "slideshow/picture_format.h"

namespace pic {

bool PictureFacts::well_formed() const { return size == picture_size && values_over_max == 0; }

PictureFacts examine_picture(std::span<const std::uint8_t> file) {
  PictureFacts facts;
  facts.size = file.size();
  // first() may not ask for more than the span holds, hence the min. A file of 100 bytes gives a
  // table of 100 bytes and 33 whole entries; the odd last byte still counts towards the value
  // checks.
  const auto table = file.first(std::min(file.size(), table_size));
  facts.table_entries_held = static_cast<int>(table.size() / 3);
  for (std::uint8_t v : table) {
    if (v > dac_max) ++facts.values_over_max;
    facts.largest_value = std::max<int>(facts.largest_value, v);
  }
  // The comparison guards an unsigned subtraction that would wrap on a file shorter than the
  // table. A file of 1000 bytes holds 1000 - 768 = 232 pixels.
  const auto pixels = file.size() > pixels_offset ? file.subspan(pixels_offset, std::min(file.size() - pixels_offset, pixels_size))
                                                  : std::span<const std::uint8_t>{};
  facts.pixels_held = pixels.size();
  std::array<bool, table_entries> used{};
  for (std::uint8_t v : pixels) used[v] = true;
  std::set<unsigned> shown;
  for (int i = 0; i < table_entries; ++i) {
    if (!used[i]) continue;
    ++facts.entries_used;
    if (i < facts.table_entries_held) {
      // Only the low six bits reach the screen.
      const std::size_t at = table_offset + std::size_t(i) * 3;
      // The three six-bit channels are packed into one 18-bit key, so the set counts different
      // colours. A stored 70 counts as 70 & 63 = 6.
      shown.insert((unsigned(table[at] & dac_max) << 12) | (unsigned(table[at + 1] & dac_max) << 6) |
                   unsigned(table[at + 2] & dac_max));
    }
  }
  facts.colours_shown = static_cast<int>(shown.size());
  return facts;
}

std::string describe_picture(const std::string& name, const PictureFacts& f) {
  const std::string full = std::to_string(picture_size);
  std::string out = "file: " + platform::shown_text(name) + "\n";
  out += "size: " + std::to_string(f.size) + " bytes";
  if (f.size == picture_size) {
    out += "\n";
  } else if (f.size < picture_size) {
    out += ", " + std::to_string(picture_size - f.size) + " short of " + full +
           " (the slideshow shows the missing part as the previous picture left it)\n";
  } else {
    out += ", " + std::to_string(f.size - picture_size) + " more than " + full +
           " (the slideshow shows the first " + full + " only)\n";
  }
  out += "table entries held: " + std::to_string(f.table_entries_held) + " of 256\n";
  if (f.values_over_max == 0) {
    out += "table values: all below 64";
  } else {
    out += "table values: " + std::to_string(f.values_over_max) + " of 64 or more, up to " +
           std::to_string(f.largest_value) + " (the screen uses their low six bits)";
  }
  out += "\n";
  out += "pixels held: " + std::to_string(f.pixels_held) + " of " + std::to_string(pixels_size) + "\n";
  out += "table entries used: " + std::to_string(f.entries_used) + "\n";
  out += "colours on screen: " + std::to_string(f.colours_shown) + "\n";
  out += std::string("picture file: ") + (f.well_formed() ? "well-formed" : "not well-formed") + "\n";
  return out;
}

}  // namespace pic
