#include "platform/text/shown_text.h"

#include <cstdint>

namespace platform {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escaped(std::string& out, unsigned code) {
  static constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[(code >> 4) & 15];
  out += digits[code & 15];
}

void append_shown(std::string& out, char32_t c) {
  if (is_control(c))
    append_escaped(out, static_cast<unsigned>(c));
  else
    append_utf8(out, c);
}

// The length of the UTF-8 character at the start of `s` and its code point;
// 0 when the bytes there are no character (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a value past U+10FFFF).
std::size_t utf8_character(std::string_view s, char32_t& c) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(0);
  std::size_t length;
  char32_t least;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, c = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string shown_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c = 0;
    std::size_t length = utf8_character(utf8, c);
    if (length == 0) {
      append_escaped(out, static_cast<std::uint8_t>(utf8[0]));
      length = 1;
    } else {
      append_shown(out, c);
    }
    utf8.remove_prefix(length);
  }
  return out;
}

std::string shown_text(CodePage page, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) append_shown(out, codepage_to_unicode(page, static_cast<std::uint8_t>(b)));
  return out;
}

}  // namespace platform
