// Reading standard input on Windows: the console control handler only sets
// the caught flag (signals_win32.cc), so the flag is looked at before the
// read and again when it returns; a Ctrl-C at a console also ends the read.
#include <io.h>
#include <windows.h>

#include "platform/process/signals.h"
#include "platform/process/standard_input.h"

namespace platform {

InputRead read_standard_input(char* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  if (signals_caught()) return InputRead::interrupted;
  unsigned count = static_cast<unsigned>(capacity > 0x10000 ? 0x10000 : capacity);
  int n = _read(0, buffer, count);
  if (n < 0) return signals_caught() ? InputRead::interrupted : InputRead::failed;
  if (n == 0) return signals_caught() ? InputRead::interrupted : InputRead::end;
  got = static_cast<std::size_t>(n);
  return InputRead::data;
}

}  // namespace platform
