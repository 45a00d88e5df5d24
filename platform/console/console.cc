#include "platform/console/console.h"

#include <cstdio>


namespace platform {

void console_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void console_flush() { std::fflush(stdout); }

namespace {

int escape_key(const std::function<int(bool)>& next) {
  int c = next(false);
  if (c < 0) return 27;  // the Escape key on its own
  while (c == 27) c = next(false);  // Alt with an escape sequence doubles the escape
  if (c == '[') {
    int d = next(false);
    if (d == '[') {  // the Linux console's F1 to F5: ESC [ [ letter
      next(false);
      return 0;
    }
    // Parameter and intermediate bytes, then the final byte, read with them.
    while (d >= 0x20 && d <= 0x3f) d = next(false);
    return 0;
  }
  if (c == 'O') next(false);  // ESC O letter: F1 to F4 and the keypad
  return 0;                   // anything else after the escape is Alt with a key
}

}  // namespace

int key_from_terminal(const std::function<int(bool)>& next) {
  int b = next(true);
  if (b < 0) return console_no_key;
  if (b == 27) return escape_key(next);
  // A character of more than one byte in UTF-8 is one key: its continuation
  // bytes are read with it, so they are not left for the shell.
  int more = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
  while (more-- > 0 && next(false) >= 0) {
  }
  return b;
}

}  // namespace platform
