// For tests: a program run with its input fed through a pipe in pieces and
// a signal sent to it at a chosen moment, to see how it ends when
// interrupted anywhere: in the middle of its work or waiting for input.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct InterruptedRun {
  int exit_code = -1;     // the exit status, or 128 + signal when killed
  bool sent = false;      // the signal went out before the program had ended
  std::string out, err;   // all it wrote to standard output and error
  std::chrono::microseconds took{};  // from the start to its end
};

// Runs argv (argv[0] the path) in `cwd`. `input` goes to its standard input
// in pieces of random size, with short random pauses between some of them
// (from `seed`); after the last piece the pipe is closed. `sig` (0: none)
// is sent `after` the start if the program is still running then. With
// `after_lines`, it is sent instead once the program has written that many
// lines to standard output, and the input is kept open until the program
// ends, so that it is waiting for more.
InterruptedRun run_interrupted(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::string& input, int sig, std::chrono::microseconds after,
                               unsigned seed, std::size_t after_lines = 0);

}  // namespace testing_support
