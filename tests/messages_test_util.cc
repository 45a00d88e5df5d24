/*
 * Runs a program to its end and judges the output it left. expect_shown takes the result run_in
 * gives, cuts off the specified text, has expect_clean test the remainder with controls_in, then
 * looks for the escaped text line by line. Captured output is put into failure messages through
 * platform::shown_text, so a failing test does not print the raw controls itself.
 */
#include "tests/messages_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/shown_text.h"

namespace messages_testing {

testing_support::ChildResult run_in(const testing_support::ScratchDir& dir, const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, const std::string& input) {
  testing_support::Child child(testing_support::Program{argv, dir.path(), env},
                               testing_support::ChildInput::bytes(input), testing_support::Child::Session::own);
  return child.wait();
}

std::string controls_in(const std::string& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((b < 0x20 && b != '\n') || b == 0x7F)
      found += platform::shown_text(text.substr(i, 1)) + " at " + std::to_string(i) + "; ";
    else if (b == 0xC2 && next >= 0x80 && next <= 0x9F)
      found += platform::shown_text(text.substr(i, 2)) + " (C1) at " + std::to_string(i) + "; ";
  }
  return found;
}

namespace {

void expect_clean(const std::string& what, const std::string& text) {
  EXPECT_EQ(controls_in(text), "") << what << ": " << platform::shown_text(text);
  if (!text.empty()) {
    EXPECT_EQ(text.back(), '\n') << what << " ends within a line: " << platform::shown_text(text);
  }
}

}  // namespace

void expect_shown(const testing_support::ChildResult& r, const Shown& shown) {
  const std::string& stream = shown.where == Stream::err ? r.err : r.out;
  if (stream.substr(0, shown.specified.size()) != shown.specified) {
    ADD_FAILURE() << "not the specified text first: " << platform::shown_text(stream) << " (exit code " << r.exit_code
                  << ")";
    // ADD_FAILURE does not leave the function, and the substr below would throw on a stream
    // shorter than the specified text.
    return;
  }
  const std::string rest = stream.substr(shown.specified.size());
  if (shown.where == Stream::out) {
    expect_clean("standard output", rest);
    expect_clean("standard error", r.err);
  } else {
    expect_clean("standard error", rest);
  }
  bool found = false;
  std::size_t start = 0;
  // Searching each line by itself means a text broken by a raw line end is not found; an empty
  // `rest` leaves `found` false.
  while (start < rest.size() && !found) {
    std::size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    found = rest.substr(start, end - start).find(shown.in_a_line) != std::string::npos;
    start = end + 1;
  }
  EXPECT_TRUE(found) << "no line holds " << shown.in_a_line << " in " << platform::shown_text(rest);
}

// Changes the first occurrence only; when there is none, the assertion returns before the file is
// written. Lengths are not compared: only a `to` as long as `from` keeps the later bytes at their
// offsets.
void replace_in_file(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = testing_support::read_file(path);
  std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  bytes.replace(at, from.size(), to);
  testing_support::write_file(path, bytes);
}

void make_directory(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace messages_testing
