/*
 * Converts the colour table to 8 bits once, then fills the output row by row through it.
 */
#include "tools/pic/render.h"

namespace pic {

RgbImage render_picture(const PictureBytes& picture, PreviewSize size) {
  std::array<Rgb8, table_entries> shown;
  for (int i = 0; i < table_entries; ++i) shown[i] = dac_to_8bit(table_entry(picture, i));
  RgbImage out(size.width, size.height);
  for (int y = 0; y < size.height; ++y) {
    // The centre, y + 0.5, is doubled to stay in integers; since 2y + 1 < 2 * size.height, sy
    // stays below screen_height.
    const int sy = static_cast<int>((2LL * y + 1) * screen_height / (2LL * size.height));
    for (int x = 0; x < size.width; ++x) {
      const int sx = static_cast<int>((2LL * x + 1) * screen_width / (2LL * size.width));
      out.set(x, y, shown[pixel(picture, sx, sy)]);
    }
  }
  return out;
}

}  // namespace pic
