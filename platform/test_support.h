// Helpers shared by the test suites: scratch directories, whole-file reads,
// and running a piece of code or a program in a child process to see its
// exact output and exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with all
// its contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct ChildResult {
  int exit_code = -1;   // the exit status, or 128 + signal when killed
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

// Runs `body` in a forked child; a body that returns exits with 0.
ChildResult run_in_child(const std::function<void()>& body, const std::string& input = {});

// Runs a program with arguments (argv[0] is the path), optionally in `cwd`,
// with extra "NAME=value" environment entries, feeding `input` on stdin.
ChildResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                        const std::string& cwd = {}, const std::vector<std::string>& env = {});

// In a forked child: moves to `cwd` (when given), applies the "NAME=value"
// entries (a bare NAME unsets it) and executes argv; exits 126 or 127 when
// it cannot.
[[noreturn]] void exec_program(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::vector<std::string>& env);

// Runs a program as from a terminal: standard input and output on a
// pseudo-terminal of its own (which passes output through unchanged, so
// `out` is exactly what the program wrote to it), standard error on a pipe.
ChildResult run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd = {},
                            const std::vector<std::string>& env = {});

// The path of a program built into build/bin.
std::string bin(const std::string& name);

// Shows where two byte strings first differ, for failure messages.
std::string first_difference(const std::string& expected, const std::string& actual);

}  // namespace testing_support
