/*
 * Compares shown_text() with tables of expected output, for UTF-8 and for code pages 437 and 850,
 * then feeds its output back in to see that it comes out unchanged.
 */
#include "platform/text/shown_text.h"

#include <gtest/gtest.h>

#include <string>

using platform::CodePage;
using platform::shown_text;

namespace {

// Bytes that form no character are escaped one at a time, so decoding resumes at the very next
// byte: E2 82 before "A" gives \xe2, \x82 and an intact A.
TEST(ShownText, UTF8ShowsEveryCharacterButTheControls) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // A literal is split where a hex digit follows an escape, which would otherwise take it in; the
  // NUL case passes its length, since a plain literal would end there.
  const Case cases[] = {
      {"plain text", "members.dta", "members.dta"},
      {"a DOS path keeps its backslashes", "C:\\HOLV\\NAME.INX", "C:\\HOLV\\NAME.INX"},
      {"letters beyond ASCII", "M\xC3\xBCller \xC3\x93 Briain \xCE\xB1", "Müller Ó Briain α"},
      {"a character of four bytes", "\xF0\x9F\x8F\x8C", "\xF0\x9F\x8F\x8C"},
      {"the last character there is", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"an escape sequence", "Ma\x1b[31mc", "Ma\\x1b[31mc"},
      {"a title that sets the window's name", "\x1b]0;X\a", "\\x1b]0;X\\x07"},
      {"line ends", "miss\ning\r", "miss\\x0aing\\x0d"},
      {"a tab", "a\tb", "a\\x09b"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 controls: CSI, NEL, the first and the last", "\xC2\x9B" "2J \xC2\x85 \xC2\x80\xC2\x9F",
       "\\x9b2J \\x85 \\x80\\x9f"},
      {"the first character past C1", "\xC2\xA0", "\xC2\xA0"},
      {"a byte that begins nothing", "a\x9b" "b", "a\\x9bb"},
      {"Latin-1 rather than UTF-8", "M\xFCller", "M\\xfcller"},
      {"a character cut short at the end", "ab\xC3", "ab\\xc3"},
      {"a character cut short by another", "\xE2\x82" "A", "\\xe2\\x82A"},
      {"an overlong NUL", "\xC0\x80", "\\xc0\\x80"},
      {"an overlong ESC of three bytes", "\xE0\x80\x9B", "\\xe0\\x80\\x9b"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"bytes no UTF-8 has", "\xFE\xFF", "\\xfe\\xff"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.what;
}

// The control check sees the decoded code point, not the byte: 0x81 in 437 becomes U+00FC, past
// the C1 range, and goes out as C3 BC.
TEST(ShownText, CodePageTextIsDecodedThenShown) {
  struct Case {
    CodePage page;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {CodePage::cp437, "M\x81ller", "Müller"},
      {CodePage::cp850, "\xE0 Briain", "Ó Briain"},
      // 0x9B is a letter in both, never a CSI.
      {CodePage::cp437, "\x9B", "¢"},
      {CodePage::cp850, "\x9B", "ø"},
      {CodePage::cp437, "Ma\x1b[31mc", "Ma\\x1b[31mc"},
      {CodePage::cp437, "a\nb\rc\x7f", "a\\x0ab\\x0dc\\x7f"},
      {CodePage::cp850, std::string("\0\x01", 2), "\\x00\\x01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown_text(c.page, c.bytes), c.shown) << static_cast<int>(c.page) << " " << shown_text(c.bytes);
}

// What comes out is itself shown as it is: a message escaped twice is the
// same message, so a part escaped where it was put in and again with the
// whole line is not escaped twice over.
TEST(ShownText, ShownTextIsShownAsItIs) {
  // In ascending order no lead byte is followed by a continuation byte, so as UTF-8 each byte from
  // 0x80 up is escaped.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const std::string& shown : {shown_text(every_byte), shown_text(CodePage::cp437, every_byte),
                                   shown_text(CodePage::cp850, every_byte)}) {
    EXPECT_EQ(shown_text(shown), shown);
    // Bytes from 0x80 up may stand here, as the code page results hold UTF-8 letters; a C1 control
    // left in would fail the comparison above instead.
    for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int(c);
  }
}

}  // namespace
