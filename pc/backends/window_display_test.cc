// The window display: where the screen goes in a window (the program in a
// real window is tests/window_test.cc).
#include "pc/backends/window_display.h"

#include <gtest/gtest.h>

#include <ostream>

namespace platform {
void PrintTo(const ScreenArea& a, std::ostream* out) {
  *out << a.width << " by " << a.height << " at " << a.x << "," << a.y;
}
}  // namespace platform

using platform::screen_area;
using platform::ScreenArea;

namespace {

TEST(ScreenArea, WholeMultiplesOfTheCrtShapeCentredOnBlack) {
  struct Case {
    int width, height;
    ScreenArea want;
  } cases[] = {
      {320, 240, {0, 0, 320, 240}},
      {960, 720, {0, 0, 960, 720}},
      {1000, 700, {180, 110, 640, 480}},   // 3 times would be 720 high
      {700, 1000, {30, 260, 640, 480}},
      {1920, 1080, {320, 60, 1280, 960}},  // a full HD screen: 4 times
      {2560, 1600, {320, 80, 1920, 1440}},
      {1280, 1024, {0, 32, 1280, 960}},
      {639, 479, {159, 119, 320, 240}},
      // Too small for 320 by 240: the largest 4:3 area.
      {300, 200, {17, 0, 266, 200}},
      {200, 300, {0, 75, 200, 150}},
      {319, 240, {0, 0, 319, 239}},
      {1, 1, {}},
      {0, 0, {}},
      {-5, 100, {}},
  };
  for (const Case& c : cases) {
    ScreenArea a = screen_area(c.width, c.height);
    EXPECT_EQ(a, c.want) << "in " << c.width << " by " << c.height;
  }
}

}  // namespace
