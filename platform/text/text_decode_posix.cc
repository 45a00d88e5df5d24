#include "platform/text/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {

DecodedText decode_text(std::string_view bytes, InputEncoding encoding) {
  DecodedText result;
  iconv_t cd = iconv_open("UTF-32LE", encoding == InputEncoding::utf8 ? "UTF-8" : "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    result.ok = false;
    return result;
  }
  std::vector<char> out(bytes.size() * 4 + 4);
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  // Every input byte gives at most one code point of four bytes, so the
  // output never runs short; a stop is a byte that does not decode.
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    result.ok = false;
    result.error_offset = static_cast<std::size_t>(in_ptr - bytes.data());
  }
  iconv_close(cd);
  std::size_t produced = static_cast<std::size_t>(out_ptr - out.data()) / 4;
  result.text.reserve(produced);
  for (std::size_t i = 0; i < produced; ++i) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(out.data() + 4 * i);
    result.text.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24));
  }
  return result;
}

bool is_utf8(std::string_view bytes) { return decode_text(bytes, InputEncoding::utf8).ok; }

}  // namespace platform
