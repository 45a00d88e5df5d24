// The window system on Windows: a desktop is always there, and Windows
// itself manages the windows on it, full screen included.
#include "platform/pc/host/window_host.h"

namespace platform {

std::string window_no_display() { return {}; }

bool window_manager_present(SDL_Window*) { return true; }

}  // namespace platform
