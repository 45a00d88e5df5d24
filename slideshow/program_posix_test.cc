// build/bin/slideshow ended by Ctrl-C from a signal or its terminal, and
// given a FIFO, a device or a file size limit: POSIX only; and its display
// settings, whose messages are the Linux build's (its window, its host's
// wording of a capture folder that cannot be made).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "slideshow/program_test_util.h"
#include "testing/files.h"
#include "testing/process.h"

using slideshow_testing::Program;
using testing_support::bin;
using testing_support::Child;
using testing_support::ChildInput;
using testing_support::ChildResult;
using testing_support::eventually;
using testing_support::file_exists;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

TEST_F(Program, CtrlBreakDuringTheShow) {
  write_file(dir.file("pics.fil"), "3600\r\na.pic\r\nb.pic\r\nx\r\n");
  Child p(testing_support::Program{{bin("slideshow")}, dir.path(), {"SLIDESHOW_DISPLAY=capture:" + capture}}, ChildInput::pipe(),
          Child::Session::own);  // stdin: an idle pipe
  ASSERT_TRUE(eventually([&] { return events() == "mode 13h\ndac 0 256\ndac 0 256\n"; })) << events();
  p.send_signal(SIGINT);
  ChildResult r = p.wait();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "^C\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(events(), "mode 13h\ndac 0 256\ndac 0 256\nmode 03h\n");
}

// Files that are not files: a FIFO opened for reading used to block for
// ever, /dev/zero to feed the playlist reader without end. Each is refused
// as DOS refuses a device it cannot read as a file (error 5), at once.
TEST_F(Program, FilesThatAreNotFilesAreRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> make;
    int exit_code;
    std::string out, err, events;
  } cases[] = {
      {"pics.fil a FIFO", [](const ScratchDir& d) { ASSERT_EQ(mkfifo(d.file("pics.fil").c_str(), 0666), 0); }, 5,
       "Runtime error 005 at 0000:0061.\r\n", "slideshow: pics.fil: access denied\n", "mode 13h\n"},
      {"pics.fil leading to /dev/zero",
       [](const ScratchDir& d) { ASSERT_EQ(symlink("/dev/zero", d.file("pics.fil").c_str()), 0); }, 5,
       "Runtime error 005 at 0000:0061.\r\n", "slideshow: pics.fil: access denied\n", "mode 13h\n"},
      {"pics.fil a directory", [](const ScratchDir& d) { ASSERT_EQ(mkdir(d.file("pics.fil").c_str(), 0777), 0); }, 5,
       "Runtime error 005 at 0000:0061.\r\n", "slideshow: pics.fil: access denied\n", "mode 13h\n"},
      {"a picture a FIFO",
       [](const ScratchDir& d) {
         write_file(d.file("pics.fil"), "0\r\nfifo.pic\r\nx\r\n");
         ASSERT_EQ(mkfifo(d.file("fifo.pic").c_str(), 0666), 0);
       },
       0, "", "There was an error: number => 4\r\nslideshow: fifo.pic: cannot be opened (access denied)\n",
       "mode 13h\nmode 03h\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.file("pics.fil"));
    c.make(dir);
    ChildResult r = run();
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(events(), c.events);
    testing_support::close_input_file(stdin_fd);
    stdin_fd = -1;
  }
}

// One Ctrl-C at the terminal ends a show whatever it is doing: here reading
// a playlist line that never ends (64 GiB without a line end), where the
// key test of the show is never reached.
TEST_F(Program, OneCtrlCEndsAShowStuckInAPlaylistLine) {
  write_file(dir.file("pics.fil"), "0\r\n");
  std::filesystem::resize_file(dir.file("pics.fil"), std::uintmax_t{64} << 30);
  Child p(testing_support::Program{{bin("slideshow")}, dir.path(), {"SLIDESHOW_DISPLAY=capture:" + capture}},
          ChildInput::terminal());
  ASSERT_TRUE(eventually([&] { return events() == "mode 13h\n"; })) << events();
  usleep(200000);  // well into the line by now
  p.write_input("\x03");
  ChildResult r = p.wait();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("^C\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(events(), "mode 13h\nmode 03h\n");
}

// A capture that cannot be written ends the show at the first failed write
// (it carried on through the whole playlist): back to text mode, the file
// and the reason said once, exit code 1.
TEST_F(Program, AFailedCaptureWriteEndsTheShow) {
  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nnone.pic\r\nb.pic\r\nx\r\n");
  Child p(
      [&] {
        rlimit small{100000, 100000};  // a frame is 192,015 bytes: as a full disk does, the first one fails
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_IGN);
        testing_support::exec_program({{bin("slideshow")}, dir.path(), {"SLIDESHOW_DISPLAY=capture:" + capture}});
      },
      ChildInput::bytes(""), Child::Session::own);
  ChildResult r = p.wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "capture: " + capture + "/000001.ppm: File too large\n") << "no error line of none.pic";
  EXPECT_EQ(events(), "mode 13h\n");
}

TEST_F(Program, DisplaySettings) {
  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nx\r\n");
  write_file(dir.file("plain"), "");
  const std::string unseen =
      "slideshow: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); the show runs unseen\n";
  struct Case {
    std::string setting;  // "-" unsets the variable
    int exit_code;
    std::string err;
  } cases[] = {
      {"SLIDESHOW_DISPLAY=none", 0, ""},
      {"SLIDESHOW_DISPLAY", 0, unseen},
      {"SLIDESHOW_DISPLAY=window", 0, unseen},
      {"SLIDESHOW_DISPLAY=vga", 1,
       "slideshow: SLIDESHOW_DISPLAY: unknown display \"vga\" (use window, capture:DIR or none)\n"},
      {"SLIDESHOW_DISPLAY=capture:" + dir.file("plain/cap"), 1,
       "slideshow: capture: " + dir.file("plain/cap") + ": Not a directory\n"},
  };
  for (const Case& k : cases) {
    // As in CI: no display, so the window cannot be had.
    ChildResult r = run("", {k.setting, "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.exit_code, k.exit_code) << k.setting;
    EXPECT_EQ(r.err, k.err) << k.setting;
    EXPECT_FALSE(file_exists(capture)) << k.setting;
    testing_support::close_input_file(stdin_fd);
    stdin_fd = -1;
  }
}

}  // namespace
