/*
 * Works out which part of an image is used and which screen rectangle it fills, comparing shapes
 * in square pixels before going back to screen rows.
 */
#include "tools/pic/geometry.h"

#include <algorithm>
#include <cmath>

#include "slideshow/picture_format.h"

namespace pic {

namespace {

// The screen in square pixels: 320 wide, 200 * 1.2 = 240 high.
constexpr double square_width = screen_width;
constexpr double square_height = screen_height * 1.2;

// The lower limit keeps very thin images from rounding to nothing.
int rounded(double v, int low, int high) { return std::clamp(static_cast<int>(std::lround(v)), low, high); }

}  // namespace

Placement place_on_screen(int width, int height, Scaling scaling) {
  const Rect whole_source{0, 0, width, height};
  const Rect whole_screen{0, 0, screen_width, screen_height};
  switch (scaling) {
    case Scaling::stretch:
      return {whole_source, whole_screen};
    case Scaling::fit: {
      // The smaller ratio fits both sides: 640 by 400 gives 0.5, so 320 by 167 rows, starting at
      // row 16.
      const double scale = std::min(square_width / width, square_height / height);
      const int w = rounded(width * scale, 1, screen_width);
      const int h = rounded(height * scale * screen_height / square_height, 1, screen_height);
      return {whole_source, {(screen_width - w) / 2, (screen_height - h) / 2, w, h}};
    }
    case Scaling::fill: {
      // The larger ratio leaves no gap: 640 by 400 gives 0.6, so 533 by 400 is cut out, starting
      // at column 53.
      const double scale = std::max(square_width / width, square_height / height);
      const int w = rounded(square_width / scale, 1, width);
      const int h = rounded(square_height / scale, 1, height);
      return {{(width - w) / 2, (height - h) / 2, w, h}, whole_screen};
    }
  }
  return {whole_source, whole_screen};
}

}  // namespace pic
