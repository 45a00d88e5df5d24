// The one way tests run code or a program in a child process: standard
// input from given bytes, from a descriptor the test keeps, from a pipe the
// test writes to or from a terminal; standard output and error caught
// whole; the exit code.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ChildResult {
  int exit_code = -1;   // the exit status, or 128 + signal when killed
  int signal = 0;       // the signal that ended it; 0 when it exited
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

// Where a child's standard input comes from.
class ChildInput {
 public:
  // These bytes, through a temporary file, so that a large input cannot block.
  static ChildInput bytes(std::string bytes);
  // A descriptor the test keeps open, to see afterwards what the child left
  // unread there.
  static ChildInput descriptor(int fd);
  // A pipe that the test writes to (Child::write_input) and that stays open
  // until Child::close_input().
  static ChildInput pipe();
  // A pseudo-terminal of the child's own, its controlling terminal, for
  // standard input and output; it passes output through unchanged, so the
  // result's `out` is exactly what the child wrote there. Implies a session
  // of its own.
  static ChildInput terminal();

  ChildInput() = default;  // no bytes at all

 private:
  friend class Child;
  enum class From { bytes, descriptor, pipe, terminal } from_ = From::bytes;
  std::string bytes_;
  int fd_ = -1;
};

// A program to run: argv[0] is its path; it runs in `cwd` when given, with
// the "NAME=value" entries set (a bare NAME unset). It exits 126 when it
// cannot go to `cwd`, 127 when it cannot be run.
struct Program {
  std::vector<std::string> argv;
  std::string cwd;
  std::vector<std::string> env;
};

// In a child: becomes the program (for a child that sets up more first).
[[noreturn]] void exec_program(const Program& program);

// A child process from start to end; one still running at the end is
// killed. With Session::own it runs in a session
// of its own, so it has no terminal (a program's console output then goes
// to standard error).
class Child {
 public:
  enum class Session { shared, own };
  // Runs `body` in a fork; a body that returns exits with 0.
  explicit Child(const std::function<void()>& body, ChildInput input = {}, Session session = Session::shared);
  explicit Child(const Program& program, ChildInput input = {}, Session session = Session::shared);
  ~Child();  // kills a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void send_signal(int sig);
  // To the input pipe, or typed at the child's terminal (so "\x03" is Ctrl-C).
  void write_input(const std::string& bytes);
  void close_input();
  int pid() const { return pid_; }
  // Whether it has ended, without waiting.
  bool ended();
  // What it has written to standard output and error so far.
  std::string out_so_far() const;
  std::string err_so_far() const;
  // The test's end of an input pipe (-1 once closed), for a test that feeds
  // it at its own pace.
  int input_fd() const { return input_; }
  // Waits for the end (an input pipe stays open until close_input()).
  ChildResult wait();

 private:
  // Windows: the child's standard input as asked for, and the handle to
  // close once the child has it.
  void* take_input(ChildInput& input);

  int pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int input_ = -1;     // the test's end of an input pipe
  int terminal_ = -1;  // the test's side of the child's terminal
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

inline ChildResult run_in_child(const std::function<void()>& body, const std::string& input = {}) {
  return Child(body, ChildInput::bytes(input)).wait();
}

inline ChildResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                               const std::string& cwd = {}, const std::vector<std::string>& env = {}) {
  return Child(Program{argv, cwd, env}, ChildInput::bytes(input)).wait();
}

// A program run as from a terminal (ChildInput::terminal()), standard error
// apart.
inline ChildResult run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd = {},
                                   const std::vector<std::string>& env = {}) {
  return Child(Program{argv, cwd, env}, ChildInput::terminal()).wait();
}

// The state of process `pid` as the system shows it: 'R' running, 'S' asleep
// (waiting for input, time or a child), 'T' stopped, 'Z' ended; 0 when gone.
// A test waits for 'S' to know that a child is inside its wait.
char process_state(int pid);

// A program run as the user nobody when the tests run as root (so that file
// permissions apply to it), else as the user running the tests. As nobody,
// it runs as a copy where nobody can reach it (the build may lie where only
// its owner can); unprivileged_runs_refused() says why no copy can be had
// there, and is "" when one can or none is needed. POSIX only.
ChildResult run_program_unprivileged(const std::vector<std::string>& argv, const std::string& cwd = {});
std::string unprivileged_runs_refused();

// A program sent `sig` after `delay_us` microseconds, unless it has ended by then.
ChildResult run_program_signalled(const std::vector<std::string>& argv, long delay_us, int sig,
                                  const std::string& cwd = {});

// Polls `done` every few milliseconds for up to `seconds`; its last answer.
bool eventually(const std::function<bool()>& done, double seconds = 20);

// A file of `bytes` open for reading at offset 0, for a child's standard
// input; where its offset stands now (what a child there has read); closing it.
int input_file(const std::string& path, const std::string& bytes);
long input_offset(int fd);
void close_input_file(int fd);

}  // namespace testing_support
