/*
 * Scales an image file, chooses its colours and matches each scaled pixel to an index in that
 * colour table. The picture is filled with the bar index first, then the image is laid over it. An
 * ImageError ends up as text in the result.
 */
#include "tools/pic/encode.h"

#include <algorithm>

#include "tools/pic/image.h"

namespace pic {

EncodeResult encode_picture(std::span<const std::uint8_t> image_file, const EncodeOptions& options) {
  EncodeResult result;
  const auto format = sniff_format(image_file);
  if (!format) {
    result.error = "not a " + formats_taken() + " image";
    return result;
  }
  try {
    Placement placement;
    const RgbImage scaled = read_scaled(image_file, *format, options.scaling, placement, result.warnings);
    const Rect& area = placement.screen;
    const bool bars = area.width < screen_width || area.height < screen_height;

    // With bars, one entry is kept for their black.
    std::vector<Rgb6> colours = choose_colours(scaled, bars ? table_entries - 1 : table_entries);
    const Rgb6 black{};
    int bar_index = 0;
    if (bars) {
      // Black already among the colours is reused. Otherwise it goes at the end, at index 255 if
      // all 255 others were taken, so the table stays within 256.
      auto found = std::find(colours.begin(), colours.end(), black);
      if (found == colours.end()) found = colours.insert(colours.end(), black);
      bar_index = static_cast<int>(found - colours.begin());
    }
    const std::vector<std::uint8_t> indexes = match_colours(scaled, colours, options.dither);

    PictureBytes& picture = result.picture;
    for (int i = 0; i < static_cast<int>(colours.size()); ++i) set_table_entry(picture, i, colours[i]);
    // Entries beyond the colours used stay black.
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x) set_pixel(picture, x, y, static_cast<std::uint8_t>(bar_index));
    // The indexes run in rows of area.width: for an area 240 wide at 40, 0, indexes[240] lands at
    // 40, 1.
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x)
        set_pixel(picture, area.x + x, area.y + y, indexes[std::size_t(y) * area.width + x]);
    result.ok = true;
  } catch (const ImageError& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace pic
