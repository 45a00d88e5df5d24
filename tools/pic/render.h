// `pic decode`: a picture file drawn as an RGB image to look at.
#pragma once

#include "tools/pic/image.h"
#include "slideshow/picture_format.h"

namespace pic {

// The two views `pic decode` offers.
struct PreviewSize {
  int width = 640, height = 400;
};
inline constexpr PreviewSize double_size{640, 400};  // every pixel as 2 by 2, sharp
inline constexpr PreviewSize screen_shape{320, 240};  // the 4:3 shape the screen is seen in

// The screen as the picture file makes it, `size.width` by `size.height`
// (each at least 1), each output pixel taking the picture pixel under its
// centre (nearest neighbour), each colour as the DAC shows its register
// values (their low six bits).
RgbImage render_picture(const PictureBytes& picture, PreviewSize size);

}  // namespace pic
