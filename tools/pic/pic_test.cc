/*
 * Tests the picture tool mostly from outside: pic_run starts the built program, and the tests
 * judge its exit status, its output and the files left in a scratch folder. Inputs are drawn by
 * photograph, uniform and known_picture or put together from header bytes, and results are read
 * back through load_picture, shown and read_image. Colour conversion, placement and file access
 * are also called directly. In a build without the HEIF library, HEIC and AVIF cases are skipped
 * or expect the refusal of an unknown format.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "slideshow/picture_format.h"
#include "testing/files.h"
#include "testing/process.h"
#include "tools/pic/file_io.h"
#include "tools/pic/geometry.h"
#include "tools/pic/image.h"
#include "tools/pic/info.h"
#include "tools/pic/render.h"

namespace {

using namespace pic;
using testing_support::bin;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

// Copies by range, not up to a terminator, so zero bytes in a picture or PNG survive and the
// result can be written or compared whole.
std::string bytes_text(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// A view, not a copy: the string must outlive its use. Passing the result of read_file directly is
// fine, because a temporary lives until the end of the full expression, so through the call that
// reads it.
std::span<const std::uint8_t> text_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The program's path goes in front as argv[0]. Tests that need standard input, a working folder or
// an environment call run_program themselves.
ChildResult pic_run(const std::vector<std::string>& args) {
  std::vector<std::string> argv{bin("pic")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

using testing_support::names_in;

// Something like a photograph: a sky that shades from deep to pale blue with
// a soft sun, green ground shading towards the viewer, a red square and a
// yellow disc with smooth edges.
RgbImage photograph(int width, int height) {
  RgbImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Positions are fractions of the width and height, so the scene is the same at each size and
      // a test can work out where the square or the sky lies after scaling.
      const double u = double(x) / width, v = double(y) / height;
      double r, g, b;
      if (v < 0.55) {
        // t runs from 0 at the top to 1 at the horizon, so blue, for example, climbs from 170 to
        // 240.
        const double t = v / 0.55;
        r = 30 + 150 * t, g = 70 + 140 * t, b = 170 + 70 * t;
        const double sun = std::exp(-40 * ((u - 0.75) * (u - 0.75) + (v - 0.2) * (v - 0.2)));
        // Each channel moves the fraction `sun`, between 0 and 1, of the way to the sun's colour.
        // Such a blend stays between its two ends, so it cannot leave 0 to 255.
        r += (255 - r) * sun, g += (250 - g) * sun, b += (220 - b) * sun;
      } else {
        const double t = (v - 0.55) / 0.45;
        r = 40 + 30 * t, g = 90 + 80 * t, b = 30 + 20 * t;
      }
      if (u > 0.1 && u < 0.3 && v > 0.6 && v < 0.85) r = 200, g = 30, b = 40;
      // The distance is taken in pixels, not in fractions, so the disc stays round when the image
      // is not square. It is expressed in radii: 1 lies on the rim.
      const double d = std::hypot((u - 0.55) * width, (v - 0.72) * height) / (0.12 * height);
      // The factor 4 confines the soft edge to the outer quarter of the radius. At d = 0.9 the
      // blend is 0.1 * 4 = 0.4; from d = 0.75 inwards it reaches 1 and the colour is full.
      const double disc = std::clamp(1.0 - d, 0.0, 1.0) * 4;
      if (disc > 0) {
        const double k = std::min(disc, 1.0);
        r += (240 - r) * k, g += (210 - g) * k, b += (40 - b) * k;
      }
      // The casts rely on the blends above having kept the values within a byte; lround rounds to
      // the nearest instead of cutting off the fraction.
      image.set(x, y, {std::uint8_t(std::lround(r)), std::uint8_t(std::lround(g)), std::uint8_t(std::lround(b))});
    }
  }
  return image;
}

RgbImage uniform(int width, int height, Rgb8 colour) {
  RgbImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.set(x, y, colour);
  return image;
}

PictureBytes load_picture(const std::string& path) {
  const std::string bytes = read_file(path);
  // Set to zero first, so that a file that is too short leaves defined bytes behind. The size
  // check only records a failure and goes on, and the bounded copy after it keeps a wrong size
  // from overrunning either side.
  PictureBytes picture{};
  EXPECT_EQ(bytes.size(), picture_size) << path;
  std::copy_n(bytes.begin(), std::min(bytes.size(), picture_size), picture.begin());
  return picture;
}

// Follows the path the screen takes: the pixel's value selects a table entry, and its six-bit
// channels are widened to 8 bits. Comparing these colours, not raw pixel values, leaves the
// encoder free to order its table as it likes.
Rgb8 shown(const PictureBytes& picture, int x, int y) { return dac_to_8bit(table_entry(picture, pixel(picture, x, y))); }

// The channels are promoted to int before the subtraction, so the difference may be negative and
// abs gets it right. The worst channel decides: (200, 30, 40) against (190, 33, 40) gives 10.
int max_channel_difference(Rgb8 a, Rgb8 b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// ---- the format's colour values ----

TEST(PictureFormat, RegisterValuesAreTheNearestTheScreenShows) {
  // The ends of the range must meet: full intensity is 255, which a plain shift by two bits would
  // miss with 63 * 4 = 252.
  EXPECT_EQ(dac_to_8bit(0), 0);
  EXPECT_EQ(dac_to_8bit(63), 255);
  EXPECT_EQ(dac_to_8bit(64 + 5), dac_to_8bit(5)) << "the DAC keeps the low six bits";
  // All 64 register values are tried for each 8-bit value, as a slow but plain reference for
  // to_dac.
  for (int v = 0; v < 256; ++v) {
    int best = 0;
    for (int c = 1; c <= dac_max; ++c)
      if (std::abs(dac_to_8bit(std::uint8_t(c)) - v) < std::abs(dac_to_8bit(std::uint8_t(best)) - v)) best = c;
    // Distances are compared, not the register values, so that when two registers are equally near
    // to_dac may choose either.
    EXPECT_EQ(std::abs(dac_to_8bit(to_dac(std::uint8_t(v))) - v), std::abs(dac_to_8bit(std::uint8_t(best)) - v))
        << "8-bit value " << v;
    // Needed on top of the distance check: dac_to_8bit drops the high bits, so a result of 64 + 5
    // would look as good there as 5.
    EXPECT_LE(to_dac(std::uint8_t(v)), dac_max);
  }
}

// ---- where a source lands on the screen ----

struct PlacementCase {
  // The cases fill these fields by position, so their order matters. `source` is in image pixels,
  // `screen` in pixels of the 320 by 200 screen.
  int width, height;
  Scaling scaling;
  Rect source, screen;
};

TEST(Geometry, KeepsTheShapeAsTheScreenIsSeen) {
  // The 200 rows are seen as high as 240 square pixels, so one row counts 1.2. A 320 by 200 image
  // fitted to the full width needs 200 / 1.2 = 166.7, so 167 rows, and starts at row 16. Filling
  // from 1500 by 2000 keeps 1500 * 3 / 4 = 1125 rows, and half of the 875 cut off, rounded down,
  // gives the offset 437.
  const PlacementCase cases[] = {
      // 4:3 fills the 320 by 200 screen exactly, either way.
      {640, 480, Scaling::fit, {0, 0, 640, 480}, {0, 0, 320, 200}},
      {640, 480, Scaling::fill, {0, 0, 640, 480}, {0, 0, 320, 200}},
      // 16:9 is three quarters of the screen's height: 150 rows, bars of 25.
      {1920, 1080, Scaling::fit, {0, 0, 1920, 1080}, {0, 25, 320, 150}},
      {1920, 1080, Scaling::fill, {240, 0, 1440, 1080}, {0, 0, 320, 200}},
      // 3:4 portrait: 240 square pixels high is 180 wide, bars of 70.
      {1500, 2000, Scaling::fit, {0, 0, 1500, 2000}, {70, 0, 180, 200}},
      {1500, 2000, Scaling::fill, {0, 437, 1500, 1125}, {0, 0, 320, 200}},
      // A square-pixel 320 by 200 image is wider than 4:3 on this screen.
      {320, 200, Scaling::fit, {0, 0, 320, 200}, {0, 16, 320, 167}},
      {320, 200, Scaling::stretch, {0, 0, 320, 200}, {0, 0, 320, 200}},
      {1920, 1080, Scaling::stretch, {0, 0, 1920, 1080}, {0, 0, 320, 200}},
      // Extremes keep at least one pixel.
      {1, 1, Scaling::fit, {0, 0, 1, 1}, {40, 0, 240, 200}},
      {10000, 1, Scaling::fit, {0, 0, 10000, 1}, {0, 99, 320, 1}},
      {1, 10000, Scaling::fill, {0, 4999, 1, 1}, {0, 0, 320, 200}},
  };
  for (const PlacementCase& c : cases) {
    const Placement p = place_on_screen(c.width, c.height, c.scaling);
    // A rectangle is turned into text such as "0,25 320x150", so one comparison covers all four
    // numbers and a failure prints them readably.
    const auto show = [](Rect r) {
      return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
             std::to_string(r.height);
    };
    EXPECT_EQ(show(p.source), show(c.source)) << c.width << "x" << c.height << " mode " << int(c.scaling);
    EXPECT_EQ(show(p.screen), show(c.screen)) << c.width << "x" << c.height << " mode " << int(c.scaling);
  }
}

// ---- encode, end to end ----

class Encode : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the tests in this group do not share
  // a folder and may reuse names such as out.pic.
  ScratchDir dir;
  // Returns the full path, ready for the command line. The default is PNG, which is lossless, so
  // the program receives exactly the pixels that were drawn.
  std::string source(const std::string& name, const RgbImage& image, ImageFormat format = ImageFormat::png) {
    const std::string path = dir.file(name);
    write_file(path, bytes_text(image_file(image, format)));
    return path;
  }
};

TEST_F(Encode, RoundTripKeepsThePhotograph) {
  const RgbImage photo = photograph(640, 480);
  const std::string in = source("photo.png", photo);
  for (const char* dither : {"--dither", "--no-dither"}) {
    SCOPED_TRACE(dither);
    // The option becomes part of the name, as in 'photo--dither.pic', so the second round cannot
    // pass on a file left by the first.
    const std::string out = dir.file(std::string("photo") + dither + ".pic");
    const ChildResult r = pic_run({"encode", dither, in, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string bytes = read_file(out);
    ASSERT_EQ(bytes.size(), 64768u);
    // The cast matters: where char is signed, a byte of 200 would be negative and slip past the
    // comparison. ASSERT stops at the first bad byte instead of printing hundreds.
    for (std::size_t i = 0; i < table_size; ++i) ASSERT_LT(std::uint8_t(bytes[i]), 64) << "table byte " << i;

    // decode gives 2 by 2 blocks of the picture's colours.
    const std::string png = dir.file("photo.png.out");
    // The picture goes through a second run of the program, so the two commands are checked
    // against each other and against the format's own functions.
    const ChildResult d = pic_run({"decode", out, png});
    ASSERT_EQ(d.exit_code, 0) << d.err;
    const RgbImage decoded = read_image(text_bytes(read_file(png)));
    ASSERT_EQ(decoded.width, 640);
    ASSERT_EQ(decoded.height, 400);
    const PictureBytes picture = load_picture(out);
    // Odd steps land on even and odd rows and columns alike, so all four corners of the 2 by 2
    // blocks are sampled without visiting each pixel.
    for (int y = 0; y < 400; y += 7)
      for (int x = 0; x < 640; x += 5) ASSERT_EQ(decoded.at(x, y), shown(picture, x / 2, y / 2)) << x << "," << y;

    // Against the source, area by area: 8 by 5 screen pixels are 16 by 12
    // source pixels. Dithering shows in single pixels, not in areas.
    double total = 0;
    int worst = 0, areas = 0;
    // Both sides split into 40 by 40 areas: 320 / 8 and 200 / 5 on the screen, 640 / 16 and 480 /
    // 12 in the source. The same bx and by therefore name the same part of the scene.
    for (int by = 0; by < 40; ++by) {
      for (int bx = 0; bx < 40; ++bx) {
        double screen_sum[3] = {}, source_sum[3] = {};
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < 8; ++x) {
            const Rgb8 c = shown(picture, bx * 8 + x, by * 5 + y);
            screen_sum[0] += c.red, screen_sum[1] += c.green, screen_sum[2] += c.blue;
          }
        for (int y = 0; y < 12; ++y)
          for (int x = 0; x < 16; ++x) {
            const Rgb8 c = photo.at(bx * 16 + x, by * 12 + y);
            source_sum[0] += c.red, source_sum[1] += c.green, source_sum[2] += c.blue;
          }
        for (int k = 0; k < 3; ++k) {
          // Sums become averages before they are compared: 8 * 5 = 40 screen pixels against 16 *
          // 12 = 192 source pixels.
          const double miss = std::abs(screen_sum[k] / 40 - source_sum[k] / 192);
          total += miss;
          // The fraction is cut off, which does not weaken the check below: an area passes exactly
          // when its miss is under 40.
          worst = std::max(worst, int(miss));
        }
        ++areas;
      }
    }
    // Three channels of 1600 areas give 4800 differences. The mean catches a slight shift of the
    // whole picture, while the separate limit on the worst catches one spoilt area that the mean
    // would hide.
    EXPECT_LT(total / (areas * 3), 3.0) << "mean difference per channel, of 255";
    EXPECT_LT(worst, 40) << "largest difference of one area";
  }
}

TEST_F(Encode, TakesEveryFormat) {
  // The shape is 4:3, so the scene covers the screen without bars and a screen position is a plain
  // fraction of the image.
  const RgbImage photo = photograph(400, 300);
  const struct {
    ImageFormat format;
    const char* name;
  } formats[] = {{ImageFormat::png, "p.png"},   {ImageFormat::jpeg, "p.jpg"}, {ImageFormat::gif, "p.gif"},
                 {ImageFormat::bmp, "p.bmp"},   {ImageFormat::webp, "p.webp"}, {ImageFormat::tiff, "p.tif"},
                 {ImageFormat::heic, "p.heic"}, {ImageFormat::avif, "p.avif"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    if (!heif_formats && (f.format == ImageFormat::heic || f.format == ImageFormat::avif)) continue;
    const std::string in = source(f.name, photo, f.format);
    // The image's extension stays in the output name, as in p.jpg.pic, so each format has an
    // output of its own and cannot pass on another's.
    const std::string out = dir.file(std::string(f.name) + ".pic");
    const ChildResult r = pic_run({"encode", in, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const PictureBytes picture = load_picture(out);
    // The red square and the sky keep their colours.
    EXPECT_LE(max_channel_difference(shown(picture, 64, 144), {200, 30, 40}), 24);
    // Screen (20, 2) lies over source (25, 3), since 400 / 320 = 1.25 and 300 / 200 = 1.5. The
    // allowance of 24 covers lossy formats, the reduction to 256 colours and dithering.
    EXPECT_LE(max_channel_difference(shown(picture, 20, 2), photo.at(25, 3)), 24);
  }
}

TEST_F(Encode, PlacesTheImageAsTheOptionSays) {
  // `content` is the part of the screen the image must cover, and the rest must be black. For 360
  // by 480, a 3:4 portrait, the 240 square pixels of height allow 180 columns, which leaves 70 on
  // each side.
  const struct {
    int width, height;
    const char* option;
    Rect content;
  } cases[] = {
      {640, 360, "--fit", {0, 25, 320, 150}},
      {640, 360, "--fill", {0, 0, 320, 200}},
      {360, 480, "--fit", {70, 0, 180, 200}},
      {360, 480, "--fill", {0, 0, 320, 200}},
      {320, 200, "--fit", {0, 16, 320, 167}},
      {320, 200, "--stretch", {0, 0, 320, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.option);
    // One flat colour, none of it black, makes the border between image and bar exact: a bar one
    // row too wide shows as wrong pixels.
    const std::string in = source("in.png", uniform(c.width, c.height, {200, 120, 40}));
    const std::string out = dir.file("out.pic");
    const ChildResult r = pic_run({"encode", c.option, in, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const PictureBytes picture = load_picture(out);
    int wrong = 0;
    for (int y = 0; y < screen_height; ++y) {
      for (int x = 0; x < screen_width; ++x) {
        const bool inside = x >= c.content.x && x < c.content.x + c.content.width && y >= c.content.y &&
                            y < c.content.y + c.content.height;
        // The colour is sent through to_dac and back because the table keeps six bits a channel,
        // so the screen shows the nearest such value and not necessarily 200, 120 and 40
        // themselves.
        const Rgb8 expected = inside ? Rgb8{dac_to_8bit(to_dac(200)), dac_to_8bit(to_dac(120)), dac_to_8bit(to_dac(40))}
                                     : Rgb8{0, 0, 0};
        // The && makes the counter rise on mismatches alone, and only the first three are printed
        // one by one; the total is judged after the loop. Without this a misplaced image would
        // print thousands of lines.
        if (shown(picture, x, y) != expected && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Encode, FillCutsOffTheSidesAndFitKeepsThem) {
  // 16:9 with blue bands at the outer tenth of each side: fill cuts an
  // eighth from each side, fit keeps all.
  RgbImage wide = uniform(640, 360, {200, 30, 40});
  // The bands are 64 pixels wide. Filling keeps 360 * 4 / 3 = 480 of the 640 columns and cuts 80
  // from each side, so the bands vanish with 16 pixels to spare and the screen's edge must be red.
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 64; ++x) wide.set(x, y, {20, 40, 220}), wide.set(639 - x, y, {20, 40, 220});
  const std::string in = source("wide.png", wide);
  ASSERT_EQ(pic_run({"encode", "--fill", in, dir.file("fill.pic")}).exit_code, 0);
  ASSERT_EQ(pic_run({"encode", "--fit", in, dir.file("fit.pic")}).exit_code, 0);
  const PictureBytes fill = load_picture(dir.file("fill.pic"));
  const PictureBytes fit = load_picture(dir.file("fit.pic"));
  const Rgb8 blue{dac_to_8bit(to_dac(20)), dac_to_8bit(to_dac(40)), dac_to_8bit(to_dac(220))};
  const Rgb8 red{dac_to_8bit(to_dac(200)), dac_to_8bit(to_dac(30)), dac_to_8bit(to_dac(40))};
  // The outermost columns are where the two modes differ; row 100 lies in the middle, clear of the
  // bars that fitting leaves above and below.
  for (int x : {0, 319}) {
    EXPECT_EQ(shown(fill, x, 100), red) << "fill, column " << x;
    EXPECT_EQ(shown(fit, x, 100), blue) << "fit, column " << x;
  }
  // Fitting 640 by 360 fills 150 rows, so the upper bar covers rows 0 to 24 and row 10 is inside
  // it.
  EXPECT_EQ(shown(fit, 160, 10), (Rgb8{0, 0, 0})) << "fit has bars";
  EXPECT_EQ(shown(fill, 160, 10), red) << "fill has none";
}

TEST_F(Encode, DitheringSpreadsErrorsAndCanBeTurnedOff) {
  const std::string in = source("photo.png", photograph(640, 480));
  // Run without an option, so that this also shows dithering to be the default.
  ASSERT_EQ(pic_run({"encode", in, dir.file("default.pic")}).exit_code, 0);
  ASSERT_EQ(pic_run({"encode", "--no-dither", in, dir.file("plain.pic")}).exit_code, 0);
  const PictureBytes dithered = load_picture(dir.file("default.pic"));
  const PictureBytes plain = load_picture(dir.file("plain.pic"));
  EXPECT_NE(bytes_text(dithered), bytes_text(plain));
  // In the smooth sky, plain matching makes bands of one value; dithering
  // mixes neighbouring values pixel by pixel.
  auto changes = [](const PictureBytes& p) {
    // Counts how often a pixel differs from its left neighbour, hence the start at column 1. The
    // 100 rows stay above the horizon, which lies at 0.55 * 200 = row 110, so square and ground do
    // not take part.
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 1; x < 320; ++x) n += pixel(p, x, y) != pixel(p, x - 1, y);
    return n;
  };
  // The limit is a ratio, not a fixed count, because the number of changes depends on the table
  // the library happens to choose.
  EXPECT_GT(changes(dithered), 2 * changes(plain));
}

// A photo turned by its camera tag is shown upright, whatever its format
// keeps the tag in; a HEIC is shown as its container's rotation says, and a
// camera tag beside it is never applied on top. The files are made by the
// Debian tools a user would have made them with.
TEST_F(Encode, TurnsPhotosUprightAsTheirTagsSayAndAHeicAsItsContainerSays) {
  // Landscape, with a white corner at the top left.
  RgbImage photo = uniform(96, 48, {20, 40, 200});
  // The white corner makes the four quarter turns distinguishable: turned clockwise by a quarter
  // it moves from the top left to the top right. The bars alone would not tell a clockwise turn
  // from the opposite one.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) photo.set(x, y, {255, 255, 255});
  write_file(dir.file("photo.png"), bytes_text(png_file(photo)));
  write_file(dir.file("photo.jpg"), bytes_text(image_file(photo, ImageFormat::jpeg)));
  write_file(dir.file("photo.tif"), bytes_text(image_file(photo, ImageFormat::tiff)));
  // ASSERT_EQ leaves just this lambda, so a tool that fails is recorded with its message and the
  // test goes on to the next step.
  auto tool = [](const std::vector<std::string>& argv) {
    const ChildResult r = run_program(argv);
    ASSERT_EQ(r.exit_code, 0) << argv.front() << ": " << r.err;
  };
  // The '#' makes exiftool take 6 as the raw tag value, the one for a quarter turn clockwise to
  // get upright. The pixels stay as they are, so the program must do the turning.
  tool({"/usr/bin/exiftool", "-q", "-Orientation#=6", "-o", dir.file("turned.jpg"), dir.file("photo.jpg")});
  tool({"/usr/bin/exiftool", "-q", "-Orientation#=6", "-o", dir.file("turned.tif"), dir.file("photo.tif")});
  tool({"/usr/bin/cwebp", "-quiet", "-lossless", dir.file("photo.png"), "-o", dir.file("photo.webp")});
  // The WebP gets its tag in two steps: the Exif block is taken out of the turned JPEG and then
  // set into the WebP by webpmux. All the turned files thus carry the same orientation.
  const ChildResult exif = run_program({"/usr/bin/exiftool", "-exif", "-b", dir.file("turned.jpg")});
  ASSERT_EQ(exif.exit_code, 0) << exif.err;
  write_file(dir.file("exif"), exif.out);
  tool({"/usr/bin/webpmux", "-set", "exif", dir.file("exif"), dir.file("photo.webp"), "-o", dir.file("turned.webp")});
  const struct {
    const char* name;
    bool upright_is_portrait;  // turned a quarter clockwise by the tag
  } cases[] = {
      {"photo.jpg", false}, {"turned.jpg", true}, {"photo.tif", false}, {"turned.tif", true},
      {"photo.webp", false}, {"turned.webp", true}, {"turned.heic", false},
  };
  if (heif_formats) {
    // From the JPEG: heif-enc takes a PNG of few colours for a truecolour one.
    tool({"/usr/bin/heif-enc", "-q", "90", dir.file("photo.jpg"), "-o", dir.file("photo.heic")});
    tool({"/usr/bin/exiftool", "-q", "-Orientation#=6", "-o", dir.file("turned.heic"), dir.file("photo.heic")});
    // The HEIC case expects no turn, which a file without a tag would pass as well. Reading the
    // tag back first proves there was one to disregard.
    const ChildResult tag = run_program({"/usr/bin/exiftool", "-s3", "-n", "-Orientation", dir.file("turned.heic")});
    ASSERT_EQ(tag.out, "6\n") << "the HEIC carries the camera tag 6";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is the same for all builds, so a HEIC entry has to be passed over here where the
    // file was never made.
    if (!heif_formats && std::string(c.name).ends_with(".heic")) continue;
    const ChildResult r = pic_run({"encode", "--fit", dir.file(c.name), dir.file("out.pic")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const PictureBytes picture = load_picture(dir.file("out.pic"));
    // Landscape (2:1 on the 4:3 screen): bars above and below. Portrait:
    // bars left and right, and the white corner at the top right.
    const Rgb8 black{0, 0, 0};
    if (c.upright_is_portrait) {
      EXPECT_EQ(shown(picture, 5, 100), black);
      EXPECT_NE(shown(picture, 160, 3), black);
      // Upright, the photo is 48 by 96 and fits as 120 of 320 columns, 100 to 219. The white
      // corner is a third of that width, columns 180 to 219, and a sixth of the height, about 33
      // rows, so (195, 8) is well inside it and (125, 8) is blue.
      EXPECT_LE(max_channel_difference(shown(picture, 195, 8), {255, 255, 255}), 24);
      EXPECT_LE(max_channel_difference(shown(picture, 125, 8), {20, 40, 200}), 24);
    } else {
      EXPECT_EQ(shown(picture, 160, 3), black);
      EXPECT_NE(shown(picture, 5, 100), black);
      // Lying, the photo covers about 133 rows from row 33 on. Its corner takes a sixth of the
      // width, some 53 columns, and a third of those rows, to about row 77, so (8, 70) is white
      // and (300, 70) blue.
      EXPECT_LE(max_channel_difference(shown(picture, 8, 70), {255, 255, 255}), 24);
      EXPECT_LE(max_channel_difference(shown(picture, 300, 70), {20, 40, 200}), 24);
    }
  }
}

// Integers as file headers store them.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// The casts to char drop the higher bits, so a larger value may be passed and its low 16 bits are
// kept. le16(0x1234) gives the bytes 34 12.
std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
// Low half first, then the high half, each already in little-endian order. A negative argument
// wraps to its two's complement bytes, which is how the BMP case below states a height of -60000.
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }
// Used for the WebP canvas, whose width and height are stored in three bytes each.
std::string le24(std::uint32_t v) { return le16(v) + char(v >> 16); }

TEST_F(Encode, RefusesWhatIsNoImageAndWritesNothing) {
  // A real PNG to cut from: its first 20 bytes hold the 8-byte signature and a part of the first
  // chunk, so the format is recognised and the decoder is the one to fail.
  std::string png_start = bytes_text(png_file(uniform(8, 8, {1, 2, 3})));
  const std::string none = "not a " + formats_taken() + " image";
  // Bytes that contain zeros are given with an explicit length, because a string made from the
  // bare literal would end at the first zero: the TIFF start "MM\0*" would shrink to "MM". Where
  // the reason is `none`, the first bytes match no format this build takes.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"notes.txt", "These are not pixels.\n", none},
      {"empty.png", "", none},
      {"cut.png", png_start.substr(0, 20), ""},
      {"junk.jpg", "\xff\xd8\xff\xe0 nothing of a JPEG follows", ""},
      {"junk.gif", "GIF89a\x01", ""},
      {"junk.bmp", "BM and nothing more", ""},
      {"junk.webp", std::string("RIFF\x20\0\0\0WEBPVP8 \x14\0\0\0 no frame follows", 36), ""},
      {"junk.tif", std::string("II*\0\x08\0\0\0\x01\0\0\x01\x03\0\x01\0\0\0\x10\0\0\0\0\0\0\0", 26), ""},
      {"junk-msb.tif", std::string("MM\0*\0\0\0\x08", 8), ""},
      {"junk.heic", be32(24) + "ftypheic" + be32(0) + "mif1heic and no boxes", heif_formats ? "" : none},
      {"junk.avif", be32(20) + "ftypavif" + be32(0) + "mif1", heif_formats ? "" : none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir here;
    const std::string in = here.file(c.name);
    write_file(in, c.bytes);
    // An older file stands beside the new name, so each case shows both that a failure creates
    // nothing and that it destroys nothing.
    write_file(here.file("old.pic"), "what was there");
    for (const char* out : {"new.pic", "old.pic"}) {
      const ChildResult r = pic_run({"encode", in, here.file(out)});
      EXPECT_EQ(r.exit_code, 1);
      // rfind with position 0 tests for a prefix: the message must open with the program and the
      // input's name. The text after that may come from a decoder.
      EXPECT_EQ(r.err.rfind("pic: " + in + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      // The first line end must also be the last character, so a reason of several lines or a
      // second message fails.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    // The whole listing is compared, so a temporary file left behind would fail as surely as a
    // finished new.pic.
    EXPECT_EQ(names_in(here.path()), (std::vector<std::string>{c.name, "old.pic"}));
    EXPECT_EQ(read_file(here.file("old.pic")), "what was there");
  }
}

// Headers of a few dozen bytes that state an image's size, as a crafted or
// damaged file may: the decoder would have tried to hold every pixel.

std::string png_chunk(const std::string& type, const std::string& data) {
  // PNG's checksum is the usual CRC-32: it starts from all ones, takes each byte lowest bit first
  // and is inverted at the end. It must be right, or a decoder could refuse the chunk for its
  // checksum instead of for its size.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : type + data) {
    crc ^= std::uint8_t(c);
    // 0u - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied or left out without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  // The length counts the data alone, while the checksum covers type and data but not the length.
  return be32(std::uint32_t(data.size())) + type + data + be32(~crc);
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The image data is five bytes whatever size is stated, so a file claiming 100000 by 100000 is
  // still just 62 bytes long. The size can be learnt from the IHDR chunk alone.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
         png_chunk("IDAT", std::string("\x78\x9c\x63\x00\x00", 5)) + png_chunk("IEND", "");
}

// A picture over the limit is told apart from a damaged one, and refused
// from its header alone, before a byte of it is decoded.
TEST_F(Encode, TellsAnImageTooLargeFromADamagedOne) {
  // The opening of a JPEG up to the frame header, shared with the case that adds the size behind
  // `sof`: the bytes 4e 20 are 20000, given for height and width, so 400 megapixels.
  const std::string jfif = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  const std::string sof = std::string("\xff\xc0\x00\x11\x08", 5);
  // The figure is width times height in millions: 8000 by 6000 is 48, close above the limit. WebP
  // stores sizes less one, so 16383 means 16384, and its square is 268.4 million; the lossless
  // header packs two 14-bit sizes, hence 28 set bits. The GIF states a 10 by 10 screen but a frame
  // of 20000 by 20000, and the frame counts. small.png and small.tif are the counterparts: within
  // the limit, they must be reported as damaged.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"huge.png", png_header(100000, 100000), "too large: 10000 megapixels, at most 40"},
      {"wide.png", png_header(8000, 6000), "too large: 48 megapixels, at most 40"},
      {"huge.jpg", jfif + sof + std::string("\x4e\x20\x4e\x20", 4) + std::string(10, '\0'),
       "too large: 400 megapixels, at most 40"},
      {"huge.bmp", "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(60000) + le32(-60000) + le16(1) + le16(24) +
                       std::string(24, '\0'),
       "too large: 3600 megapixels, at most 40"},
      {"frame.gif", "GIF89a" + le16(10) + le16(10) + std::string("\0\0\0,", 4) + le16(0) + le16(0) + le16(20000) +
                        le16(20000) + std::string("\0\x02\x02\x44\x01\0;", 7),
       "too large: 400 megapixels, at most 40"},
      {"small.png", png_header(100, 100), "damaged or cut short"},
      {"canvas.webp", "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + std::string(4, '\0') + le24(16383) + le24(16383),
       "too large: 268.4 megapixels, at most 40"},
      {"lossless.webp", "RIFF" + le32(30) + "WEBPVP8L" + le32(10) + "\x2f" + le32(0x0FFFFFFFu) + std::string(5, '\0'),
       "too large: 268.4 megapixels, at most 40"},
      {"lossy.webp", "RIFF" + le32(30) + "WEBPVP8 " + le32(10) + std::string("\0\0\0\x9d\x01\x2a", 6) + le16(9000) +
                        le16(9000),
       "too large: 81 megapixels, at most 40"},
      // The first directory behind the pixels, as TIFF writers may put it.
      {"behind.tif", std::string("II*\0", 4) + le32(4008) + std::string(4000, '\x55') + le16(2) + le16(256) + le16(4) +
                         le32(1) + le32(30000) + le16(257) + le16(3) + le32(1) + le16(20000) + le16(0) + le32(0),
       "too large: 600 megapixels, at most 40"},
      {"msb.tif", std::string("MM\0*", 4) + be32(8) + std::string("\0\x02\x01\x00\0\x04\0\0\0\x01", 10) + be32(10000) +
                      std::string("\x01\x01\0\x04\0\0\0\x01", 8) + be32(10000) + be32(0),
       "too large: 100 megapixels, at most 40"},
      {"big.tif", std::string("II+\0\x08\0\0\0", 8) + le32(16) + le32(0) + le32(2) + le32(0) + le16(256) + le16(16) +
                      le32(1) + le32(0) + le32(50000) + le32(0) + le16(257) + le16(16) + le32(1) + le32(0) + le32(50000) +
                      le32(0) + le32(0) + le32(0),
       "too large: 2500 megapixels, at most 40"},
      {"small.tif", std::string("II*\0", 4) + le32(8) + le16(2) + le16(256) + le16(3) + le32(1) + le16(100) + le16(0) +
                        le16(257) + le16(3) + le32(1) + le16(100) + le16(0) + le32(0),
       "TIFF directory is missing required \"StripOffsets\" field"},
  };
  // Kept apart from the table above because these bytes are made at run time, and only where the
  // build can write HEIC and AVIF.
  std::vector<std::pair<std::string, std::string>> heif_cases;
  if (heif_formats) {
    // A small image's container, with every `ispe` stating 20000 by 20000.
    for (ImageFormat format : {ImageFormat::heic, ImageFormat::avif}) {
      std::string bytes = bytes_text(image_file(photograph(64, 48), format));
      // `at` is where the box's type starts; four bytes of type and four of version and flags
      // precede the width and height, hence at + 8. Eight bytes replace eight, so the box lengths
      // and offsets in the container stay true.
      for (std::size_t at = bytes.find("ispe"); at != std::string::npos; at = bytes.find("ispe", at + 4))
        bytes.replace(at + 8, 8, be32(20000) + be32(20000));
      heif_cases.emplace_back(std::string("huge.") + (format == ImageFormat::heic ? "heic" : "avif"), bytes);
    }
  }
  for (const auto& [name, bytes] : heif_cases) {
    SCOPED_TRACE(name);
    ScratchDir here;
    write_file(here.file(name), bytes);
    const ChildResult r = pic_run({"encode", here.file(name), here.file("out.pic")});
    EXPECT_EQ(r.exit_code, 1);
    // The message is compared whole: 20000 by 20000 is 400 megapixels.
    EXPECT_EQ(r.err, "pic: " + here.file(name) + ": too large: 400 megapixels, at most 40\n");
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir here;
    write_file(here.file(c.name), c.bytes);
    const ChildResult r = pic_run({"encode", here.file(c.name), here.file("out.pic")});
    EXPECT_EQ(r.exit_code, 1);
    // Only the start is fixed, so a decoder's own words may follow the expected reason.
    EXPECT_EQ(r.err.rfind("pic: " + here.file(c.name) + ": " + c.reason, 0), 0u) << r.err;
    EXPECT_EQ(names_in(here.path()), std::vector<std::string>{c.name});
  }
}

TEST_F(Encode, DamagedImagesGiveAPictureOrAnErrorNeverACrash) {
  const RgbImage photo = photograph(96, 72);
  // A fixed start makes each run damage the same bytes, so a failure can be repeated.
  std::uint32_t seed = 20240611;
  // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits. It
  // changes `seed` itself, so each call depends on all the calls before it, and adding one shifts
  // the later cases.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (ImageFormat format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::gif, ImageFormat::bmp, ImageFormat::webp,
                             ImageFormat::tiff, ImageFormat::heic, ImageFormat::avif}) {
    if (!heif_formats && (format == ImageFormat::heic || format == ImageFormat::avif)) continue;
    const std::string good = bytes_text(image_file(photo, format));
    for (int round = 0; round < 6; ++round) {
      std::string bad = good;
      // Taken before next() is called for this round, so the number shown in a failure is the
      // state from which the same damage can be produced again.
      const std::uint32_t case_seed = seed;
      // A few bytes changed after the signature, and sometimes the end cut off.
      for (int k = 0; k < 4; ++k) bad[8 + next() % (bad.size() - 8)] = char(next());
      // Odd rounds lose their end: the new length is between 8 and one less than before, so at
      // least the first 8 bytes remain.
      if (round % 2) bad.resize(8 + next() % (bad.size() - 8));
      SCOPED_TRACE(std::string(format_name(format)) + " seed " + std::to_string(case_seed));
      ScratchDir here;
      write_file(here.file("in"), bad);
      const ChildResult r = pic_run({"encode", here.file("in"), here.file("out.pic")});
      // Either outcome is accepted, since a changed byte may do no more than alter a pixel.
      // Another status would mean a crash or a wrong command line.
      ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << r.err;
      if (r.exit_code == 0) {
        EXPECT_EQ(read_file(here.file("out.pic")).size(), picture_size);
      } else {
        // A refusal has to be clean: the input is still the sole file, and the message names it.
        EXPECT_EQ(names_in(here.path()), std::vector<std::string>{"in"});
        EXPECT_EQ(r.err.rfind("pic: " + here.file("in") + ": ", 0), 0u) << r.err;
      }
    }
  }
}

TEST_F(Encode, NamesTheFileThatCannotBeReadOrWritten) {
  const std::string in = source("photo.png", photograph(64, 48));
  // The input is missing, so the message names it and not the output, with the system's own
  // wording as the reason.
  ChildResult r = pic_run({"encode", dir.file("missing.png"), dir.file("out.pic")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "pic: " + dir.file("missing.png") + ": cannot read: No such file or directory\n");

  // Here the input is good and the folder of the output does not exist, so the complaint must move
  // to the output's name.
  const std::string out = dir.file("no-such-dir/out.pic");
  r = pic_run({"encode", in, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "pic: " + out + ": cannot write: No such file or directory\n");

  // The output is an existing folder. The prefix alone is checked, which leaves the system's
  // reason open.
  r = pic_run({"encode", in, dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("pic: " + dir.path() + ": cannot write: ", 0), 0u) << r.err;

  // A full disk: the device is written into, not replaced, and the message
  // names it and the reason.
  r = pic_run({"encode", in, "/dev/full"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "pic: /dev/full: cannot write: No space left on device\n");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  // After four failures the folder still holds the source alone, so none of them left a partial or
  // temporary file.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"photo.png"});
}

// ---- decode and info ----

// A picture whose every entry and pixel is known: entry i is (i, 63 - i, i
// * 5) in six bits, except entry 7, which holds values of 64 and more;
// pixel (x, y) is (x + 3y) mod 256.
PictureBytes known_picture() {
  // The & 63 keeps the values in six bits while i runs to 255. Entry 100 becomes (36, 27, 52),
  // since 100 & 63 = 36 and 500 & 63 = 52.
  PictureBytes p{};
  for (int i = 0; i < table_entries; ++i)
    set_table_entry(p, i, {std::uint8_t(i & 63), std::uint8_t(63 - (i & 63)), std::uint8_t((i * 5) & 63)});
  // On the screen this entry shows as (10, 8, 63), because 64 + 10 and 200 lose their two high
  // bits. A decoder that clamped to 63 instead would be found out here.
  set_table_entry(p, 7, {64 + 10, 200, 63});
  // A step right changes the value by 1 and a step down by 3, so an image shifted by a single row
  // or column does not match.
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) set_pixel(p, x, y, std::uint8_t((x + 3 * y) & 255));
  return p;
}

TEST(Decode, DrawsEachSizeWithTheScreensColours) {
  ScratchDir dir;
  const PictureBytes picture = known_picture();
  write_file(dir.file("k.pic"), bytes_text(picture));
  // The first case gives no option and must equal the 640 by 400 one, which fixes the default.
  const struct {
    std::vector<std::string> options;
    int width, height;
  } cases[] = {{{}, 640, 400}, {{"--size=640x400"}, 640, 400}, {{"--size=320x240"}, 320, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The options stand between the command and the file names; the same output name is reused,
    // each run replacing the last.
    std::vector<std::string> args{"decode"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.file("k.pic"));
    args.push_back(dir.file("k.png"));
    const ChildResult r = pic_run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const RgbImage png = read_image(text_bytes(read_file(dir.file("k.png"))));
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The picture pixel under the centre of the output pixel.
        const int sx = (2 * x + 1) * 320 / (2 * c.width), sy = (2 * y + 1) * 200 / (2 * c.height);
        const int i = (sx + 3 * sy) & 255;
        // The colour is worked out from the rule of known_picture and not read back from the
        // table, so a mistake in reading the table cannot hide itself.
        Rgb8 expected = dac_to_8bit(Rgb6{std::uint8_t(i & 63), std::uint8_t(63 - (i & 63)), std::uint8_t((i * 5) & 63)});
        if (i == 7) expected = {dac_to_8bit(10), dac_to_8bit(200 & 63), 255};
        if (png.at(x, y) != expected && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // The 320 by 240 view repeats one row in six.
  EXPECT_EQ((2 * 2 + 1) * 200 / 480, (2 * 3 + 1) * 200 / 480);
}

TEST(Decode, RefusesFilesOfTheWrongSizeOrOptions) {
  ScratchDir dir;
  const std::string full = bytes_text(known_picture());
  // One byte short, one too many, nothing, and a table without pixels: the accepted size is tested
  // from both sides.
  for (const std::string& bytes : {full.substr(0, 64767), full + "x", std::string(), full.substr(0, 768)}) {
    SCOPED_TRACE(bytes.size());
    write_file(dir.file("odd.pic"), bytes);
    const ChildResult r = pic_run({"decode", dir.file("odd.pic"), dir.file("odd.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "pic: " + dir.file("odd.pic") + ": " + std::to_string(bytes.size()) +
                         " bytes: not a picture file, which is exactly 64768 bytes\n");
    // The size is checked before anything is drawn, so no output may have appeared.
    EXPECT_FALSE(testing_support::file_exists(dir.file("odd.png")));
  }
  write_file(dir.file("k.pic"), full);
  const ChildResult r = pic_run({"decode", "--size=800x600", dir.file("k.pic"), dir.file("k.png")});
  // The picture itself is good here, so the status is 2 for a wrong command line, where the wrong
  // sizes above gave 1.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--size is 640x400 or 320x240"), std::string::npos) << r.err;
  EXPECT_FALSE(testing_support::file_exists(dir.file("k.png")));
}

TEST(Info, TellsWhatTheFileHolds) {
  ScratchDir dir;
  PictureBytes three{};  // pixels 0, 1 and 2; entries 1 and 2 the same colour
  set_table_entry(three, 1, {10, 20, 30});
  set_table_entry(three, 2, {10, 20, 30});
  // One row is written with 0, 1, 2 in turn; the remaining pixels stay 0 from the initialisation.
  // That makes three entries used but two colours, since entries 1 and 2 are alike.
  for (int x = 0; x < 320; ++x) set_pixel(three, x, 5, std::uint8_t(x % 3));
  PictureBytes bright = three;
  set_table_entry(bright, 2, {10, 70, 30});  // shows as (10, 6, 30): a colour of its own
  const std::string good = bytes_text(three);
  // The numbers follow from the sizes: 1000 bytes are 63768 short and hold 1000 - 768 = 232 pixels
  // behind a full table, while 100 bytes hold 33 whole entries and no pixel.
  const struct {
    const char* name;
    std::string bytes;
    int exit_code;
    std::vector<std::string> lines;
  } cases[] = {
      {"three.pic", good, 0,
       {"size: 64768 bytes\n", "table values: all below 64\n", "table entries used: 3\n", "colours on screen: 2\n",
        "picture file: well-formed\n"}},
      {"bright.pic", bytes_text(bright), 1,
       {"table values: 1 of 64 or more, up to 70 (the screen uses their low six bits)\n", "colours on screen: 3\n",
        "picture file: not well-formed\n"}},
      {"short.pic", good.substr(0, 1000), 1,
       {"size: 1000 bytes, 63768 short of 64768 (the slideshow shows the missing part as the previous picture left "
        "it)\n",
        "table entries held: 256 of 256\n", "pixels held: 232 of 64000\n", "picture file: not well-formed\n"}},
      {"long.pic", good + "abc", 1,
       {"size: 64771 bytes, 3 more than 64768 (the slideshow shows the first 64768 only)\n",
        "picture file: not well-formed\n"}},
      {"table.pic", good.substr(0, 100), 1, {"table entries held: 33 of 256\n", "pixels held: 0 of 64000\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file(c.name), c.bytes);
    const ChildResult r = pic_run({"info", dir.file(c.name)});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out.rfind("file: " + dir.file(c.name) + "\n", 0), 0u) << r.out;
    // Each expected line is looked for on its own, so a case names the facts it is about and the
    // rest of the report may change.
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  const ChildResult missing = pic_run({"info", dir.file("none.pic")});
  // A missing file shares status 1 with a malformed one; the message on stderr is what tells them
  // apart.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "pic: " + dir.file("none.pic") + ": cannot read: No such file or directory\n");
}

// ---- the command line ----

TEST(CommandLine, HelpAndMistakes) {
  // 'encode a.png -h' has one file too few, yet help wins. A mistake in a command starts with 'pic
  // encode:' and the like, one in the command's name with plain 'pic:'.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* start;  // of stdout for help, of stderr for a mistake
  } cases[] = {
      {{"--help"}, 0, "Usage: pic COMMAND"},
      {{"-h"}, 0, "Usage: pic COMMAND"},
      {{"help"}, 0, "Usage: pic COMMAND"},
      {{"help", "decode"}, 0, "Usage: pic decode"},
      {{"encode", "--help"}, 0, "Usage: pic encode"},
      {{"encode", "a.png", "-h"}, 0, "Usage: pic encode"},
      {{"decode", "--help"}, 0, "Usage: pic decode"},
      {{"info", "--help"}, 0, "Usage: pic info"},
      {{"playlist", "--help"}, 0, "Usage: pic playlist"},
      {{}, 2, "pic: needs a command"},
      {{"paint"}, 2, "pic: no command 'paint'"},
      {{"help", "paint"}, 2, "pic: no command 'paint'"},
      {{"encode", "a.png"}, 2, "pic encode: needs an image and a picture file"},
      {{"encode", "--sharp", "a.png", "b.pic"}, 2, "pic encode: unknown option '--sharp'"},
      {{"decode", "a.pic"}, 2, "pic decode: needs a picture file and a PNG file"},
      {{"info"}, 2, "pic info: needs one picture file"},
      {{"info", "--all", "a.pic"}, 2, "pic info: unknown option '--all'"},
  };
  for (const auto& c : cases) {
    std::string shown_args;
    for (const auto& a : c.args) shown_args += " " + a;
    SCOPED_TRACE("pic" + shown_args);
    const ChildResult r = pic_run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Help that was asked for belongs on stdout, where it can be piped, and a complaint on stderr,
    // so the status decides which stream is examined.
    const std::string& text = c.exit_code == 0 ? r.out : r.err;
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    EXPECT_EQ(c.exit_code == 0 ? r.err : r.out, "");
    if (c.exit_code != 0) {
      // Each mistake must also point to the help, whichever command it concerns.
      EXPECT_NE(r.err.find("Try 'pic "), std::string::npos);
    }
  }
}

// Standard input and output as "-", and an option's value in the next word.
TEST(CommandLine, DashIsStandardInputOrOutputAndValuesMayFollowTheirOption) {
  ScratchDir dir;
  write_file(dir.file("k.pic"), bytes_text(known_picture()));
  write_file(dir.file("photo.png"), bytes_text(png_file(uniform(40, 30, {200, 30, 60}))));
  // These two ordinary runs supply the reference files; the variants below must produce the same
  // bytes.
  ASSERT_EQ(pic_run({"decode", "--size=320x240", dir.file("k.pic"), dir.file("joined.png")}).exit_code, 0);
  ASSERT_EQ(pic_run({"encode", dir.file("photo.png"), dir.file("photo.pic")}).exit_code, 0);

  const ChildResult spaced = pic_run({"decode", "--size", "320x240", dir.file("k.pic"), dir.file("spaced.png")});
  EXPECT_EQ(spaced.exit_code, 0) << spaced.err;
  EXPECT_EQ(read_file(dir.file("spaced.png")), read_file(dir.file("joined.png")));

  const ChildResult to_stdout = pic_run({"decode", "--size", "320x240", dir.file("k.pic"), "-"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  // Equality to the byte also shows that no message is mixed into the image on stdout.
  EXPECT_EQ(to_stdout.out, read_file(dir.file("joined.png")));

  // Called directly because pic_run cannot pass standard input. The first "-" is read and the
  // second written, in one run.
  const ChildResult piped = run_program({bin("pic"), "encode", "-", "-"}, read_file(dir.file("photo.png")));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, read_file(dir.file("photo.pic")));
  // A program that took "-" for a name would have left such a file in the working folder.
  EXPECT_FALSE(testing_support::file_exists("-"));

  // Both file names are present, so the lacking value is the sole mistake.
  const ChildResult missing = pic_run({"decode", dir.file("k.pic"), dir.file("x.png"), "--size"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err.rfind("pic decode: --size needs a value\n", 0), 0u) << missing.err;
}

TEST(Playlist, WritesWhatTheShowReadsWithDosLineEnds) {
  ScratchDir dir;
  // The backslash and the blank must come through unchanged, as the names are written just as
  // given. The cases also cover the default of 5 seconds and the two spellings of an option's
  // value.
  const struct {
    std::vector<std::string> args;
    std::string bytes;
  } cases[] = {
      {{"a.pic", "pics\\b.pic"}, "5\r\na.pic\r\npics\\b.pic\r\nloop\r\n"},
      {{"--seconds", "12", "a.pic"}, "12\r\na.pic\r\nloop\r\n"},
      {{"--once", "--seconds=3", "a b.pic"}, "3\r\na b.pic\r\n\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"playlist", dir.file("pics.fil")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = pic_run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("pics.fil")), c.bytes);
  }
  // The list from the cases above is removed, otherwise the check that a refused command wrote
  // nothing would find it.
  std::remove(dir.file("pics.fil").c_str());
  // In the first case a good name comes before the bad one, which shows that the list is not
  // written piece by piece. '5s' starts with a number but is not one.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"a.pic", "loop"}, {"a\nb.pic"}, {"--seconds", "0", "a.pic"}, {"--seconds", "5s", "a.pic"}, {}}) {
    std::vector<std::string> args{"playlist", dir.file("pics.fil")};
    args.insert(args.end(), bad.begin(), bad.end());
    const ChildResult r = pic_run(args);
    // back() on an empty vector is undefined, so the case without pictures gets its own label.
    EXPECT_EQ(r.exit_code, 2) << (bad.empty() ? "(no pictures)" : bad.back());
    EXPECT_FALSE(testing_support::file_exists(dir.file("pics.fil")));
  }
}

// `pic playlist a.pic b.pic` (the playlist's name left out) replaced the
// picture a.pic with a 16-byte list. A picture the list names, as the show
// finds it beside the list or as given here, is never the list written.
TEST(Playlist, APictureItNamesIsNeverOverwritten) {
  ScratchDir dir;
  // Of the right size and filled with one byte, so that a single changed byte or a list written
  // over it would show in the comparison.
  const std::string picture(64768, '\x2a');
  write_file(dir.file("a.pic"), picture);
  struct Case {
    std::vector<std::string> args;
    // The folder the program is started in, which decides what a relative name refers to.
    std::string cwd;
  };
  // In the first case the picture's bare name does not lead to the file from where the test runs;
  // it is recognised only when joined to the list's folder. The last case spells the same file in
  // two ways, './a.pic' and 'a.pic'.
  std::vector<Case> cases = {
      {{dir.file("a.pic"), "a.pic"}, ""},            // beside the list
      {{dir.file("a.pic"), dir.file("a.pic")}, ""},  // as given
      {{"a.pic", "a.pic"}, dir.path()},              // both from the show's folder
      {{"./a.pic", "--seconds", "3", "a.pic"}, dir.path()},
  };
  std::vector<std::string> names{"a.pic"};
#ifndef _WIN32
  // The link has another name than the picture it leads to, so comparing path texts would miss it.
  // b.pic does not exist, which must not keep a.pic, named after it, from being protected.
  std::filesystem::create_symlink("a.pic", dir.file("link.pic"));
  cases.push_back({{dir.file("link.pic"), "b.pic", "a.pic"}, ""});  // through a link
  names.push_back("link.pic");
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args{bin("pic"), "playlist"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult r = run_program(args, {}, c.cwd);
    // The status is 1 because the command line is well formed and it is the write that is refused.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("pic: " + c.args[0] + ": cannot write: it is also an input of this run", 0), 0u) << r.err;
    EXPECT_EQ(read_file(dir.file("a.pic")), picture);
  }
  // Neither a new list nor a temporary file may have joined the picture and the link.
  EXPECT_EQ(names_in(dir.path()), names);
}

// The show plays what the command writes: each picture once, then its end.
TEST(Playlist, TheShowPlaysEachPictureOnce) {
  ScratchDir dir;
  write_file(dir.file("one.pic"), bytes_text(known_picture()));
  write_file(dir.file("two.pic"), bytes_text(known_picture()));
  // The list is written beside the pictures but names them without a folder, which is why the show
  // is started in that folder below.
  ASSERT_EQ(pic_run({"playlist", "--once", "--seconds", "1", dir.file("pics.fil"), "one.pic", "two.pic"}).exit_code,
            0);
  const ChildResult show = run_program({bin("slideshow")}, "", dir.path(),
                                       {"SLIDESHOW_DISPLAY=capture:" + dir.file("frames")});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  // The record is compared whole, so a show that started over or did not go back to text mode,
  // 03h, at its end would fail.
  EXPECT_EQ(read_file(dir.file("frames/events")), "mode 13h\ndac 0 256\ndac 0 256\ndac 0 256\ndac 0 256\nmode 03h\n");
}

// ---- file access ----

TEST(FileIo, ReplacesWholeOrNotAtAll) {
  ScratchDir dir;
  std::string error;
  const std::string text = "new contents";
  write_file(dir.file("f"), "old");
  ASSERT_TRUE(write_output_file(dir.file("f"), text_bytes(text), error)) << error;
  EXPECT_EQ(read_file(dir.file("f")), text);
  // If the new contents pass through a temporary file on the way, it must be gone once the write
  // has succeeded.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});

  EXPECT_FALSE(write_output_file(dir.file("missing/f"), text_bytes(text), error));
  EXPECT_EQ(error, "No such file or directory");
  // A folder at the output path has to survive, and the listing afterwards shows it in place with
  // nothing added.
  std::filesystem::create_directory(dir.file("d"));
  EXPECT_FALSE(write_output_file(dir.file("d"), text_bytes(text), error));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"d", "f"}));

  std::vector<std::uint8_t> bytes;
  // A folder may be opened for reading on Linux and fail only at the first read, so this covers
  // errors that come after the opening.
  EXPECT_FALSE(read_whole_file(dir.file("d"), bytes, error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_TRUE(read_whole_file(dir.file("f"), bytes, error));
  EXPECT_EQ(bytes_text(bytes), text);
}

// What sits at the output path decides how it is written: `pic encode x.jpg
// /dev/full` used to replace the device with a regular file, and a FIFO or a
// symbolic link became a regular file too.
TEST(FileIo, ReplacesOnlyARegularFileAndWritesIntoDevicesAndFifos) {
  const std::string text = "new contents";
  // Each case builds its own output path in a fresh folder and brings its own check for
  // afterwards, so that one loop can treat links, devices and folders alike.
  struct Case {
    const char* what;
    std::function<std::string(const ScratchDir&)> make;  // gives the path to write
    bool ok;
    std::string error;
    std::function<void(const ScratchDir&, const std::string&)> after;
  } cases[] = {
      {"a link to a regular file",
       [](const ScratchDir& d) {
         // The link holds the relative name 'target', which is resolved from the link's own folder
         // and not from where the test runs.
         write_file(d.file("target"), "old");
         std::filesystem::create_symlink("target", d.file("out"));
         return d.file("out");
       },
       true, "",
       [&](const ScratchDir& d, const std::string& out) {
         EXPECT_TRUE(std::filesystem::is_symlink(out));
         EXPECT_EQ(read_file(d.file("target")), text);
       }},
      {"a link to nothing yet",
       [](const ScratchDir& d) {
         // The folder exists but the file in it does not: writing through the link has to create
         // sub/made and leave the link a link.
         std::filesystem::create_directory(d.file("sub"));
         std::filesystem::create_symlink("sub/made", d.file("out"));
         return d.file("out");
       },
       true, "",
       [&](const ScratchDir& d, const std::string& out) {
         EXPECT_TRUE(std::filesystem::is_symlink(out));
         EXPECT_EQ(read_file(d.file("sub/made")), text);
       }},
      {"/dev/null", [](const ScratchDir&) { return std::string("/dev/null"); }, true, "",
       [](const ScratchDir&, const std::string& out) { EXPECT_TRUE(std::filesystem::is_character_file(out)); }},
      {"/dev/full", [](const ScratchDir&) { return std::string("/dev/full"); }, false, "No space left on device",
       [](const ScratchDir&, const std::string& out) { EXPECT_TRUE(std::filesystem::is_character_file(out)); }},
      {"a directory", [](const ScratchDir& d) { return d.path(); }, false, "Is a directory",
       [](const ScratchDir&, const std::string& out) { EXPECT_TRUE(std::filesystem::is_directory(out)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string out = c.make(dir);
    // Listed after make has run, so the links and files it set up belong to the expected state.
    auto before = names_in(dir.path());
    std::string error;
    EXPECT_EQ(write_output_file(out, text_bytes(text), error), c.ok) << error;
    EXPECT_EQ(error, c.error);
    c.after(dir, out);
    EXPECT_EQ(names_in(dir.path()), before);  // no temporary left, nothing beside
  }

  // A FIFO gets the bytes as they are written, and stays a FIFO.
  ScratchDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string got;
  // Opening a FIFO for writing waits until a reader has it open, so the reader needs a thread of
  // its own; in one thread the test would stand still.
  std::thread reader([&] { got = read_file(fifo); });
  std::string error;
  // EXPECT, not ASSERT: a failure must still reach the join, because destroying a std::thread that
  // was not joined ends the program.
  EXPECT_TRUE(write_output_file(fifo, text_bytes(text), error)) << error;
  // `got` is filled by the other thread, and the join is what makes it ready to be read here.
  reader.join();
  EXPECT_EQ(got, text);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
}

}  // namespace
