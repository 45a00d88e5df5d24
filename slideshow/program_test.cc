// build/bin/slideshow as a user runs it, with the capture display and the
// keyboard on standard input.
#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "testing/gtest/bytes.h"
#include "testing/pc_fakes.h"
#include "testing/process.h"
#include "slideshow/program_test_util.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::eventually;
using testing_support::expected_screen;
using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::make_picture;
using testing_support::Child;
using testing_support::ChildInput;
using testing_support::read_file;
using testing_support::same_bytes;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

using slideshow_testing::Program;

// A full screen is 320 * 200 * 3 = 192,000 bytes after the 15-byte header, so a frame file holds
// 192,015.
std::string ppm(const std::string& screen) { return "P6\n320 200\n255\n" + screen; }

TEST_F(Program, ShowsEveryPictureFromBlack) {
  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nB.PIC\r\n\r\n");
  ChildResult r = run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Each picture gives two dac lines and two frames, black first and then the picture, so two
  // pictures make frames 1 to 4. The mode changes make no frame.
  const std::string want = "mode 13h\ndac 0 256\ndac 0 256\ndac 0 256\ndac 0 256\nmode 03h\n";
  EXPECT_EQ(events(), want) << first_difference(want, events());
  const std::string black = ppm(std::string(320 * 200 * 3, '\0'));
  EXPECT_TRUE(same_bytes(black, frame(1)));
  EXPECT_TRUE(same_bytes(ppm(expected_screen(make_picture(1))), frame(2)));
  EXPECT_TRUE(same_bytes(black, frame(3)));
  EXPECT_TRUE(same_bytes(ppm(expected_screen(make_picture(2))), frame(4))) << "B.PIC is b.pic, as DOS names go";
  EXPECT_FALSE(file_exists(capture + "/000005.ppm"));
}

// The fixture writes only the pictures, so here the program finds no playlist. The exit code is
// the number in the error line, 2.
TEST_F(Program, MissingPlaylistIsFatal) {
  ChildResult r = run();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "Runtime error 002 at 0000:0061.\r\n");
  EXPECT_EQ(r.err, "slideshow: pics.fil: not found\n");
  EXPECT_EQ(events(), "mode 13h\n") << "the screen stays in graphics mode";
}

TEST_F(Program, BadDelayIsFatal) {
  // A leading digit is not enough: 5s is refused, not read as 5, before any picture is shown.
  write_file(dir.file("pics.fil"), "5s\r\na.pic\r\nb.pic\r\n");
  ChildResult r = run();
  EXPECT_EQ(r.exit_code, 106);
  EXPECT_EQ(r.out, "Runtime error 106 at 0000:0079.\r\n");
  EXPECT_EQ(r.err, "slideshow: pics.fil: the first line is not a number of seconds\n");
  EXPECT_EQ(events(), "mode 13h\n");
}

// A list written with Linux line ends is read as the show always read it
// (one long line: nothing shown), with a note that says what to do.
TEST_F(Program, LineFeedsAloneGetANoteAndTheShowRunsAsItAlwaysHas) {
  const struct {
    const char* playlist;
    bool note;
  } cases[] = {
      {"1\na.pic\nb.pic\nloop\n", true},
      {"1\r\na.pic\r\nb.pic\r\n\r\n", false},
      {"1\ra.pic\rb.pic\r\r", false},  // CR alone ends a line too
      {"1\r\na.pic\nb.pic\r\n\r\n", false},  // a name holding a line feed is the user's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playlist);
    write_file(dir.file("pics.fil"), c.playlist);
    ChildResult r = run();
    EXPECT_EQ(r.exit_code, 0);
    const std::string note = "slideshow: pics.fil ends its lines with line feeds alone";
    // rfind from position 0 matches only at the start, so this asks whether standard error begins
    // with the note. Cases without it may still print other lines.
    EXPECT_EQ(r.err.rfind(note, 0) == 0, c.note) << r.err;
    if (c.note) {
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
      EXPECT_NE(r.err.find("pic playlist"), std::string::npos);
      EXPECT_EQ(events(), "mode 13h\nmode 03h\n") << "nothing shown, as before";
    }
    // run() puts a new descriptor in stdin_fd on each call, so each round closes its own. The -1
    // keeps the destructor from closing the last one twice.
    testing_support::close_input_file(stdin_fd);
    stdin_fd = -1;
  }
}

TEST_F(Program, FailedPictureGivesTheErrorLine) {
  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nnone.pic\r\nb.pic\r\nx\r\n");
  ChildResult r = run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "There was an error: number => 4\r\nslideshow: none.pic: cannot be opened (not found)\n")
      << "the console is standard error without a terminal, the naming line after it";
  // One pair of dac lines: a.pic was shown, and the failure of none.pic ended the show before
  // b.pic, still with text mode back and exit code 0.
  EXPECT_EQ(events(), "mode 13h\ndac 0 256\ndac 0 256\nmode 03h\n");
}

TEST_F(Program, WaitingKeyEndsTheShowAndStaysUnread) {
  // With an hour's delay, a missed key would hold the test up instead of letting it pass. The key
  // waits from the start, yet a.pic still comes up in full.
  write_file(dir.file("pics.fil"), "3600\r\na.pic\r\nb.pic\r\nx\r\n");
  ChildResult r = run("k");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(events(), "mode 13h\ndac 0 256\ndac 0 256\nmode 03h\n");
  // The child shares this descriptor's offset, so reading the key would have moved it to 1.
  EXPECT_EQ(testing_support::input_offset(stdin_fd), 0) << "the key was read";
}

TEST_F(Program, CaptureStartsAfresh) {
  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nx\r\n");
  ASSERT_EQ(run().exit_code, 0);
  // An empty playlist shows nothing and ends normally, so a frame found after this run would be
  // left from the first one. Clearing the folder must spare notes.txt, which the capture did not
  // make.
  write_file(dir.file("pics.fil"), "");
  write_file(capture + "/notes.txt", "mine");
  ChildResult r = run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(events(), "mode 13h\nmode 03h\n");
  EXPECT_FALSE(file_exists(capture + "/000001.ppm"));
  EXPECT_EQ(read_file(capture + "/notes.txt"), "mine");
}

TEST_F(Program, HelpAndIgnoredArguments) {
  // There is no pics.fil yet, so exit code 0 also shows that help does not need a playlist.
  ChildResult help = run("", {}, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: slideshow\n", 0), 0u) << help.out;
  EXPECT_FALSE(file_exists(capture)) << "--help shows nothing";

  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nx\r\n");
  ChildResult r = run("", {}, {"pics.fil", "-x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(events(), "mode 13h\ndac 0 256\ndac 0 256\nmode 03h\n");
}

}  // namespace
