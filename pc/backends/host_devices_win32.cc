// The PC's host devices on Windows: the console's input events or a file's
// unread bytes for the keyboard, a waitable timer for the wait, the console
// (CONOUT$) for messages.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "pc/backends/host_devices.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

bool HostKeyboard::key_waiting() {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!PeekConsoleInputW(h, records, 64, &n)) return false;
    for (DWORD i = 0; i < n; ++i)
      if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) return true;
    // What is not a key (a mouse move, a key let go) is nothing to wait for.
    if (n > 0) {
      DWORD dropped;
      ReadConsoleInputW(h, records, n, &dropped);
    }
    return false;
  }
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      long long at = _telli64(fd_);
      long long size = _filelengthi64(fd_);
      return at >= 0 && at < size;
    }
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      return PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    }
    default: return false;
  }
}

void HostClock::wait(std::uint16_t ms) {
  // Sleep's granularity is the system tick; a high-resolution timer keeps
  // the show's times where the monotonic clock puts them.
  static HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
      return;
    }
  }
  Sleep(ms);
}

namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void FdSink::write(std::string_view text) { write_all(fd_, text); }

HostConsole::HostConsole()
    : tty_fd_([] {
        HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return -1;
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) CloseHandle(h);
        return fd;
      }()) {}

HostConsole::~HostConsole() {
  if (tty_fd_ >= 0) _close(tty_fd_);
}

void HostConsole::write(std::string_view text) { write_all(tty_fd_ >= 0 ? tty_fd_ : 2, text); }

}  // namespace platform
