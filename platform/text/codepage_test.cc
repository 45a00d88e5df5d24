/*
 * Checks the code page conversions in both directions, the UTF-8 output and the reading of
 * HOLV_CODEPAGE. Known characters are compared first, then every byte of both pages is sent to
 * Unicode and back. The last test changes the process's environment and clears the variable when
 * done.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

using platform::CodePage;

namespace {

TEST(CodePage, BytesMeanTheirCharacters) {
  struct Case {
    CodePage page;
    std::uint8_t byte;
    char32_t code_point;
  };
  // Several bytes appear under both pages, such as 0x9B and 0xE0, to catch a lookup in the wrong
  // table.
  const Case cases[] = {
      {CodePage::cp437, 'A', U'A'},         {CodePage::cp850, '~', U'~'},
      {CodePage::cp437, 0x81, U'ü'},        {CodePage::cp850, 0x81, U'ü'},
      {CodePage::cp437, 0xA4, U'ñ'},        {CodePage::cp850, 0xA4, U'ñ'},
      {CodePage::cp437, 0x9B, U'¢'},        {CodePage::cp850, 0x9B, U'ø'},
      {CodePage::cp437, 0xE0, U'α'},        {CodePage::cp850, 0xE0, U'Ó'},
      {CodePage::cp437, 0xC9, U'╔'},        {CodePage::cp850, 0xB5, U'Á'},
      {CodePage::cp437, 0x9E, U'₧'},        {CodePage::cp850, 0xD5, U'ı'},
      {CodePage::cp437, 0xFF, U'\u00A0'},   {CodePage::cp850, 0xF2, U'‗'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::codepage_to_unicode(c.page, c.byte), c.code_point)
        << static_cast<int>(c.page) << " byte " << int(c.byte);
    EXPECT_EQ(platform::codepage_from_unicode(c.page, c.code_point), c.byte);
  }
  // Each of these characters is byte 0xE0 in the other page, so finding it here would mean the
  // tables were mixed up.
  EXPECT_EQ(platform::codepage_from_unicode(CodePage::cp437, U'Ó'), std::nullopt);
  EXPECT_EQ(platform::codepage_from_unicode(CodePage::cp850, U'α'), std::nullopt);
}

// Every byte is a different character, and its own way back.
TEST(CodePage, EachTableIsOneToOne) {
  for (CodePage page : {CodePage::cp437, CodePage::cp850}) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
      char32_t c = platform::codepage_to_unicode(page, static_cast<std::uint8_t>(b));
      // The search back returns the first match, so a character listed twice would send the later
      // byte back as the earlier one.
      EXPECT_TRUE(seen.insert(c).second) << "byte " << b;
      EXPECT_EQ(platform::codepage_from_unicode(page, c), b);
    }
  }
}

TEST(CodePage, Utf8) {
  // The literal is split after \xA4 because the "e" that follows is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(platform::codepage_to_utf8(CodePage::cp437, "M\x81ller \xA5u\xA4""ez \xC9\xCD"),
            "Müller Ñuñez ╔═");
  EXPECT_EQ(platform::codepage_to_utf8(CodePage::cp850, "\xE0 Briain"), "Ó Briain");
  std::string out;
  // The four-byte form, which no character of either page needs; the two calls after it must leave
  // the string as it is.
  platform::append_utf8(out, U'\U0001F600');
  platform::append_utf8(out, 0xD800);     // a surrogate is no character
  platform::append_utf8(out, 0x110000);   // nor is anything past the last plane
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(CodePage, Setting) {
  struct Case {
    const char* value;  // nullptr: unset
    CodePage page;
    bool error;
  };
  // The refused values are near misses: another number, a trailing space, a prefix and a leading
  // zero. Each must leave the page at 437.
  const Case cases[] = {
      {nullptr, CodePage::cp437, false}, {"", CodePage::cp437, false},     {"437", CodePage::cp437, false},
      {"850", CodePage::cp850, false},   {"852", CodePage::cp437, true},   {"850 ", CodePage::cp437, true},
      {"cp850", CodePage::cp437, true},  {"0850", CodePage::cp437, true},
  };
  for (const Case& c : cases) {
    if (c.value)
      setenv("HOLV_CODEPAGE", c.value, 1);
    else
      unsetenv("HOLV_CODEPAGE");
    platform::CodePageSetting s = platform::codepage_from_environment();
    EXPECT_EQ(s.page, c.page) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(!s.error.empty(), c.error) << s.error;
    if (c.error) {
      EXPECT_EQ(s.error, std::string("HOLV_CODEPAGE=") + c.value + ": the code page must be 437 or 850");
    }
  }
  // Keeps the last case's value from reaching tests that run later in the same process.
  unsetenv("HOLV_CODEPAGE");
}

}  // namespace
