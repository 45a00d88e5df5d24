// The console on Windows: the clear through virtual-terminal sequences where
// the console takes them, the console API where not; one key read from the
// console's input events, with no echo.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console/console.h"
#include "platform/process/terminal_guard.h"

namespace platform {
namespace {

HANDLE console_of(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : INVALID_HANDLE_VALUE;
}

void clear_by_api(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD home{0, 0};
  DWORD written;
  FillConsoleOutputCharacterW(out, L' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

int read_byte() {
  unsigned char b;
  return _read(0, &b, 1) == 1 ? b : console_no_key;
}

// One key from the console: a character key as its byte, any other key
// (a function or cursor key) as 0; the keys that only shift are passed over.
int console_key(HANDLE in) {
  for (;;) {
    INPUT_RECORD record;
    DWORD n = 0;
    if (!ReadConsoleInputW(in, &record, 1, &n) || n == 0) return console_no_key;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    WORD vk = key.wVirtualKeyCode;
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL || vk == VK_NUMLOCK ||
        vk == VK_SCROLL || vk == VK_LWIN || vk == VK_RWIN)
      continue;
    wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) return 0;
    return c < 0x100 ? static_cast<int>(c) : '?';
  }
}

}  // namespace

void console_clear() {
  HANDLE out = console_of(1);
  if (out == INVALID_HANDLE_VALUE) return;
  console_flush();
  DWORD mode;
  if (GetConsoleMode(out, &mode) &&
      ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))) {
    console_write("\x1b[H\x1b[2J");
    console_flush();
    // A console may take the mode and still show the sequence as text
    // (wine's does): then the cursor is not at the top left of the window,
    // and the console API clears what was shown.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out, &info) &&
        (info.dwCursorPosition.X != info.srWindow.Left || info.dwCursorPosition.Y != info.srWindow.Top))
      clear_by_api(out);
  } else {
    clear_by_api(out);
  }
}

int console_getch() {
  console_flush();
  HANDLE in = console_of(0);
  if (in == INVALID_HANDLE_VALUE) return read_byte();
  TerminalGuard raw(0, TerminalSetting::raw);
  return console_key(in);
}

}  // namespace platform
