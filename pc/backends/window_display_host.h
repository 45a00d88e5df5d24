// Inside the PC's back-ends: what the window display needs to know of the
// window system beyond what SDL tells, on each host (window_display_posix.cc,
// window_display_win32.cc).
#pragma once

#include <string>

struct SDL_Window;

namespace platform {

// Empty, or why this session has no display to open a window on (one line).
std::string window_no_display();

// Whether a window manager is there to give the window full screen; without
// one, full screen is the window moved over the whole display by hand.
bool window_manager_present(SDL_Window* window);

// The window is shown and takes the keys. On Windows a console that was made
// for this program alone (a start from the Start menu or Explorer) is hidden,
// so that an empty console does not stand beside the show; one shared with a
// command prompt stays. Nothing on other hosts.
void window_shown();

}  // namespace platform
