/*
 * Drives the capture display through the emulated PC's video interrupt and checks the files it
 * leaves in a scratch directory: a text log of events and numbered PPM frames. CapturedPc opens
 * the display, builds a Pc on it with fake devices and keeps that Pc current until its scope ends.
 * The log and the frame are then compared byte for byte. Other cases cover what opening does to
 * files already there and how it fails.
 */
#include "pc/backends/capture_display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pc/pc.h"
#include "testing/files.h"
#include "testing/pc_fakes.h"

using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// A Pc whose screen is a capture into `dir`.
struct CapturedPc {
  explicit CapturedPc(const std::string& dir) {
    std::string error;
    display = platform::CaptureDisplay::open(dir, error);
    EXPECT_TRUE(display) << error;
    pc = std::make_unique<platform::Pc>(platform::PcDevices{*display, keyboard, clock, console, out});
    previous = platform::set_pc(pc.get());
  }
  ~CapturedPc() {
    // The Pc goes first, while the devices it was built on still exist.
    pc.reset();
    platform::set_pc(previous);
  }
  void interrupt(platform::Regs r) { platform::intr(platform::video_interrupt, r); }

  std::unique_ptr<platform::CaptureDisplay> display;
  testing_support::FakeKeyboard keyboard;
  testing_support::FakeClock clock;
  testing_support::StringSink console, out;
  std::unique_ptr<platform::Pc> pc;
  platform::Pc* previous;
};

TEST(CaptureDisplay, EventsAndFramesAsTheyHappen) {
  ScratchDir dir;
  const std::string capture = dir.file("cap");
  {
    CapturedPc m(capture);
    m.interrupt({.ax = 0x0013});
    // Pixels 0 to 3 of the top row; colour registers 0 to 3 with values
    // that show the widening and the low six bits.
    const std::uint8_t pixels[] = {0, 1, 2, 3};
    m.pc->write({0xA000, 0}, pixels);
    const std::uint8_t colours[] = {0, 0, 0, 1, 16, 63, 64, 0x7F, 0xFF, 32, 33, 48};
    m.pc->write({0x3000, 0}, colours);
    // AX 1012h loads a block of colour registers: BX is the first, CX the count and ES:DX the
    // table, three bytes a register, so 4 registers take the 12 bytes above.
    m.interrupt({.ax = 0x1012, .bx = 0, .cx = 4, .dx = 0, .es = 0x3000});
    m.interrupt({.ax = 0x0003});
    m.interrupt({.ax = 0x1012, .bx = 5, .cx = 2, .dx = 0, .es = 0x3000});  // in text mode: no frame
  }
  const std::string events = read_file(capture + "/events");
  const std::string want_events = "mode 13h\ndac 0 4\nmode 03h\ndac 5 2\n";
  EXPECT_EQ(events, want_events) << first_difference(want_events, events);

  std::string want_frame = "P6\n320 200\n255\n";
  // Each value is cut to six bits and widened as v * 4 + v / 16: 64 gives 0, 0x7F gives 63 and so
  // 255, 48 gives 192 + 3 = 195 (0xc3). The length 12 is spelled out because the literal begins
  // with zero bytes.
  want_frame += std::string("\x00\x00\x00" "\x04\x41\xff" "\x00\xff\xff" "\x82\x86\xc3", 12);
  // Pixels not written are 0 and show register 0, black here, so the other 191988 bytes are zero.
  want_frame += std::string(320 * 200 * 3 - 12, '\0');
  const std::string frame = read_file(capture + "/000001.ppm");
  EXPECT_EQ(frame, want_frame) << first_difference(want_frame, frame);
  EXPECT_FALSE(file_exists(capture + "/000002.ppm"));
}

TEST(CaptureDisplay, StartsAfreshButKeepsOtherFiles) {
  ScratchDir dir;
  write_file(dir.file("events"), "mode 13h\n");
  write_file(dir.file("000001.ppm"), "old");
  write_file(dir.file("000042.ppm"), "old");
  write_file(dir.file("keep.ppm"), "mine");
  // Seven digits where a frame's name has six, so opening must leave it alone.
  write_file(dir.file("0000001.ppm"), "mine");
  {
    CapturedPc m(dir.path());
    EXPECT_EQ(read_file(dir.file("events")), "");
    EXPECT_FALSE(file_exists(dir.file("000001.ppm")));
    EXPECT_FALSE(file_exists(dir.file("000042.ppm")));
    m.interrupt({.ax = 0x0013});
  }
  EXPECT_EQ(read_file(dir.file("events")), "mode 13h\n");
  EXPECT_EQ(read_file(dir.file("keep.ppm")), "mine");
  EXPECT_EQ(read_file(dir.file("0000001.ppm")), "mine");
}

TEST(CaptureDisplay, CreatesTheDirectoryOrSaysWhyNot) {
  ScratchDir dir;
  std::string error;
  EXPECT_TRUE(platform::CaptureDisplay::open(dir.file("a/b/c"), error)) << error;
  EXPECT_TRUE(file_exists(dir.file("a/b/c/events")));

  write_file(dir.file("plain"), "x");
  EXPECT_FALSE(platform::CaptureDisplay::open(dir.file("plain"), error));
  EXPECT_NE(error.find(dir.file("plain")), std::string::npos) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_FALSE(platform::CaptureDisplay::open("", error));
}

}  // namespace
