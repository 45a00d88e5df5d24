// The image library's side of pic: Magick++ for decoding, orienting,
// scaling and PNG writing, and its quantiser for choosing and matching
// colours.
#include "tools/pic/image.h"

#include <Magick++.h>
#if HOLV_PIC_HEIF
#include <libheif/heif.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace pic {

namespace {

void start_library() {
  static const bool started = [] {
    Magick::InitializeMagick(nullptr);
    return true;
  }();
  (void)started;
}

constexpr std::string_view magick_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "PNG";
    case ImageFormat::jpeg: return "JPEG";
    case ImageFormat::gif: return "GIF";
    case ImageFormat::bmp: return "BMP";
    case ImageFormat::webp: return "WEBP";
    case ImageFormat::tiff: return "TIFF";
    case ImageFormat::heic: return "HEIC";
    case ImageFormat::avif: return "AVIF";
  }
  return "";
}

constexpr std::string_view shown_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::webp: return "WebP";
    default: return magick_name(format);
  }
}

bool bytes_begin_with(std::span<const std::uint8_t> file, std::string_view prefix) {
  return file.size() >= prefix.size() && std::memcmp(file.data(), prefix.data(), prefix.size()) == 0;
}

// The library's message without the parts that mean nothing here: the
// program's name in front, and the file name (always empty, as every image
// is handed over in memory) and the library's source position behind.
std::string reason(const Magick::Exception& e) {
  std::string what = e.what();
  if (auto at = what.find(" @ "); at != std::string::npos) what.erase(at);
  if (auto quote = what.find(" `"); quote != std::string::npos) what.erase(quote);
  const std::string client = std::string(MagickCore::GetClientName()) + ": ";
  while (what.rfind(client, 0) == 0) what.erase(0, client.size());
  if (!what.empty() && what.back() == '.') what.pop_back();
  return what.empty() ? "the image library gave no reason" : what;
}

// "40" or "40.2": megapixels as the message gives them.
std::string megapixels(double pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", pixels / 1e6);
  std::string shown = text;
  if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) shown.resize(shown.size() - 2);
  return shown;
}

std::uint32_t big_endian(std::span<const std::uint8_t> f, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | f[at + i];
  return v;
}

std::uint32_t little_endian(std::span<const std::uint8_t> f, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | f[at + i];
  return v;
}

std::uint64_t endian(std::span<const std::uint8_t> f, std::size_t at, int bytes, bool little) {
  if (!little) return bytes <= 4 ? big_endian(f, at, bytes) : std::uint64_t(big_endian(f, at, 4)) << 32 | big_endian(f, at + 4, 4);
  return bytes <= 4 ? little_endian(f, at, bytes)
                    : std::uint64_t(little_endian(f, at + 4, 4)) << 32 | little_endian(f, at, 4);
}

// The value of `tag` in the first directory of a TIFF structure (a TIFF
// file, or the EXIF block of a photo), wherever the header says it lies:
// classic or big TIFF, either byte order; 0 when it is not there.
std::uint64_t tiff_tag(std::span<const std::uint8_t> f, std::uint16_t tag) {
  if (f.size() < 8 || (f[0] != 'I' && f[0] != 'M')) return 0;
  const bool little = f[0] == 'I';
  const bool big_tiff = endian(f, 2, 2, little) == 43;
  const std::size_t offset_size = big_tiff ? 8 : 4, count_size = big_tiff ? 8 : 2, entry_size = big_tiff ? 20 : 12;
  if (big_tiff && f.size() < 16) return 0;
  const std::uint64_t directory = endian(f, big_tiff ? 8 : 4, int(offset_size), little);
  if (directory > f.size() || f.size() - directory < count_size) return 0;
  const std::uint64_t entries = endian(f, std::size_t(directory), int(count_size), little);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = directory + count_size + i * entry_size;
    if (at > f.size() || f.size() - at < entry_size) break;
    if (endian(f, std::size_t(at), 2, little) != tag) continue;
    const std::size_t value = std::size_t(at + 4 + offset_size);
    switch (endian(f, std::size_t(at + 2), 2, little)) {
      case 3: return endian(f, value, 2, little);                 // SHORT
      case 4: return endian(f, value, 4, little);                 // LONG
      case 16: return big_tiff ? endian(f, value, 8, little) : 0;  // LONG8
      default: return 0;
    }
  }
  return 0;
}

constexpr std::uint16_t tiff_width = 256, tiff_height = 257, tiff_orientation = 274;

double tiff_pixels(std::span<const std::uint8_t> f) {
  return double(tiff_tag(f, tiff_width)) * double(tiff_tag(f, tiff_height));
}

// The camera tag of a WebP, from its EXIF chunk; 0 when it has none.
int webp_orientation(std::span<const std::uint8_t> f) {
  for (std::size_t at = 12; at + 8 <= f.size();) {
    const std::uint64_t size = little_endian(f, at + 4, 4);
    if (size > f.size() - at - 8) return 0;
    if (std::memcmp(f.data() + at, "EXIF", 4) == 0) {
      std::span<const std::uint8_t> exif = f.subspan(at + 8, std::size_t(size));
      if (bytes_begin_with(exif, std::string_view("Exif\0\0", 6))) exif = exif.subspan(6);
      return static_cast<int>(tiff_tag(exif, tiff_orientation));
    }
    at += 8 + std::size_t(size) + (size & 1);
  }
  return 0;
}

// A WebP's canvas (extended form) or its one frame (lossy or lossless).
double webp_pixels(std::span<const std::uint8_t> f) {
  if (f.size() < 30) return 0;
  const std::string_view chunk(reinterpret_cast<const char*>(f.data()) + 12, 4);
  if (chunk == "VP8X") return double(little_endian(f, 24, 3) + 1) * (little_endian(f, 27, 3) + 1);
  if (chunk == "VP8L" && f[20] == 0x2F) {
    const std::uint32_t bits = little_endian(f, 21, 4);
    return double((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8 ") return double(little_endian(f, 26, 2) & 0x3FFF) * (little_endian(f, 28, 2) & 0x3FFF);
  return 0;
}

// A HEIC's or AVIF's primary image as its `ispe` property states it, read
// by the HEIF library from the container alone, without decoding.
double heif_pixels(std::span<const std::uint8_t> f) {
#if HOLV_PIC_HEIF
  heif_context* context = heif_context_alloc();
  double pixels = 0;
  if (context && heif_context_read_from_memory_without_copy(context, f.data(), f.size(), nullptr).code == heif_error_Ok) {
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
      pixels = double(heif_image_handle_get_ispe_width(handle)) * heif_image_handle_get_ispe_height(handle);
      heif_image_handle_release(handle);
    }
  }
  heif_context_free(context);
  return pixels;
#else
  (void)f;
  return 0;
#endif
}

// Width times height as the file's header states them, 0 when it does not
// say (too short, or no frame header in a JPEG).
double stated_pixels(std::span<const std::uint8_t> f, ImageFormat format) {
  switch (format) {
    case ImageFormat::webp: return webp_pixels(f);
    case ImageFormat::tiff: return tiff_pixels(f);
    case ImageFormat::heic:
    case ImageFormat::avif: return heif_pixels(f);
    case ImageFormat::png:  // IHDR first: width and height at 16 and 20
      return f.size() >= 24 ? double(big_endian(f, 16, 4)) * big_endian(f, 20, 4) : 0;
    case ImageFormat::gif: {  // the logical screen, and the first frame's own (it may be larger)
      if (f.size() < 13) return 0;
      double largest = double(little_endian(f, 6, 2)) * little_endian(f, 8, 2);
      std::size_t at = 13 + ((f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0);
      while (at < f.size() && f[at] == 0x21) {  // extensions: a label, then sub-blocks to an empty one
        at += 2;
        while (at < f.size() && f[at] != 0) at += 1 + f[at];
        ++at;
      }
      if (at + 9 <= f.size() && f[at] == 0x2C)
        largest = std::max(largest, double(little_endian(f, at + 5, 2)) * little_endian(f, at + 7, 2));
      return largest;
    }
    case ImageFormat::bmp: {  // a negative height is a top-down image
      if (f.size() < 26) return 0;
      auto height = static_cast<std::int32_t>(little_endian(f, 22, 4));
      return double(static_cast<std::int32_t>(little_endian(f, 18, 4))) * (height < 0 ? -double(height) : height);
    }
    case ImageFormat::jpeg:  // the first start-of-frame marker, past the segments before it
      for (std::size_t at = 2; at + 9 <= f.size();) {
        if (f[at] != 0xFF) return 0;
        std::uint8_t marker = f[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
          return double(big_endian(f, at + 5, 2)) * big_endian(f, at + 7, 2);
        at += 2 + big_endian(f, at + 2, 2);
      }
      return 0;
  }
  return 0;
}

// A few hundred bytes can describe an image of billions of pixels, which
// the decoder would try to hold (8 bytes a pixel): the size the header
// states is judged before any decoding.
void refuse_too_large(std::span<const std::uint8_t> file, ImageFormat format) {
  const double pixels = stated_pixels(file, format);
  if (pixels > double(largest_image_pixels))
    throw ImageError("too large: " + megapixels(pixels) + " megapixels, at most " +
                     megapixels(double(largest_image_pixels)));
}

// Turns the decoded image upright. The HEIF library has applied the
// container's rotation and mirroring already, and a camera tag beside them
// says the same turn again: it is never applied on top. Elsewhere the
// camera tag counts, also where the decoder read it but left the image's
// orientation unset (WebP's EXIF chunk, say).
void upright(Magick::Image& image, ImageFormat format, std::span<const std::uint8_t> file) {
  if (format == ImageFormat::heic || format == ImageFormat::avif) {
    image.orientation(Magick::TopLeftOrientation);
    return;
  }
  if (image.orientation() == Magick::UndefinedOrientation) {
    int tag = format == ImageFormat::webp ? webp_orientation(file) : 0;
    if (const std::string text = image.attribute("exif:Orientation"); tag == 0 && text.size() == 1) tag = text[0] - '0';
    if (tag >= 1 && tag <= 8) image.orientation(Magick::OrientationType(tag));
  }
  image.autoOrient();
}

// With `for_screen`, a big JPEG may be decoded at a fraction of its size.
void decode(Magick::Image& image, std::span<const std::uint8_t> file, ImageFormat format,
            std::vector<std::string>& warnings, bool for_screen) {
  start_library();
  const Magick::Blob blob(file.data(), file.size());
  refuse_too_large(file, format);
  image.magick(std::string(magick_name(format)));
  image.subImage(0);  // the first frame of an animation is enough
  image.subRange(1);
  // The screen needs far less than this, even after a crop.
  if (for_screen) image.defineValue("jpeg", "size", "1280x1280");
  std::string warning;
  try {
    image.read(blob);
  } catch (const Magick::Warning& w) {
    // The decoder may have made something of a damaged file (a cut-off
    // JPEG, say).
    warning = reason(w);
  }
  if (image.columns() == 0 || image.rows() == 0)
    throw ImageError("damaged or cut short, no image could be read" + (warning.empty() ? "" : " (" + warning + ")"));
  if (!warning.empty()) warnings.push_back(warning);
  image.quiet(true);  // later steps' warnings are of no interest
  upright(image, format, file);
  if (image.colorSpace() != Magick::sRGBColorspace) image.colorSpace(Magick::sRGBColorspace);
  if (image.matte()) {
    image.backgroundColor(Magick::Color("black"));
    image.alphaChannel(MagickCore::RemoveAlphaChannel);
  }
}

RgbImage pixels_of(const Magick::Image& image) {
  RgbImage out(static_cast<int>(image.columns()), static_cast<int>(image.rows()));
  // write() is not const in the library, though it only reads.
  Magick::Image(image).write(0, 0, image.columns(), image.rows(), "RGB", Magick::CharPixel, out.rgb.data());
  return out;
}

Magick::Image image_of(const RgbImage& pixels) {
  start_library();
  return Magick::Image(pixels.width, pixels.height, "RGB", Magick::CharPixel, pixels.rgb.data());
}

// Raises whatever the library left in the image after a direct call.
void check(MagickCore::Image* image, MagickCore::MagickBooleanType ok, const char* what) {
  if (image->exception.severity >= MagickCore::ErrorException || ok == MagickCore::MagickFalse) {
    std::string message = what;
    if (image->exception.reason) message += std::string(": ") + image->exception.reason;
    throw ImageError(message);
  }
}

std::uint32_t key(Rgb8 c) { return (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue; }

}  // namespace

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> file) {
  if (bytes_begin_with(file, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (bytes_begin_with(file, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (bytes_begin_with(file, "GIF87a") || bytes_begin_with(file, "GIF89a")) return ImageFormat::gif;
  if (bytes_begin_with(file, "BM")) return ImageFormat::bmp;
  if (file.size() >= 12 && bytes_begin_with(file, "RIFF") && std::memcmp(file.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::webp;
  if (bytes_begin_with(file, std::string_view("II*\0", 4)) || bytes_begin_with(file, std::string_view("MM\0*", 4)) ||
      bytes_begin_with(file, std::string_view("II+\0", 4)) || bytes_begin_with(file, std::string_view("MM\0+", 4)))
    return ImageFormat::tiff;
  if (heif_formats && file.size() >= 16 && std::memcmp(file.data() + 4, "ftyp", 4) == 0) {
    // The brands of the file type box: the major one, then the compatible
    // ones; a general one (mif1) leaves the choice to them.
    const std::size_t end = std::min<std::size_t>(file.size(), big_endian(file, 0, 4));
    std::optional<ImageFormat> found;
    for (std::size_t at = 8; at + 4 <= end && !found; at += at == 8 ? 8 : 4) {
      const std::string_view brand(reinterpret_cast<const char*>(file.data()) + at, 4);
      if (brand == "avif" || brand == "avis") found = ImageFormat::avif;
      else if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
               brand == "hevx")
        found = ImageFormat::heic;
    }
    return found;
  }
  return std::nullopt;
}

#if HOLV_PIC_HEIF
const bool heif_formats = true;
#else
const bool heif_formats = false;
#endif

std::string formats_taken() {
  return heif_formats ? "PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF" : "PNG, JPEG, GIF, BMP, WebP or TIFF";
}

std::string_view format_name(ImageFormat format) { return shown_name(format); }

RgbImage read_scaled(std::span<const std::uint8_t> file, ImageFormat format, Scaling scaling,
                     Placement& placement, std::vector<std::string>& warnings) {
  try {
    Magick::Image image;
    decode(image, file, format, warnings, true);
    placement = place_on_screen(static_cast<int>(image.columns()), static_cast<int>(image.rows()), scaling);
    const Rect& src = placement.source;
    if (src.width != int(image.columns()) || src.height != int(image.rows())) {
      image.crop(Magick::Geometry(src.width, src.height, src.x, src.y));
      image.repage();
    }
    Magick::Geometry size(placement.screen.width, placement.screen.height);
    size.aspect(true);  // exactly this size: the shape was settled above
    image.resize(size);
    return pixels_of(image);
  } catch (const Magick::Exception& e) {
    throw ImageError(reason(e));
  }
}

namespace {

// The library's choice of `count` colours, each moved to the nearest colour
// the screen can show, without repeats.
std::vector<Rgb6> library_colours(const RgbImage& pixels, std::size_t count) {
  Magick::Image image = image_of(pixels);
  MagickCore::QuantizeInfo info;
  MagickCore::GetQuantizeInfo(&info);
  info.number_colors = count;
  info.dither = MagickCore::MagickFalse;
  info.dither_method = MagickCore::NoDitherMethod;
  MagickCore::Image* raw = image.image();
  check(raw, MagickCore::QuantizeImage(&info, raw), "cannot choose the colours");
  std::vector<Rgb6> colours;
  for (std::size_t i = 0; i < raw->colors; ++i) {
    const MagickCore::PixelPacket& c = raw->colormap[i];
    const Rgb6 dac{to_dac(MagickCore::ScaleQuantumToChar(c.red)), to_dac(MagickCore::ScaleQuantumToChar(c.green)),
                   to_dac(MagickCore::ScaleQuantumToChar(c.blue))};
    if (std::find(colours.begin(), colours.end(), dac) == colours.end()) colours.push_back(dac);
  }
  return colours;
}

}  // namespace

std::vector<Rgb6> choose_colours(const RgbImage& pixels, int max_colours) {
  const auto wanted = static_cast<std::size_t>(max_colours);
  // An image with few colours keeps them all.
  std::vector<Rgb6> exact;
  for (std::size_t i = 0; i < pixels.rgb.size() && exact.size() <= wanted; i += 3) {
    const Rgb6 dac{to_dac(pixels.rgb[i]), to_dac(pixels.rgb[i + 1]), to_dac(pixels.rgb[i + 2])};
    if (std::find(exact.begin(), exact.end(), dac) == exact.end()) exact.push_back(dac);
  }
  if (exact.size() <= wanted) return exact;
  try {
    // The library picks colours closer together than the screen can tell
    // apart, and moving them to the screen's colours merges some. So ask
    // for more: the most that still come to no more than wanted after the
    // merge (the count grows with what is asked, give or take).
    std::vector<Rgb6> best = library_colours(pixels, wanted);
    std::size_t low = wanted + 1, high = wanted * 8;
    while (low <= high && best.size() < wanted) {
      const std::size_t ask = (low + high) / 2;
      std::vector<Rgb6> got = library_colours(pixels, ask);
      if (got.size() <= wanted) {
        if (got.size() > best.size()) best = std::move(got);
        low = ask + 1;
      } else {
        high = ask - 1;
      }
    }
    return best;
  } catch (const Magick::Exception& e) {
    throw ImageError(reason(e));
  }
}

std::vector<std::uint8_t> match_colours(const RgbImage& pixels, std::span<const Rgb6> colours, bool dither) {
  if (colours.empty() || colours.size() > table_entries) throw ImageError("a colour table needs 1 to 256 colours");
  try {
    RgbImage table(static_cast<int>(colours.size()), 1);
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const Rgb8 shown = dac_to_8bit(colours[i]);
      table.set(static_cast<int>(i), 0, shown);
      index_of.try_emplace(key(shown), static_cast<std::uint8_t>(i));
    }
    Magick::Image image = image_of(pixels);
    const Magick::Image table_image = image_of(table);
    MagickCore::QuantizeInfo info;
    MagickCore::GetQuantizeInfo(&info);
    info.dither = dither ? MagickCore::MagickTrue : MagickCore::MagickFalse;
    info.dither_method = dither ? MagickCore::FloydSteinbergDitherMethod : MagickCore::NoDitherMethod;
    MagickCore::Image* raw = image.image();
    check(raw, MagickCore::RemapImage(&info, raw, table_image.constImage()), "cannot match the colours");

    const RgbImage matched = pixels_of(image);
    std::vector<std::uint8_t> indexes(std::size_t(matched.width) * matched.height);
    for (int y = 0; y < matched.height; ++y) {
      for (int x = 0; x < matched.width; ++x) {
        const auto found = index_of.find(key(matched.at(x, y)));
        if (found == index_of.end()) throw ImageError("the colour matching gave a colour outside the table");
        indexes[std::size_t(y) * matched.width + x] = found->second;
      }
    }
    return indexes;
  } catch (const Magick::Exception& e) {
    throw ImageError(reason(e));
  }
}

std::vector<std::uint8_t> image_file(const RgbImage& pixels, ImageFormat format) {
  try {
    Magick::Image image = image_of(pixels);
    image.magick(std::string(magick_name(format)));
    image.depth(8);
    if (format == ImageFormat::png) image.defineValue("png", "exclude-chunks", "date,time");
    if (format == ImageFormat::jpeg) image.quality(92);
    Magick::Blob blob;
    image.write(&blob);
    const auto* bytes = static_cast<const std::uint8_t*>(blob.data());
    return {bytes, bytes + blob.length()};
  } catch (const Magick::Exception& e) {
    throw ImageError(reason(e));
  }
}

std::vector<std::uint8_t> png_file(const RgbImage& pixels) { return image_file(pixels, ImageFormat::png); }

RgbImage read_image(std::span<const std::uint8_t> file) {
  const auto format = sniff_format(file);
  if (!format) throw ImageError("not a " + formats_taken() + " image");
  try {
    Magick::Image image;
    std::vector<std::string> warnings;
    decode(image, file, *format, warnings, false);
    return pixels_of(image);
  } catch (const Magick::Exception& e) {
    throw ImageError(reason(e));
  }
}

}  // namespace pic
