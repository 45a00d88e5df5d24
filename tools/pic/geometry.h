// Where a source image goes on the screen.
//
// The 320 by 200 screen is seen with the 4:3 shape of a monitor, so its
// pixels are 1.2 times taller than wide: a source with square pixels covers
// the screen as if the screen were 320 by 240 square pixels, and its height
// is then squeezed by 200/240.
#pragma once

namespace pic {

enum class Scaling {
  fit,      // the whole image, black bars where its shape differs from 4:3
  fill,     // the whole screen, the image's overhanging edges cut off
  stretch,  // the image spread over the screen as it is (made for it already)
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Placement {
  Rect source;  // the part of the source image used
  Rect screen;  // where that part lands on the 320 by 200 screen
};

// For a source of width by height square pixels (both at least 1).
Placement place_on_screen(int width, int height, Scaling scaling);

}  // namespace pic
