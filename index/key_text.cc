/*
 * Turns key bytes into a quoted, printable form and reads that form back. Writing goes byte by
 * byte and cannot fail; reading scans from the opening quote to the first unescaped closing one,
 * undoing escapes on the way, and stops at the first fault with a message. The two share no state,
 * and the reader accepts whatever the writer produces.
 */
#include "index/key_text.h"

namespace index_text {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string key_quoted(std::string_view key) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : key) {
    // The shift and mask below need an unsigned value: a negative char would index before the
    // digits. Byte 0xe9 gives digits 14 and 9, hence \xe9.
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b <= 0x7e) {
      out += c;
    } else {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  out += '"';
  return out;
}

// The key grows as the scan goes, so after a failure it holds the bytes decoded so far; consumed
// is set only on success.
bool key_unquote(std::string_view text, std::string& key, std::size_t& consumed, std::string& error) {
  key.clear();
  if (text.empty() || text[0] != '"') {
    error = "a key must start with a double quote";
    return false;
  }
  std::size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    auto b = static_cast<unsigned char>(c);
    if (c == '"') {
      consumed = i + 1;
      return true;
    }
    if (c == '\\') {
      // A backslash that ends the text is reported as a missing closing quote.
      if (i + 1 >= text.size()) break;
      char e = text[i + 1];
      if (e == '"' || e == '\\') {
        key += e;
        i += 2;
        continue;
      }
      if (e == 'x') {
        int hi = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        int lo = i + 3 < text.size() ? hex_value(text[i + 3]) : -1;
        if (hi < 0 || lo < 0) {
          error = "\\x must be followed by two hex digits";
          return false;
        }
        key += static_cast<char>(hi * 16 + lo);
        i += 4;
        continue;
      }
      error = "unknown escape \\" + std::string(1, e) + " in key (only \\\", \\\\ and \\xHH)";
      // An unprintable byte after the backslash is kept out of the message.
      if (static_cast<unsigned char>(e) < 0x20 || static_cast<unsigned char>(e) > 0x7e)
        error = "unknown escape in key (only \\\", \\\\ and \\xHH)";
      return false;
    }
    if (b < 0x20 || b > 0x7e) {
      static const char digits[] = "0123456789abcdef";
      error = std::string("byte 0x") + digits[b >> 4] + digits[b & 15] + " in key must be written \\x" +
              digits[b >> 4] + digits[b & 15];
      return false;
    }
    key += c;
    ++i;
  }
  error = "key has no closing double quote";
  return false;
}

}  // namespace index_text
