// Images outside the picture file, and the image library that reads, scales,
// quantises and writes them. Only image.cc knows that library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pic/geometry.h"
#include "slideshow/picture_format.h"

namespace pic {

// What the image library reported when it could not do its work.
// The largest image decoded, in pixels: the library holds 8 bytes a pixel,
// so 40 megapixels take some 320 MB. Larger ones are refused with "too
// large: N megapixels, at most 40", told apart from a damaged file.
inline constexpr std::int64_t largest_image_pixels = 40'000'000;

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 8 bits a channel, rows top first, three bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(std::size_t(w) * h * 3) {}
  Rgb8 at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  void set(int x, int y, Rgb8 c) {
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    rgb[i] = c.red;
    rgb[i + 1] = c.green;
    rgb[i + 2] = c.blue;
  }
};

// The kinds of file `pic encode` takes. HEIC and AVIF only where the build
// has the HEIF library (heif_formats).
enum class ImageFormat { png, jpeg, gif, bmp, webp, tiff, heic, avif };

extern const bool heif_formats;

// "PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF": the formats this build
// takes, for messages and help.
std::string formats_taken();

// The kind of file, told by its first bytes; none when it is none of them.
std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> file);
std::string_view format_name(ImageFormat format);

// Decodes `file` with the decoder for `format` alone (a file is never handed
// to a decoder its first bytes did not choose), turned upright as its camera
// tag says (for HEIC and AVIF: as the container's rotation and mirroring
// say, never the camera tag on top of them), transparency laid on black,
// the first frame of an animation or the first page of a TIFF.
// Then takes `placement.source` out of it and scales that to the size of
// `placement.screen` (`placement_for` chooses the placement from the
// decoded size). Problems the decoder could work around go to `warnings`.
RgbImage read_scaled(std::span<const std::uint8_t> file, ImageFormat format, Scaling scaling,
                     Placement& placement, std::vector<std::string>& warnings);

// At most `max_colours` colours that represent `image` well, as register
// values: they are chosen by the library, then each is moved to the nearest
// colour the screen can show, and colours that then coincide are merged.
std::vector<Rgb6> choose_colours(const RgbImage& image, int max_colours);

// The index into `colours` for every pixel of `image`, row by row, each
// pixel matched against the colours as the screen shows them; with
// `dither`, errors are spread to the neighbouring pixels (Floyd-Steinberg).
std::vector<std::uint8_t> match_colours(const RgbImage& image, std::span<const Rgb6> colours, bool dither);

// A PNG file of `image`, without time stamps, so the same image always gives
// the same bytes.
std::vector<std::uint8_t> png_file(const RgbImage& image);

// A file of `image` in any of the formats (a GIF reduced to 256 colours by
// the library, a JPEG at quality 92): for tests and the demo's sources.
std::vector<std::uint8_t> image_file(const RgbImage& image, ImageFormat format);

// Any image file the library can read, as 8-bit RGB (for tests and tools
// that look at what was written).
RgbImage read_image(std::span<const std::uint8_t> file);

}  // namespace pic
