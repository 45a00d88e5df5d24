// Text decoding on Windows: MultiByteToWideChar, strict for UTF-8; the five
// bytes Windows-1252 leaves undefined stop the decoding as they do on POSIX
// hosts (Windows itself would map them to control characters).
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/text/text_decode.h"

namespace platform {
namespace {

bool undefined_in_1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// The UTF-16 of the bytes, or false when they do not all decode.
bool to_wide(UINT code_page, std::string_view bytes, std::wstring& wide) {
  wide.clear();
  if (bytes.empty()) return true;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n) == n;
}

std::u32string to_utf32(const std::wstring& wide) {
  std::u32string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

bool starts_character(unsigned char b) { return (b & 0xC0) != 0x80; }

}  // namespace

DecodedText decode_text(std::string_view bytes, InputEncoding encoding) {
  DecodedText result;
  UINT code_page = encoding == InputEncoding::utf8 ? CP_UTF8 : 1252;
  std::size_t end = bytes.size();
  if (encoding == InputEncoding::windows1252) {
    auto bad = std::find_if(bytes.begin(), bytes.end(), [](char c) { return undefined_in_1252(static_cast<unsigned char>(c)); });
    end = static_cast<std::size_t>(bad - bytes.begin());
  }
  std::wstring wide;
  if (to_wide(code_page, bytes.substr(0, end), wide) && end == bytes.size()) {
    result.text = to_utf32(wide);
    return result;
  }
  // The longest prefix that decodes, cut where a character starts: a
  // prefix that decodes has only prefixes that decode.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i <= end; ++i)
    if (i == end || code_page != CP_UTF8 || starts_character(static_cast<unsigned char>(bytes[i]))) cuts.push_back(i);
  std::size_t low = 0, high = cuts.size() - 1;
  while (low < high) {
    std::size_t mid = (low + high + 1) / 2;
    if (to_wide(code_page, bytes.substr(0, cuts[mid]), wide))
      low = mid;
    else
      high = mid - 1;
  }
  to_wide(code_page, bytes.substr(0, cuts[low]), wide);
  result.text = to_utf32(wide);
  result.ok = false;
  result.error_offset = cuts[low];
  return result;
}

bool is_utf8(std::string_view bytes) { return decode_text(bytes, InputEncoding::utf8).ok; }

}  // namespace platform
