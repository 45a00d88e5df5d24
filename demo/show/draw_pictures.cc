// Draws the demo show's pictures as PNG files: a fairway, a sunset over the
// sea (16:9, so it is cut to fit the screen), a test card whose circle must
// look round on the screen, and a golf ball on its tee (portrait, so it
// stands between black bars).
//
// Usage: draw_pictures DIR   (writes DIR/fairway.png, sunset.png, testcard.png, ball.png)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/pic/file_io.h"
#include "tools/pic/image.h"

namespace {

using pic::RgbImage;

struct Colour {
  double r = 0, g = 0, b = 0;  // 0 to 1
};

Colour mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour scale(Colour c, double k) { return {c.r * k, c.g * k, c.b * k}; }

double smooth(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Value noise, the same on every machine: a hash of the lattice point.
double hash(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xffff) / 65535.0;
}

double noise(double x, double y) {
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  const double fx = x - ix, fy = y - iy;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double top = hash(ix, iy) + (hash(ix + 1, iy) - hash(ix, iy)) * sx;
  const double bottom = hash(ix, iy + 1) + (hash(ix + 1, iy + 1) - hash(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

double clouds(double x, double y) {
  return noise(x, y) * 0.5 + noise(2 * x, 2 * y) * 0.3 + noise(4 * x, 4 * y) * 0.2;
}

// Each pixel is the mean of four samples of `scene` (u across 0..1, v down
// 0..1, both in units of the image's height for round shapes).
RgbImage draw(int width, int height, const std::function<Colour(double, double)>& scene) {
  RgbImage image(width, height);
  const double unit = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour sum;
      for (double dy : {0.25, 0.75}) {
        for (double dx : {0.25, 0.75}) {
          const Colour c = scene((x + dx) / unit, (y + dy) / unit);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      }
      auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v / 4, 0.0, 1.0) * 255)); };
      image.set(x, y, {byte(sum.r), byte(sum.g), byte(sum.b)});
    }
  }
  return image;
}

// A view down a fairway to the green, 4:3. u runs 0 to 4/3.
Colour fairway(double u, double v) {
  const double horizon = 0.46 + 0.025 * std::sin(u * 5.0) + 0.012 * std::sin(u * 13.0 + 1);
  if (v < horizon) {
    Colour sky = mix({0.16, 0.35, 0.72}, {0.74, 0.85, 0.95}, v / horizon);
    const double sun = std::hypot(u - 1.08, v - 0.14);
    sky = mix(sky, {1.0, 0.98, 0.86}, std::exp(-sun * 9) * 0.8);
    if (sun < 0.045) sky = {1.0, 0.99, 0.9};
    const double c = smooth(0.55, 0.8, clouds(u * 4, v * 9));
    sky = mix(sky, {0.97, 0.97, 0.99}, c * smooth(0.0, 0.25, v));
    // Far trees on the horizon.
    const double trees = horizon - 0.035 * (0.6 + 0.4 * noise(u * 40, 0.5));
    if (v > trees) return mix({0.10, 0.25, 0.16}, {0.18, 0.32, 0.22}, noise(u * 90, v * 90));
    return sky;
  }
  const double depth = (v - horizon) / (1 - horizon);  // 0 far, 1 near
  const double centre = 0.66 + (0.58 - 0.66) * depth;
  const double half = 0.05 + 0.5 * depth;
  const double across = (u - centre) / half;
  Colour grass;
  if (std::abs(across) < 1) {
    const bool stripe = static_cast<int>(std::floor(across * 3 + 3)) % 2 == 0;
    grass = stripe ? Colour{0.30, 0.62, 0.22} : Colour{0.24, 0.52, 0.18};
  } else {
    grass = mix({0.16, 0.38, 0.12}, {0.22, 0.44, 0.14}, noise(u * 60, v * 200));
  }
  grass = scale(grass, 0.75 + 0.35 * depth);
  // The green and its flag.
  const double gx = (u - 0.70) / 0.11, gy = (v - 0.535) / 0.022;
  if (gx * gx + gy * gy < 1) grass = mix({0.42, 0.78, 0.32}, {0.36, 0.70, 0.28}, gy * 0.5 + 0.5);
  // A bunker in front of it.
  const double bx = (u - 0.52) / 0.09, by = (v - 0.60) / 0.03;
  if (bx * bx + by * by < 1) grass = mix({0.93, 0.85, 0.62}, {0.80, 0.70, 0.48}, by * 0.5 + 0.5);
  return grass;
}

Colour fairway_with_flag(double u, double v) {
  if (std::abs(u - 0.71) < 0.0025 && v > 0.40 && v < 0.54) return {0.97, 0.97, 0.95};
  if (u > 0.7125 && u < 0.77 && v > 0.40 && v < 0.40 + 0.04 * (1 - (u - 0.7125) / 0.0575))
    return {0.88, 0.10, 0.10};
  // A ball in the foreground.
  const double d = std::hypot(u - 0.45, v - 0.90);
  if (d < 0.025) {
    const double light = 0.75 + 0.25 * std::cos(std::hypot(u - 0.44, v - 0.89) * 40);
    return scale({0.98, 0.98, 0.96}, light);
  }
  return fairway(u, v);
}

// The sun going down over the sea, 16:9 (u runs 0 to 16/9).
Colour sunset(double u, double v) {
  const double horizon = 0.62;
  const double sun_u = 1.05, sun_v = 0.55;
  if (v < horizon) {
    Colour sky = v < 0.35 ? mix({0.20, 0.10, 0.35}, {0.75, 0.30, 0.35}, v / 0.35)
                          : mix({0.75, 0.30, 0.35}, {1.00, 0.62, 0.22}, (v - 0.35) / (horizon - 0.35));
    const double d = std::hypot(u - sun_u, v - sun_v);
    sky = mix(sky, {1.0, 0.85, 0.45}, std::exp(-d * 6) * 0.7);
    if (d < 0.08) sky = mix({1.0, 0.95, 0.70}, {1.0, 0.75, 0.35}, d / 0.08);
    const double band = smooth(0.6, 0.75, clouds(u * 3, v * 14));
    sky = mix(sky, {0.45, 0.15, 0.30}, band * 0.8);
    // A headland on the left, with a flag on it, both inside the part that
    // fills the screen (the middle 3/4 of the width).
    const double land = horizon - 0.12 * smooth(0.95, 0.2, u) - 0.02 * noise(u * 30, 1);
    if (v > land) return {0.08, 0.04, 0.10};
    if (std::abs(u - 0.42) < 0.002 && v > land - 0.12) return {0.08, 0.04, 0.10};
    if (u > 0.422 && u < 0.47 && v > horizon - 0.24 && v < horizon - 0.24 + 0.03 * (1 - (u - 0.422) / 0.048))
      return {0.08, 0.04, 0.10};
    return sky;
  }
  const double depth = (v - horizon) / (1 - horizon);
  Colour sea = mix({0.55, 0.25, 0.30}, {0.10, 0.06, 0.18}, depth);
  const double wave = std::sin(v * v * 900 + noise(u * 8, v * 40) * 6);
  const double column = std::exp(-std::pow((u - sun_u) / (0.05 + 0.25 * depth), 2));
  sea = mix(sea, {1.0, 0.80, 0.45}, column * smooth(0.2, 0.9, wave));
  return sea;
}

// Colour bars, ramps, a grid and a circle that is round only when the
// screen's shape is kept. 4:3.
Colour testcard(double u, double v) {
  const double width = 4.0 / 3;
  const double d = std::hypot(u - width / 2, v - 0.5);
  if (std::abs(d - 0.40) < 0.008) return {1, 1, 1};
  if (v < 0.16) {
    static const Colour bars[] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    return scale(bars[std::clamp(static_cast<int>(u / width * 8), 0, 7)], 0.75);
  }
  if (v > 0.84) {
    const double t = u / width;
    if (v < 0.89) return {t, t, t};
    if (v < 0.92) return {t, 0, 0};
    if (v < 0.95) return {0, t, 0};
    return {0, 0, t};
  }
  const double cell = 1.0 / 12;
  if (std::fmod(u + 1, cell) < 0.004 || std::fmod(v + 1, cell) < 0.004) return {0.6, 0.6, 0.6};
  if (std::abs(u - width / 2) < 0.003 || std::abs(v - 0.5) < 0.003) return {1, 1, 1};
  if (d < 0.40) return mix({0.10, 0.30, 0.55}, {0.05, 0.12, 0.25}, d / 0.40);
  return {0.12, 0.12, 0.14};
}

// A shaded, dimpled golf ball on a tee, 3:4 (u runs 0 to 3/4).
Colour ball(double u, double v) {
  const double cu = 0.375, cv = 0.46, radius = 0.22;
  const double x = (u - cu) / radius, y = (v - cv) / radius;
  const double r2 = x * x + y * y;
  if (r2 < 1) {
    const double z = std::sqrt(1 - r2);
    // Dimples: a lattice on the sphere's surface darkens near its points.
    const double lat = std::asin(std::clamp(y, -1.0, 1.0)), lon = std::atan2(x, z);
    const double dimple = std::pow(std::abs(std::sin(lat * 14) * std::sin(lon * 14)), 0.4);
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    const double diffuse = std::max(0.0, x * lx + y * ly + z * lz);
    const double highlight = std::pow(std::max(0.0, diffuse), 30);
    const double light = 0.22 + 0.70 * diffuse * (0.85 + 0.15 * dimple);
    return mix(scale({0.97, 0.97, 0.94}, light), {1, 1, 1}, highlight);
  }
  // The tee under the ball.
  if (v > cv + radius * 0.9 && v < 0.82) {
    const double half = v < cv + radius * 1.15 ? 0.06 * (1 - (v - cv - radius * 0.9) / (radius * 0.3)) + 0.012 : 0.012;
    if (std::abs(u - cu) < half) return mix({0.85, 0.55, 0.25}, {0.55, 0.32, 0.12}, (u - cu + half) / (2 * half));
  }
  if (v > 0.74) {
    const double blade = noise(u * 220, v * 18);
    return mix({0.10, 0.30, 0.08}, {0.35, 0.65, 0.22}, blade * (0.6 + 0.4 * (v - 0.74) / 0.26));
  }
  // Out-of-focus trees and sky behind.
  return mix({0.55, 0.75, 0.92}, {0.20, 0.42, 0.22}, smooth(0.3, 0.7, v) * (0.6 + 0.4 * noise(u * 6, v * 6)));
}

bool save(const std::string& path, const RgbImage& image) {
  std::string error;
  if (pic::write_output_file(path, pic::png_file(image), error)) return true;
  std::fprintf(stderr, "draw_pictures: %s: cannot write: %s\n", path.c_str(), error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: draw_pictures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = save(dir + "/fairway.png", draw(1280, 960, fairway_with_flag));
  ok = save(dir + "/sunset.png", draw(1600, 900, sunset)) && ok;
  ok = save(dir + "/testcard.png", draw(1024, 768, testcard)) && ok;
  ok = save(dir + "/ball.png", draw(768, 1024, ball)) && ok;
  return ok ? 0 : 1;
}
