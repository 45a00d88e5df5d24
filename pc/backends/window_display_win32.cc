// The window system on Windows: a desktop is always there, and Windows
// itself manages the windows on it, full screen included.
#include <windows.h>

#include "pc/backends/window_display_host.h"

namespace platform {

std::string window_no_display() { return {}; }

bool window_manager_present(SDL_Window*) { return true; }

void window_shown() {
  HWND console = GetConsoleWindow();
  DWORD processes[2];
  if (console && GetConsoleProcessList(processes, 2) == 1) ShowWindow(console, SW_HIDE);
}

}  // namespace platform
