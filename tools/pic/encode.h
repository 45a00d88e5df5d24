// `pic encode`: an image file made into a picture file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/pic/geometry.h"
#include "slideshow/picture_format.h"

namespace pic {

struct EncodeOptions {
  Scaling scaling = Scaling::fit;
  bool dither = true;
};

struct EncodeResult {
  bool ok = false;
  std::string error;                  // why not, when not ok
  std::vector<std::string> warnings;  // what the decoder worked around
  PictureBytes picture{};
};

// Scales the image to the screen, then picks at most 256 colours the screen
// can show and matches every pixel against exactly those colours. Black bars
// (see Scaling::fit) are pure black and take no part in the choice.
EncodeResult encode_picture(std::span<const std::uint8_t> image_file, const EncodeOptions& options);

}  // namespace pic
