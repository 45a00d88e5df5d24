// Inside the platform layer and the tests' child runner, Windows only: the
// one way a program is started.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// CreateProcessW with the handles inherited. Wine's process start fails now
// and then with an internal error, the new process having died before it
// ran (about one start in a thousand on a loaded machine); such a start is
// tried again. Any other failure, or one that repeats, is returned, with
// GetLastError() telling why.
inline bool create_process(const wchar_t* application, std::wstring& command_line, DWORD flags, void* environment,
                           const wchar_t* cwd, STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, command_line.data(), nullptr, nullptr, TRUE, flags, environment, cwd, &startup,
                       &process))
      return true;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) return false;
  }
}

}  // namespace platform
