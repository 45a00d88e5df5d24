// The window system on Linux: X11 or Wayland, named by the environment.
// On X, the server itself is asked whether a window manager is there.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>

#include "pc/backends/window_display_host.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace platform {
namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

std::string window_no_display() {
  // A video driver named in SDL_VIDEODRIVER (say kmsdrm, a screen without a
  // desktop) needs neither variable.
  if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("SDL_VIDEODRIVER"))
    return "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)";
  return {};
}

// An X server without a window manager is a kiosk that starts the show
// alone: the window has no frame there.
bool window_manager_present(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) {
    ::Display* x = info.info.x11.display;
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                    &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
  }
#endif
  return true;
}

void window_shown() {}

}  // namespace platform
