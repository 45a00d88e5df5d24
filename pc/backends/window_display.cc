#include "pc/backends/window_display.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "pc/backends/window_display_host.h"

namespace platform {
namespace {

// The screen as a CRT showed it: 320 by 200 on a 4:3 tube.
constexpr int shown_width = 320;
constexpr int shown_height = 240;

// Keys that change the shift state or a lock and put nothing in the BIOS
// keyboard buffer.
bool is_modifier(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:  case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:   case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:   case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK: case SDL_SCANCODE_NUMLOCKCLEAR: case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// The first window size: the largest whole multiple of the 4:3 screen that
// leaves a tenth of the desktop free for the window's frame and the panels.
void first_size(int& width, int& height) {
  int scale = 2;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
    scale = std::max(1, std::min(usable.w * 9 / 10 / shown_width, usable.h * 9 / 10 / shown_height));
  width = shown_width * scale;
  height = shown_height * scale;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// D-Bus, which SDL opens for the screen saver and input methods, keeps a
// buffer it never frees: not a leak of this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

ScreenArea screen_area(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  int scale = std::min(width / shown_width, height / shown_height);
  ScreenArea a;
  if (scale >= 1) {
    a.width = shown_width * scale;
    a.height = shown_height * scale;
  } else if (width * shown_height <= height * shown_width) {
    a.width = width;
    a.height = width * shown_height / shown_width;
  } else {
    a.height = height;
    a.width = height * shown_width / shown_height;
  }
  if (a.width == 0 || a.height == 0) return {};
  a.x = (width - a.width) / 2;
  a.y = (height - a.height) / 2;
  return a;
}

struct WindowDisplay::Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // The screen as last drawn, red, green and blue a pixel: kept so that the
  // window can be drawn again without the VGA (in a wait) and after the
  // renderer has lost its textures.
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(screen_rgb_bytes, 0);
  // Full screen is the window manager's to give; without one (window_display_host.h)
  // the window is moved over the whole display by hand.
  bool managed = true;
  bool full_by_hand = false;  // without one, on the whole display now
  SDL_Rect windowed{};        // and where it was before
  bool changed = false;  // the VGA has changed since the last drawing
  bool damaged = false;  // the window needs drawing again
  bool closed = false;
  bool key = false;
  bool broken = false;

  // The window goes; SDL itself stays up to the end of the program, which
  // comes right after, and the window system frees the rest with the
  // connection. (SDL_Quit would unload the GL driver, and a sanitized
  // build's leak check would then count the driver's memory as lost.)
  ~Window() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }

  bool make_texture() {
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                screen_height);
    if (!texture) return false;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    return true;
  }

  void draw() {
    damaged = false;
    if (closed || !texture) return;
    SDL_UpdateTexture(texture, nullptr, frame.data(), screen_width * 3);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    ScreenArea a = screen_area(width, height);
    SDL_Rect to{a.x, a.y, a.width, a.height};
    if (a.width > 0) SDL_RenderCopy(renderer, texture, nullptr, &to);
    SDL_RenderPresent(renderer);  // waits for the refresh, where the display has vsync
  }

  void toggle_fullscreen() {
    bool full = full_by_hand || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (managed) {
      SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (full) {
      SDL_SetWindowSize(window, windowed.w, windowed.h);
      SDL_SetWindowPosition(window, windowed.x, windowed.y);
      full_by_hand = false;
    } else {
      SDL_Rect whole;
      if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &whole) != 0) return;
      SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
      SDL_GetWindowSize(window, &windowed.w, &windowed.h);
      SDL_SetWindowPosition(window, whole.x, whole.y);
      SDL_SetWindowSize(window, whole.w, whole.h);
      SDL_RaiseWindow(window);
      full_by_hand = true;
    }
    // The pointer would stand in the middle of a full-screen picture.
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    damaged = true;
  }

  void close() {
    closed = true;
    SDL_HideWindow(window);
  }

  void key_down(const SDL_KeyboardEvent& e) {
    const SDL_Keysym& k = e.keysym;
    bool ctrl = (k.mod & KMOD_CTRL) != 0;
    if (k.sym == SDLK_F11 || ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT))) {
      if (!e.repeat) toggle_fullscreen();
    } else if (ctrl && (k.sym == SDLK_c || k.scancode == SDL_SCANCODE_PAUSE ||
                        k.scancode == SDL_SCANCODE_SCROLLLOCK)) {
      // Ctrl+Scroll Lock was Break on the first PC keyboard, and the later
      // keyboard's Ctrl+Pause sends its scan code: Windows reports Ctrl+Break
      // as Ctrl with Scroll Lock's scan code.
      broken = true;
    } else if (!is_modifier(k.scancode)) {
      key = true;
    }
  }

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        close();
        break;
      case SDL_KEYDOWN:
        key_down(e.key);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: close(); break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED: damaged = true; break;
          default: break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
        damaged = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        make_texture();
        damaged = true;
        break;
      default:
        break;
    }
  }

  void handle_pending() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
  }
};

std::unique_ptr<WindowDisplay> WindowDisplay::open(const Options& options, std::string& reason) {
  reason = window_no_display();
  if (!reason.empty()) return nullptr;
  // Ctrl-C at the terminal stays the program's Ctrl-Break, not a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Windows stretches, and so blurs, the window of a program that does not
  // take the display's scaling on itself: this one counts in real pixels,
  // so that they stay sharp. (Other hosts ignore the hint.)
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    reason = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  auto w = std::make_unique<Window>();
  int width = 0, height = 0;
  first_size(width, height);
  // Hidden until it has its place: full screen is set before it shows.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  w->window = SDL_CreateWindow("slideshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (w->window) {
    w->managed = window_manager_present(w->window);
    w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!w->renderer) w->renderer = SDL_CreateRenderer(w->window, -1, 0);
  }
  if (!w->renderer || !w->make_texture()) {
    reason = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  if (options.fullscreen) w->toggle_fullscreen();
  SDL_ShowWindow(w->window);
  window_shown();
  // Keys are keys here, not text for an input method.
  SDL_StopTextInput();
  w->damaged = true;
  return std::unique_ptr<WindowDisplay>(new WindowDisplay(std::move(w)));
}

WindowDisplay::WindowDisplay(std::unique_ptr<Window> window) : window_(std::move(window)) {
  window_->handle_pending();
  window_->draw();
}

WindowDisplay::~WindowDisplay() = default;

void WindowDisplay::mode_set(const Vga&) { window_->changed = true; }

void WindowDisplay::dac_loaded(const Vga&, int, int) { window_->changed = true; }

void WindowDisplay::pump(const Vga& vga) {
  Window& w = *window_;
  w.handle_pending();
  if (w.changed) {
    if (vga.mode == 0x13)
      render_rgb(vga, std::span<std::uint8_t, screen_rgb_bytes>(w.frame.data(), screen_rgb_bytes));
    else
      std::fill(w.frame.begin(), w.frame.end(), std::uint8_t{0});
    w.changed = false;
    w.damaged = true;
  }
  if (w.damaged) w.draw();
}

void WindowDisplay::wait(std::uint16_t ms) {
  Window& w = *window_;
  const Uint64 until = SDL_GetTicks64() + ms;
  for (Uint64 now = SDL_GetTicks64(); now < until; now = SDL_GetTicks64()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(until - now))) {
      w.handle(e);
      w.handle_pending();
    }
    if (w.damaged) w.draw();
  }
}

bool WindowDisplay::key_waiting() const { return window_->key || window_->closed; }

bool WindowDisplay::break_pressed() const { return window_->broken; }

}  // namespace platform
