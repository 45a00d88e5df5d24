// build/bin/slideshow in a real window on an X server of the test's own
// (Xvfb), watched through screenshots and driven with keys pressed and the
// window closed as a user would (where the screen goes in the window is
// pc/backends/window_display_test.cc).
//
// HOLV_SLIDESHOW names another program to run instead, and
// HOLV_SLIDESHOW_LAUNCHER what runs it: the Windows build's slideshow.exe
// under wine (make test-windows), whose windows are X windows on the same
// server, so the Windows window is tested as the Linux one is.
#include "pc/backends/window_display.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/pc_fakes.h"
#include "testing/process.h"

// Last: Xlib's macros (None, Status, Bool) would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace platform {
void PrintTo(const ScreenArea& a, std::ostream* out) {
  *out << a.width << " by " << a.height << " at " << a.x << "," << a.y;
}
}  // namespace platform

using platform::ScreenArea;
using testing_support::bin;
using testing_support::ChildResult;
using testing_support::eventually;
using testing_support::expected_screen;
using testing_support::Child;
using testing_support::ChildInput;
using testing_support::Program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// A picture whose 256 colours are all distinct and none black, and whose
// neighbouring pixels differ, so that a screenshot shows any wrong colour,
// wrong pixel or wrong shape.
std::string test_picture(int seed) {
  std::string p(64768, '\0');
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = static_cast<char>(16 + i % 48);
    p[i * 3 + 1] = static_cast<char>(16 + (i / 48 * 9 + seed * 5) % 48);
    p[i * 3 + 2] = static_cast<char>(16 + (i * 7 + seed * 3) % 48);
  }
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p[768 + y * 320 + x] = static_cast<char>((x + 3 * y + seed * 40) % 256);
  return p;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// The show's command line: build/bin/slideshow, or HOLV_SLIDESHOW through
// HOLV_SLIDESHOW_LAUNCHER.
std::vector<std::string> slideshow_command() {
  const char* program = std::getenv("HOLV_SLIDESHOW");
  if (!program || !*program) return {bin("slideshow")};
  std::vector<std::string> argv;
  const char* launcher = std::getenv("HOLV_SLIDESHOW_LAUNCHER");
  if (launcher && *launcher) argv.push_back(launcher);
  argv.push_back(program);
  return argv;
}

bool under_wine() {
  const char* program = std::getenv("HOLV_SLIDESHOW");
  return program && std::string(program).ends_with(".exe");
}

constexpr int server_width = 1280;
constexpr int server_height = 1024;

// An X server of the test's own on a display number it picks itself. It
// dies with the test process, however that ends.
class XServer {
 public:
  // Empty, or why the server did not come up.
  std::string start(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(server_width) + "x" + std::to_string(server_height) + "x24";
    server_ = std::make_unique<Child>([&] {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    });
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return "Xvfb did not tell its display number";
    name_ = ":" + number.substr(0, number.find('\n'));
    // The show's window may go at any moment: a request on it that comes
    // too late fails, and the caller looks again.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    eventually([&] { return (x_ = XOpenDisplay(name_.c_str())) != nullptr; }, 20);
    if (!x_) return "cannot connect to Xvfb on " + name_;
    return {};
  }

  ~XServer() {
    if (x_) XCloseDisplay(x_);
    if (!server_) return;
    server_->send_signal(SIGTERM);
    eventually([&] { return server_->ended(); }, 5);  // if not, it is killed as it goes
  }

  const std::string& name() const { return name_; }
  ::Display* x() const { return x_; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
  ::Display* x_ = nullptr;
};

struct Placement {
  ::Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

// The show's window, when it is on the screen.
bool find_window(::Display* x, Placement& found) {
  ::Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
  bool ok = false;
  for (unsigned i = 0; i < count && !ok; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
    if (XFetchName(x, children[i], &name) && name && std::string(name) == "slideshow") {
      ::Window child;
      XTranslateCoordinates(x, children[i], root, 0, 0, &found.x, &found.y, &child);
      found.id = children[i];
      found.width = a.width;
      found.height = a.height;
      ok = true;
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return ok;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int px, int py) const { return &rgb[(static_cast<std::size_t>(py) * width + px) * 3]; }
};

Shot screenshot(::Display* x) {
  Shot s;
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, server_width, server_height, AllPlanes, ZPixmap);
  if (!image) return s;
  s.width = image->width;
  s.height = image->height;
  s.rgb.resize(static_cast<std::size_t>(s.width) * s.height * 3);
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<std::uint8_t>((pixel >> shift) & mask);
  };
  std::size_t at = 0;
  for (int py = 0; py < s.height; ++py)
    for (int px = 0; px < s.width; ++px) {
      unsigned long pixel = XGetPixel(image, px, py);
      s.rgb[at++] = channel(pixel, image->red_mask);
      s.rgb[at++] = channel(pixel, image->green_mask);
      s.rgb[at++] = channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return s;
}

// Whether the window shows `picture` scaled nearest neighbour to a 4:3 area
// centred on black, and where; `why` says what is wrong. A screen pixel may
// take the colour of any picture pixel it overlaps, as rounding at the edge
// of two picture pixels is the renderer's.
bool window_shows(::Display* x, const std::string& picture, ScreenArea& area, std::string& why) {
  Placement w;
  if (!find_window(x, w)) {
    why = "no window on the screen";
    return false;
  }
  Shot shot = screenshot(x);
  if (shot.rgb.empty()) {
    why = "no screenshot";
    return false;
  }
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int py = std::max(0, w.y); py < std::min(shot.height, w.y + w.height); ++py)
    for (int px = std::max(0, w.x); px < std::min(shot.width, w.x + w.width); ++px) {
      const std::uint8_t* c = shot.at(px, py);
      if (c[0] || c[1] || c[2]) {
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
      }
    }
  if (right < 0) {
    why = "the window is black";
    return false;
  }
  area = {left - w.x, top - w.y, right - left + 1, bottom - top + 1};
  const std::string where = " (picture at " + std::to_string(area.x) + "," + std::to_string(area.y) + ", " +
                            std::to_string(area.width) + " by " + std::to_string(area.height) + " in a window of " +
                            std::to_string(w.width) + " by " + std::to_string(w.height) + ")";
  if (std::abs(area.width * 3 - area.height * 4) > 4) {
    why = "not 4:3" + where;
    return false;
  }
  int margin_x = w.width - area.width - 2 * area.x, margin_y = w.height - area.height - 2 * area.y;
  if (margin_x < 0 || margin_x > 1 || margin_y < 0 || margin_y > 1) {
    why = "not centred" + where;
    return false;
  }
  const std::string source = expected_screen(picture);
  for (int py = 0; py < area.height; ++py) {
    int sy0 = py * 200 / area.height, sy1 = std::min(199, ((py + 1) * 200 - 1) / area.height);
    for (int px = 0; px < area.width; ++px) {
      int sx0 = px * 320 / area.width, sx1 = std::min(319, ((px + 1) * 320 - 1) / area.width);
      const std::uint8_t* got = shot.at(left + px, top + py);
      bool match = false;
      for (int sy = sy0; sy <= sy1 && !match; ++sy)
        for (int sx = sx0; sx <= sx1 && !match; ++sx) {
          const char* want = &source[(static_cast<std::size_t>(sy) * 320 + sx) * 3];
          match = got[0] == static_cast<std::uint8_t>(want[0]) && got[1] == static_cast<std::uint8_t>(want[1]) &&
                  got[2] == static_cast<std::uint8_t>(want[2]);
        }
      if (!match) {
        const char* want = &source[(static_cast<std::size_t>(sy0) * 320 + sx0) * 3];
        why = "pixel " + std::to_string(px) + "," + std::to_string(py) + " of the picture is " +
              std::to_string(got[0]) + "," + std::to_string(got[1]) + "," + std::to_string(got[2]) +
              ", picture pixel " + std::to_string(sx0) + "," + std::to_string(sy0) + " is " +
              std::to_string(static_cast<std::uint8_t>(want[0])) + "," +
              std::to_string(static_cast<std::uint8_t>(want[1])) + "," +
              std::to_string(static_cast<std::uint8_t>(want[2])) + where;
        return false;
      }
    }
  }
  return true;
}

// Presses the keys of a chord in order in the show's window, then lets them
// go in the reverse order, through the X server's test extension: to the
// program they are keys from a keyboard.
void press(::Display* x, std::initializer_list<KeySym> chord) {
  Placement w;
  ASSERT_TRUE(find_window(x, w));
  XSetInputFocus(x, w.id, RevertToPointerRoot, CurrentTime);
  for (KeySym k : chord) XTestFakeKeyEvent(x, XKeysymToKeycode(x, k), True, CurrentTime);
  for (auto k = std::rbegin(chord); k != std::rend(chord); ++k)
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, *k), False, CurrentTime);
  XSync(x, False);
}

// What a window manager sends when the user clicks the window's close box.
void close_window(::Display* x) {
  Placement w;
  ASSERT_TRUE(find_window(x, w));
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.id;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w.id, False, NoEventMask, &e);
  XSync(x, False);
}

class Window : public testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no X server to test on";
    std::string why = server.start(xvfb);
    ASSERT_EQ(why, "");
    write_file(dir.file("a.pic"), a);
    write_file(dir.file("b.pic"), b);
  }

  // The show in `dir` on the test's X server; a show that never ends is
  // killed after 150 seconds.
  std::unique_ptr<Child> start(const std::string& playlist, std::vector<std::string> env = {}) {
    write_file(dir.file("pics.fil"), playlist);
    std::vector<std::string> all = {"DISPLAY=" + server.name(), "WAYLAND_DISPLAY", "SLIDESHOW_DISPLAY",
                                    "SLIDESHOW_FULLSCREEN", "SDL_VIDEODRIVER"};
    all.insert(all.end(), env.begin(), env.end());
    std::vector<std::string> argv = {find_program("timeout"), "-s", "KILL", "150"};
    for (const std::string& word : slideshow_command()) argv.push_back(word);
    Program show{argv, dir.path(), all};
    return std::make_unique<Child>(show, ChildInput::pipe(), Child::Session::own);
  }

  // Waits until the window shows `picture`; false with what the screen last
  // showed instead.
  testing::AssertionResult comes_up(const std::string& picture, ScreenArea* where = nullptr) {
    std::string why;
    ScreenArea area;
    if (eventually([&] { return window_shows(server.x(), picture, area, why); }, 30)) {
      if (where) *where = area;
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << why;
  }

  XServer server;
  ScratchDir dir;
  const std::string a = test_picture(1);
  const std::string b = test_picture(2);
};

TEST_F(Window, ShowsEachPictureInTheCrtShape) {
  auto show = start("1\r\na.pic\r\nb.pic\r\nloop\r\n");
  ScreenArea area;
  ASSERT_TRUE(comes_up(a, &area));
  EXPECT_EQ(area.width % 320, 0) << "a whole multiple where it fits";
  ASSERT_TRUE(comes_up(b));
  ASSERT_TRUE(comes_up(a)) << "the loop starts over";
  press(server.x(), {XK_space});
  ChildResult r = show->wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("slideshow:"), std::string::npos) << r.err;
}

// Between two pictures the screen is black for the pixel copy alone, which
// is never presented: the middle of the window, read back as fast as the X
// server answers through several changes of picture, is never black.
TEST_F(Window, NeverShowsBlackBetweenPictures) {
  auto show = start("1\r\na.pic\r\nb.pic\r\nloop\r\n");
  ASSERT_TRUE(comes_up(a));
  Placement w;
  ASSERT_TRUE(find_window(server.x(), w));
  const int px = w.x + w.width / 2, py = w.y + w.height / 2;
  long samples = 0, black = 0, changes = 0;
  unsigned long last = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    XImage* image = XGetImage(server.x(), DefaultRootWindow(server.x()), px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) continue;
    unsigned long pixel = XGetPixel(image, 0, 0) & (image->red_mask | image->green_mask | image->blue_mask);
    XDestroyImage(image);
    ++samples;
    if (pixel == 0) ++black;
    if (samples > 1 && pixel != last) ++changes;
    last = pixel;
  }
  EXPECT_EQ(black, 0) << "of " << samples << " samples";
  EXPECT_GE(changes, 3) << "the pictures changed in the window";
  press(server.x(), {XK_space});
  EXPECT_EQ(show->wait().exit_code, 0);
}

TEST_F(Window, KeepsTheShapeWhenResized) {
  auto show = start("100\r\na.pic\r\nb.pic\r\n");
  ASSERT_TRUE(comes_up(a));
  struct Case {
    int width, height, picture_width;
  } cases[] = {{1000, 700, 640}, {700, 1000, 640}, {1280, 960, 1280}, {300, 200, 266}};
  for (const Case& c : cases) {
    Placement w;
    if (!find_window(server.x(), w)) break;
    XMoveResizeWindow(server.x(), w.id, 0, 0, c.width, c.height);
    XSync(server.x(), False);
    ScreenArea area;
    std::string why;
    // Drawn again within the picture's wait.
    EXPECT_TRUE(eventually(
        [&] { return window_shows(server.x(), a, area, why) && find_window(server.x(), w) && w.width == c.width &&
                     area.width == c.picture_width; },
        30))
        << c.width << " by " << c.height << ": picture " << area.width << " by " << area.height << "; " << why;
  }
  press(server.x(), {XK_q});
  ChildResult r = show->wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(Window, StartsOnTheWholeScreen) {
  auto show = start("30\r\na.pic\r\nb.pic\r\n", {"SLIDESHOW_FULLSCREEN=1"});
  ScreenArea area;
  ASSERT_TRUE(comes_up(a, &area));
  Placement w;
  ASSERT_TRUE(find_window(server.x(), w));
  EXPECT_EQ(w.width, server_width);
  EXPECT_EQ(w.height, server_height);
  EXPECT_EQ(area, (ScreenArea{0, 32, 1280, 960}));
  press(server.x(), {XK_Return});
  EXPECT_EQ(show->wait().exit_code, 0);
}

TEST_F(Window, SwitchesToTheWholeScreenAndBack) {
  auto show = start("100\r\na.pic\r\nb.pic\r\n");
  ASSERT_TRUE(comes_up(a));
  Placement windowed;
  ASSERT_TRUE(find_window(server.x(), windowed));
  const std::initializer_list<KeySym> switches[] = {{XK_F11}, {XK_Alt_L, XK_Return}, {XK_Alt_R, XK_KP_Enter}};
  for (const auto& chord : switches) {
    SCOPED_TRACE(XKeysymToString(*std::rbegin(chord)));
    press(server.x(), chord);
    Placement w;
    ScreenArea area;
    std::string why;
    EXPECT_TRUE(eventually([&] { return window_shows(server.x(), a, area, why) && find_window(server.x(), w) &&
                                        w.x == 0 && w.y == 0 && w.width == server_width && area.width == 1280; }))
        << why;
    press(server.x(), chord);
    EXPECT_TRUE(eventually([&] {
      return window_shows(server.x(), a, area, why) && find_window(server.x(), w) && w.x == windowed.x &&
             w.y == windowed.y && w.width == windowed.width && w.height == windowed.height;
    })) << why;
  }
  press(server.x(), {XK_Escape});
  ChildResult r = show->wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Keys that leave the show running: the screen switches and modifiers alone.
TEST_F(Window, WindowKeysAndModifiersAreNoKeys) {
  auto show = start("1\r\na.pic\r\nb.pic\r\nloop\r\n");
  ASSERT_TRUE(comes_up(a));
  press(server.x(), {XK_F11});
  press(server.x(), {XK_F11});
  press(server.x(), {XK_Alt_L, XK_Return});
  press(server.x(), {XK_Alt_L, XK_Return});
  for (KeySym k : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Super_L, XK_Caps_Lock,
                   XK_Caps_Lock, XK_Num_Lock, XK_Num_Lock})
    press(server.x(), {k});
  // Had one been a key, the show would have ended at its next key test,
  // with b on screen at most.
  ASSERT_TRUE(comes_up(b));
  ASSERT_TRUE(comes_up(a));
  press(server.x(), {XK_Shift_L, XK_a});
  EXPECT_EQ(show->wait().exit_code, 0);
}

TEST_F(Window, KeyCloseOrBreakEndsTheShow) {
  struct Case {
    const char* what;
    std::function<void(XServer&, Child&)> act;
    int exit_code;
    const char* err;
    const char* not_under_wine = nullptr;  // why the case cannot hold there
  } cases[] = {
      {"a key", [](XServer& s, Child&) { press(s.x(), {XK_x}); }, 0, ""},
      {"a function key", [](XServer& s, Child&) { press(s.x(), {XK_F1}); }, 0, ""},
      {"the window closed", [](XServer& s, Child&) { close_window(s.x()); }, 0, ""},
      {"a key at the terminal", [](XServer&, Child& p) { p.write_input("k"); }, 0, ""},
      {"Ctrl+C", [](XServer& s, Child&) { press(s.x(), {XK_Control_L, XK_c}); }, 255, "^C\r\n"},
      // Windows itself reports Ctrl+Break as Ctrl with Scroll Lock's scan
      // code (below); wine reports X's Pause with Ctrl as Num Lock, which is
      // no break.
      {"Ctrl+Break", [](XServer& s, Child&) { press(s.x(), {XK_Control_R, XK_Pause}); }, 255, "^C\r\n",
       "wine reports Ctrl+Pause as Ctrl+Num Lock"},
      {"Ctrl+Scroll Lock", [](XServer& s, Child&) { press(s.x(), {XK_Control_L, XK_Scroll_Lock}); }, 255, "^C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.not_under_wine && under_wine()) {
      std::cout << "not under wine: " << c.what << " (" << c.not_under_wine << ")\n";
      continue;
    }
    auto show = start("30\r\na.pic\r\nb.pic\r\n");
    ASSERT_TRUE(comes_up(a));
    c.act(server, *show);
    ChildResult r = show->wait();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // No terminal here: the console's text goes to standard error. (A
    // graphics driver may add lines of its own before it.)
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    EXPECT_EQ(r.err.find("slideshow:"), std::string::npos) << r.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(r.err.find("^C"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "");
  }
}

TEST(WindowUnseen, WithoutADisplayTheShowRunsUnseen) {
  // Windows always has a desktop to open the window on, and wine with no X
  // display draws on a desktop of its own that no one sees.
  if (under_wine()) GTEST_SKIP() << "a Windows program always has a display";
  ScratchDir dir;
  write_file(dir.file("a.pic"), test_picture(1));
  write_file(dir.file("pics.fil"), "0\r\na.pic\r\nmissing.pic\r\n\r\n");
  struct Case {
    std::vector<std::string> env;
    std::string notice_start;
  } cases[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
       "slideshow: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)"},
      {{"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER"},
       "slideshow: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)"},
      {{"DISPLAY=:65000", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"}, "slideshow: cannot open a window: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("SLIDESHOW_DISPLAY");
    Child p(Program{{bin("slideshow")}, dir.path(), env}, ChildInput::pipe(), Child::Session::own);
    ChildResult r = p.wait();
    EXPECT_EQ(r.exit_code, 0);
    const std::string tail = "; the show runs unseen\n";
    // The show ran: it met the missing picture, with the line that names it.
    const std::string error_line =
        "There was an error: number => 4\r\nslideshow: missing.pic: cannot be opened (not found)\n";
    ASSERT_GE(r.err.size(), c.notice_start.size() + tail.size() + error_line.size()) << r.err;
    EXPECT_EQ(r.err.substr(0, c.notice_start.size()), c.notice_start) << r.err;
    std::string notice = r.err.substr(0, r.err.size() - error_line.size());
    EXPECT_EQ(notice.substr(notice.size() - tail.size()), tail) << r.err;
    EXPECT_EQ(notice.find('\n'), notice.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - error_line.size()), error_line) << r.err;
  }
}

}  // namespace
