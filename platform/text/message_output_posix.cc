// Text to a standard stream on a POSIX host: the bytes, which the terminal
// reads in its own encoding.
#include "platform/text/message_output.h"

namespace platform {

bool write_text(std::FILE* stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
}

bool text_goes_wide(std::FILE*) { return false; }

void text_streams_through_write_text() {}

}  // namespace platform
