// A program run in a session of its own (so it has no terminal: its console
// output goes to standard error), with standard input from a descriptor the
// test keeps, so that the test can see what the program left unread there,
// or from a pipe the test holds open and can write to.
#pragma once

#include <string>
#include <vector>

#include "platform/test_support.h"

namespace testing_support {

class Process {
 public:
  // `stdin_fd` < 0: standard input is a pipe, open until close_input().
  Process(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
          int stdin_fd = -1);
  ~Process();  // kills a program still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void send_signal(int sig);
  void write_input(const std::string& bytes);
  void close_input();
  // Waits for the end: exit code (128 + signal when killed), output, errors.
  ChildResult wait();

 private:
  int pid_ = -1;
  int input_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

// Polls `done` every few milliseconds for up to `seconds`; its last answer.
bool eventually(const std::function<bool()>& done, double seconds = 20);

// A file of `bytes` open for reading at offset 0, for a program's stdin;
// where its offset stands now (what a program there has read); closing it.
int input_file(const std::string& path, const std::string& bytes);
long input_offset(int fd);
void close_input_file(int fd);

}  // namespace testing_support
