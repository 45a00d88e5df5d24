// Text from outside (member lists as spreadsheets write them, command-line
// arguments) decoded into Unicode code points, through the host's iconv.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class InputEncoding { utf8, windows1252 };

struct DecodedText {
  std::u32string text;
  bool ok = true;
  std::size_t error_offset = 0;  // when not ok: the byte offset of the first byte that does not decode
};

// Decodes the whole of `bytes`. A byte sequence that is not UTF-8, or a byte
// that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), stops
// the decoding there.
DecodedText decode_text(std::string_view bytes, InputEncoding encoding);

// Whether the bytes are UTF-8 throughout.
bool is_utf8(std::string_view bytes);

}  // namespace platform
