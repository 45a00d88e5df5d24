// A printer stream from anywhere (a listing saved on a DOS PC, a stream with
// any bytes in it), laid out on the printer's form, turned into text and
// rendered into PDF. The first byte picks the code page.
//
// Each sheet may hold only the code page's characters (never a control);
// the text must be well-formed UTF-8 whose only controls are line feed, tab
// and form feed, one line feed for each line feed byte that no ESC took;
// and the PDF must come out whole, every glyph found in the font.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "platform/print/pdf_form.h"
#include "platform/print/print_form.h"

namespace {

using fuzzing::fail;
using platform::CodePage;

// True when `s` is UTF-8 of scalar values, shortest forms only.
bool well_formed_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t >> 6) != 2) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp < 0xE000))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage page = data[0] & 1 ? CodePage::cp850 : CodePage::cp437;
  const std::uint8_t* stream = data + 1;
  const std::size_t length = size - 1;

  // The line feeds that reach the printer: an ESC takes the byte after it.
  std::size_t line_feeds = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (stream[i] == 27)
      ++i;
    else if (stream[i] == '\n')
      ++line_feeds;
  }

  int sheets = 0;
  platform::FormLayout layout(page, [&](const platform::FormSheet& sheet) {
    ++sheets;
    for (int line = 0; line < platform::form_lines; ++line)
      for (int column = 0; column < platform::form_columns; ++column)
        for (char32_t c : sheet.at(line, column))
          if (c < 0x20 || c == 0x7F || c == U' ' || !platform::codepage_from_unicode(page, c))
            fail("sheet " + std::to_string(sheets) + " holds U+" + std::to_string(static_cast<unsigned>(c)));
  });
  platform::StreamText text(page);
  std::string utf8;
  for (std::size_t i = 0; i < length; ++i) {
    layout.put(stream[i]);
    text.put(stream[i], utf8);
  }
  layout.finish();
  if (sheets < 1) fail("no sheet came out");

  if (!well_formed_utf8(utf8)) fail("the text is not UTF-8: " + fuzzing::printable(utf8));
  std::size_t text_line_feeds = 0;
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    if (c == '\n') ++text_line_feeds;
    if ((b < 0x20 && c != '\n' && c != '\t' && c != '\f') || b == 0x7F)
      fail("a control in the text: " + fuzzing::printable(utf8));
  }
  if (text_line_feeds != line_feeds)
    fail(std::to_string(line_feeds) + " line feeds sent, " + std::to_string(text_line_feeds) + " in the text");

  std::string pdf;
  platform::PdfForm form(page, data[0] & 2 ? platform::Paper::letter : platform::Paper::a4,
                         [&](const unsigned char* bytes, std::size_t n) {
                           pdf.append(reinterpret_cast<const char*>(bytes), n);
                           return true;
                         });
  for (std::size_t i = 0; i < length; ++i) form.put(stream[i]);
  if (!form.finish()) fail("the PDF failed: " + form.error());
  if (form.missing_glyphs() != 0) fail(std::to_string(form.missing_glyphs()) + " glyphs missing");
  if (pdf.rfind("%PDF-", 0) != 0) fail("no PDF came out");
  return 0;
}
