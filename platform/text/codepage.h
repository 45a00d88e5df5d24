// The PC's code pages: what each byte of the package's texts stands for.
//
// The package's texts (member names, listings, file names) are bytes in one
// of two code pages: 437, the PC's own, unless HOLV_CODEPAGE=850 names the
// multilingual one. The bytes below 128 are ASCII in both; only the upper
// half differs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class CodePage { cp437 = 437, cp850 = 850 };

// The Unicode code point of a byte. Bytes below 128 are ASCII, controls
// included (what a control does is the caller's business).
char32_t codepage_to_unicode(CodePage page, std::uint8_t byte);

// The byte that stands for a code point, or nothing when the code page has
// no such character.
std::optional<std::uint8_t> codepage_from_unicode(CodePage page, char32_t code_point);

// Appends the UTF-8 form of a code point (nothing for a value that is not
// a Unicode scalar value).
void append_utf8(std::string& out, char32_t code_point);

// The bytes of a text as UTF-8.
std::string codepage_to_utf8(CodePage page, std::string_view bytes);

// The plain letters a Latin letter with an accent or other mark stands on:
// "O" for U+00D3 (O with acute), "e" for U+00E8, "OE" for U+0152, "ss" for
// U+00DF; a few typographic marks give their plain form (curly quotes, dashes,
// the ellipsis). Empty for every other character, ASCII included.
std::string_view base_letters(char32_t code_point);

// Text in the code page's bytes. A character the code page lacks stops the
// encoding, unless `translit` is set and base_letters() has a form for it,
// which is then written instead.
struct EncodedText {
  std::string bytes;
  bool ok = true;
  std::size_t failed_index = 0;  // when not ok: the index of the character that has no byte
};
EncodedText codepage_encode(CodePage page, std::u32string_view text, bool translit);

// "437" or "850"; anything else is nothing.
std::optional<CodePage> parse_codepage(std::string_view text);

struct CodePageSetting {
  CodePage page = CodePage::cp437;
  std::string error;  // set when the setting is not a code page; one line, no newline
};

// The code page HOLV_CODEPAGE names: 437 when unset or empty, 850 for
// "850", and otherwise an error naming the variable and its value (a usage
// error of whichever program reads it).
CodePageSetting codepage_from_environment();

}  // namespace platform
