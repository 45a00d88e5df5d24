// What the message tests share: running a program in a scratch directory
// and judging what it wrote.
#pragma once

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace messages_testing {

enum class Stream { out, err };

// What a run must show: the stream that names the outside text; the
// specified text it starts with, byte for byte ("" for none); and the text
// as shown, which must stand within one line of the rest.
struct Shown {
  Stream where;
  std::string specified;
  std::string in_a_line;
};

// `argv` run in `dir` without a terminal, `input` on standard input.
testing_support::ChildResult run_in(const testing_support::ScratchDir& dir, const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env = {}, const std::string& input = {});

// Standard error, and standard output when it names the text, past the
// specified text: no control byte but the line end, no DEL, no C1
// character, whole lines; and `shown.in_a_line` within one of them.
void expect_shown(const testing_support::ChildResult& r, const Shown& shown);

// Every control, DEL and C1 character of `text` but the line ends, for a
// failure message: "" when there is none.
std::string controls_in(const std::string& text);

void replace_in_file(const std::string& path, const std::string& from, const std::string& to);
void make_directory(const std::string& path);

}  // namespace messages_testing
