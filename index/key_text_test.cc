/*
 * Checks the quoted form in both directions: exact output for chosen keys, a round trip over all
 * 256 byte values, and the exact message for each kind of malformed input.
 */
#include "index/key_text.h"

#include <gtest/gtest.h>

using index_text::key_quoted;
using index_text::key_unquote;

namespace {

TEST(KeyText, QuotedFormEscapesOnlyWhatItMust) {
  EXPECT_EQ(key_quoted(""), "\"\"");
  EXPECT_EQ(key_quoted("SMITH J"), "\"SMITH J\"");
  EXPECT_EQ(key_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The explicit length of 8 is needed because the literal starts with a NUL, which would
  // otherwise end the string at once.
  EXPECT_EQ(key_quoted(std::string("\x00\x1f\x7f\x80\xe9\xff~ ", 8)), "\"\\x00\\x1f\\x7f\\x80\\xe9\\xff~ \"");
}

TEST(KeyText, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The text after the closing quote shows that the reader stops there and that the count it
  // returns includes both quotes.
  std::string quoted = key_quoted(all) + " rest";
  std::string key, error;
  std::size_t used = 0;
  ASSERT_TRUE(key_unquote(quoted, key, used, error)) << error;
  EXPECT_EQ(key, all);
  EXPECT_EQ(quoted.substr(used), " rest");
}

TEST(KeyText, MalformedKeysAreRefusedWithAReason) {
  // In the one-digit \x4 case the closing quote is taken for the second digit and refused.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"SMITH", "a key must start with a double quote"},
      {"\"SMITH", "key has no closing double quote"},
      {"\"SMITH\\", "key has no closing double quote"},
      {"\"a\\n\"", "unknown escape \\n in key (only \\\", \\\\ and \\xHH)"},
      {"\"a\\x4\"", "\\x must be followed by two hex digits"},
      {"\"a\\xg0\"", "\\x must be followed by two hex digits"},
      {"\"a\tb\"", "byte 0x09 in key must be written \\x09"},
      {"\"caf\xc3\xa9\"", "byte 0xc3 in key must be written \\xc3"},
  };
  for (const Case& c : cases) {
    std::string key, error;
    std::size_t used = 0;
    EXPECT_FALSE(key_unquote(c.text, key, used, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string key, error;
  std::size_t used = 0;
  // Both escapes are 4 * 16 + 10 = 74, the letter J, whichever case the hex digit has.
  EXPECT_TRUE(key_unquote("\"\\x4A\\x4a\"", key, used, error));
  EXPECT_EQ(key, "JJ");
}

}  // namespace
