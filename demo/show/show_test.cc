// The demo show as built: a playlist the show runs over and over, and
// well-formed pictures that look as drawn.
#include <gtest/gtest.h>

#include <string>

#include "slideshow/picture_format.h"
#include "testing/files.h"
#include "tools/pic/info.h"

namespace {

using testing_support::first_difference;
using testing_support::read_file;

const std::string show_dir = DEMO_SHOW_DIR;

pic::PictureBytes picture(const std::string& name) {
  const std::string bytes = read_file(show_dir + "/" + name);
  pic::PictureBytes p{};
  EXPECT_EQ(bytes.size(), pic::picture_size) << name;
  std::copy_n(bytes.begin(), std::min(bytes.size(), p.size()), p.begin());
  return p;
}

pic::Rgb8 shown(const pic::PictureBytes& p, int x, int y) {
  return pic::dac_to_8bit(pic::table_entry(p, pic::pixel(p, x, y)));
}

TEST(DemoShow, PlaylistLoopsOverEveryPicture) {
  // CR LF line ends; "loop" last, where a name would never be shown.
  const std::string expected = "4\r\nfairway.pic\r\nsunset.pic\r\ntestcard.pic\r\nball.pic\r\nloop\r\n";
  const std::string actual = read_file(show_dir + "/pics.fil");
  EXPECT_EQ(actual, expected) << first_difference(expected, actual);
  for (const char* name : {"fairway.pic", "sunset.pic", "testcard.pic", "ball.pic"}) {
    const std::string bytes = read_file(show_dir + "/" + name);
    const pic::PictureFacts facts =
        pic::examine_picture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(facts.well_formed()) << name << "\n" << pic::describe_picture(name, facts);
    EXPECT_GT(facts.entries_used, 200) << name << ": a drawing of many shades uses most of the table";
  }
}

TEST(DemoShow, PicturesKeepTheirShape) {
  // The test card's circle, 0.4 of the height in radius, is 80 rows high
  // and 96 pixels wide on the screen: round when seen at 4:3.
  const pic::PictureBytes card = picture("testcard.pic");
  auto white = [&](int x, int y) {
    const pic::Rgb8 c = shown(card, x, y);
    return c.red > 220 && c.green > 220 && c.blue > 220;
  };
  for (auto [x, y] : {std::pair{160, 20}, {160, 179}, {64, 100}, {255, 100}}) {
    EXPECT_TRUE(white(x, y)) << "on the circle at " << x << "," << y;
    // Six pixels further out is beside it.
    EXPECT_FALSE(white(x + (x - 160) / 16, y + (y - 100) / 13)) << "beside the circle at " << x << "," << y;
  }
  // The portrait ball stands between black bars; the 16:9 sunset fills the
  // screen (its sides cut off).
  const pic::PictureBytes ball = picture("ball.pic");
  const pic::PictureBytes sunset = picture("sunset.pic");
  for (int y = 0; y < pic::screen_height; y += 10) {
    EXPECT_EQ(shown(ball, 0, y), (pic::Rgb8{0, 0, 0}));
    EXPECT_EQ(shown(ball, 319, y), (pic::Rgb8{0, 0, 0}));
    EXPECT_NE(shown(ball, 160, y), (pic::Rgb8{0, 0, 0}));
    EXPECT_NE(shown(sunset, 160, y), (pic::Rgb8{0, 0, 0})) << "row " << y;
  }
}

}  // namespace
