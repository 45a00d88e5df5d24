/*
 * Converts text between the bytes of code pages 437 and 850 and Unicode. Bytes below 0x80 map to
 * themselves; the others go through one 128-entry table for each page, read by index towards
 * Unicode and searched by value on the way back. Encoding tries the page's own byte first and, if
 * asked, falls back on plain ASCII letters for characters the page lacks. The page itself can be
 * chosen through an environment variable.
 */
#include "platform/text/codepage.h"

#include <array>
#include <cstdlib>

#include "platform/text/shown_text.h"

namespace platform {
namespace {

using HighHalf = std::array<char16_t, 128>;

// Bytes 0x80 to 0xFF.
constexpr HighHalf cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Entry i belongs to byte 0x80 + i, so the order is the data: moving an entry changes both
// directions of the conversion. No value may occur twice, or the search back would find only the
// first.
constexpr HighHalf cp850_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Page 850 is the only one tested for; a new CodePage value would silently get the 437 table until
// it is added here.
const HighHalf& high_half(CodePage page) { return page == CodePage::cp850 ? cp850_high : cp437_high; }

}  // namespace

char32_t codepage_to_unicode(CodePage page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  // Byte 0x9B reads entry 0x1B, which is U+00A2 (cent sign) in 437 and U+00F8 (o with stroke) in
  // 850.
  return high_half(page)[byte - 0x80];
}

std::optional<std::uint8_t> codepage_from_unicode(CodePage page, char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  const HighHalf& high = high_half(page);
  // A linear search is enough for 128 entries. U+00D3 is entry 0x60 of the 850 table and so gives
  // byte 0xE0; 437 has no such entry and the result is nothing.
  for (std::size_t i = 0; i < high.size(); ++i)
    if (high[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes, the top five bits and then the low six: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29,
    // that is C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Surrogates are halves of UTF-16 pairs and have no UTF-8 form, so nothing is appended. Values
    // from 0x110000 up match no branch and are dropped as well.
    if (c >= 0xD800 && c < 0xE000) return;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string codepage_to_utf8(CodePage page, std::string_view bytes) {
  std::string out;
  // A lower bound only: each byte from 0x80 up becomes two or three bytes of UTF-8, so the string
  // may still grow.
  out.reserve(bytes.size());
  for (char b : bytes) append_utf8(out, codepage_to_unicode(page, static_cast<std::uint8_t>(b)));
  return out;
}

namespace {

// U+00C0 to U+00FF, one entry a character ("" for the two signs among them).
constexpr std::string_view latin1_letters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",  // C0
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",  // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // E0
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",  // F0
};

// U+0100 to U+017F: each letter's base, upper case for the capital; the
// block mostly pairs a capital with its small letter, "*" marks the few
// characters that are not such pairs' members and are handled apart.
constexpr std::string_view extended_a =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIi"  // 0100-012F
    "****JjKkkLlLlLlLlLlNnNnNn*NnOoOoOo**RrRrRrSsSsSs"  // 0130-015F
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";                  // 0160-017F

}  // namespace

std::string_view base_letters(char32_t c) {
  // The multiplication and division signs, U+00D7 and U+00F7, have empty entries and so come back
  // like a character without a base.
  if (c >= 0xC0 && c <= 0xFF) return latin1_letters[c - 0xC0];
  if (c >= 0x100 && c <= 0x17F) {
    // These are the positions marked "*" in extended_a; a case removed here would let the "*"
    // itself out as the letter. The rest are looked up by offset: U+0160 is entry 0x60, "S".
    switch (c) {
      case 0x130: return "I";
      case 0x131: return "i";
      case 0x132: return "IJ";
      case 0x133: return "ij";
      case 0x149: return "n";
      case 0x152: return "OE";
      case 0x153: return "oe";
      default: return extended_a.substr(c - 0x100, 1);
    }
  }
  // The returned views point at string literals or constant tables, so callers may keep them
  // without copying.
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
    case 0x2026: return "...";
    default: return {};
  }
}

EncodedText codepage_encode(CodePage page, std::u32string_view text, bool translit) {
  EncodedText out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The page's own byte wins even with translit set: U+00D3 becomes 0xE0 in 850, and "O" only in
    // 437.
    if (std::optional<std::uint8_t> byte = codepage_from_unicode(page, text[i])) {
      out.bytes += static_cast<char>(*byte);
      continue;
    }
    std::string_view plain = translit ? base_letters(text[i]) : std::string_view{};
    if (plain.empty()) {
      // Reached when translit is off or there is no plain form. The bytes encoded so far stay in
      // the result, and the index counts characters of the input, not bytes of the output.
      out.ok = false;
      out.failed_index = i;
      return out;
    }
    // The plain forms are all ASCII, so they need no encoding of their own. One character may add
    // several bytes, as the ellipsis adds three.
    out.bytes += plain;
  }
  return out;
}

std::optional<CodePage> parse_codepage(std::string_view text) {
  // Exact matches only: "0850", "cp850" and "850 " with a trailing space are all refused.
  if (text == "437") return CodePage::cp437;
  if (text == "850") return CodePage::cp850;
  return std::nullopt;
}

CodePageSetting codepage_from_environment() {
  CodePageSetting setting;
  const char* value = std::getenv("HOLV_CODEPAGE");
  // Set but empty counts as unset: page 437 and no error. A bad value also leaves the page at 437,
  // so callers must look at error to tell the two apart.
  if (!value || !*value) return setting;
  if (auto page = parse_codepage(value))
    setting.page = *page;
  else
    setting.error = "HOLV_CODEPAGE=" + shown_text(value) + ": the code page must be 437 or 850";
  return setting;
}

}  // namespace platform
