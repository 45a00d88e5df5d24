/*
 * Checks key decoding and console output without a real terminal. The decoder gets byte strings
 * through a callback, while console_getch and console_clear run in a child process whose printed
 * output is compared as text. Both key loops stop at console_no_key and record it too, so every
 * expected result ends with it.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/process.h"

using testing_support::run_in_child;

namespace {

// Decodes `bytes` as a terminal sends them, key after key; a byte that is
// not there reads as "none follows promptly", the end as end of input.
std::vector<int> keys_from(const std::string& bytes) {
  std::size_t at = 0;
  // The cast keeps high bytes positive: as a signed char, 0xc3 would become -61, and 0xff would
  // become the -1 that means no byte.
  auto next = [&](bool) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; };
  std::vector<int> keys;
  for (;;) {
    int key = platform::key_from_terminal(next);
    keys.push_back(key);
    if (key == platform::console_no_key) return keys;
  }
}

// The Enter after a sequence shows where decoding stopped: a byte left over would appear as an
// extra key before 13, and one taken too many would swallow the 13.
TEST(ConsoleKey, EscapeSequencesAreOneKeyReadAsZero) {
  constexpr int end = platform::console_no_key;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"Enter", "\r", {13, end}},
      {"a letter", "x", {'x', end}},
      {"Ctrl-C is a key", "\x03", {3, end}},
      {"end of input", "", {end}},
      {"cursor up", "\x1b[A\r", {0, 13, end}},
      {"xterm F1", "\x1bOP\r", {0, 13, end}},
      {"F5 with parameters", "\x1b[15~\r", {0, 13, end}},
      {"Ctrl+Right", "\x1b[1;5C\r", {0, 13, end}},
      {"Linux console F1", "\x1b[[A\r", {0, 13, end}},
      {"Alt with cursor up", "\x1b\x1b[A\r", {0, 13, end}},
      {"Alt+x", "\x1bx\r", {0, 13, end}},
      {"Escape on its own", "\x1b", {27, end}},
      {"a two-byte character", "\xc3\xa9\r", {0xc3, 13, end}},
      {"a three-byte character", "\xe2\x82\xac\r", {0xe2, 13, end}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_from(c.bytes), c.keys) << c.what;
}

// Away from a terminal a key is one byte, whatever it is.
TEST(ConsoleKey, FromAPipeOneByteEachAndEndIsNoKey) {
  struct Case {
    std::string input;
    std::string keys;
  } cases[] = {
      {"\r", "13 -1 "},
      {"\n", "10 -1 "},
      {"\x1b[A", "27 91 65 -1 "},
      {"", "-1 "},
  };
  for (const Case& c : cases) {
    auto r = run_in_child(
        [] {
          for (;;) {
            int key = platform::console_getch();
            std::printf("%d ", key);
            if (key == platform::console_no_key) break;
          }
        },
        c.input);
    EXPECT_EQ(r.out, c.keys);
  }
}

TEST(ConsoleClear, NothingWhenOutputIsNoTerminal) {
  auto r = run_in_child([] {
    // Text on both sides shows that clearing adds no escape bytes between the writes and loses
    // nothing already written.
    platform::console_write("before");
    platform::console_clear();
    platform::console_write("after");
  });
  EXPECT_EQ(r.out, "beforeafter");
}

}  // namespace
