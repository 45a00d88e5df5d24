/*
 * Runs a child program for a test and collects its exit code, output and errors. Both output
 * streams go to temporary files instead of pipes, so a program that writes a lot does not block
 * for want of a reader; wait() reaps the child first and then reads the files back. A pid_ above 0
 * marks a child not yet reaped, and wait() resets it, so that later signals and the destructor
 * leave the old number alone.
 */
#include "platform/pc/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

std::string drain(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
                 int stdin_fd) {
  out_ = std::tmpfile();
  err_ = std::tmpfile();
  int pipe_fds[2] = {-1, -1};
  if (stdin_fd < 0) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    stdin_fd = pipe_fds[0];
    input_ = pipe_fds[1];
  }
  // Text still buffered would be copied into the child by fork() and might appear twice.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    dup2(stdin_fd, 0);
    dup2(fileno(out_), 1);
    dup2(fileno(err_), 2);
    // While the child held this write end, its own standard input would not reach end of file
    // after close_input().
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    exec_program(argv, cwd, env);
  }
  if (pipe_fds[0] >= 0) close(pipe_fds[0]);
}

Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_input();
  if (out_) std::fclose(out_);
  if (err_) std::fclose(err_);
}

void Process::send_signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void Process::write_input(const std::string& bytes) {
  if (input_ >= 0 && ::write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to the program's input failed");
}

void Process::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

ChildResult Process::wait() {
  ChildResult r;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
  }
  pid_ = -1;
  // A program killed by signal 9 gives 128 + 9 = 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = drain(out_);
  r.err = drain(err_);
  return r;
}

bool eventually(const std::function<bool()>& done, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A condition that came true during the last sleep still counts.
  return done();
}

int input_file(const std::string& path, const std::string& bytes) {
  write_file(path, bytes);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// The program's descriptor 0 is a duplicate that shares this offset, so its reads move it.
long input_offset(int fd) { return static_cast<long>(lseek(fd, 0, SEEK_CUR)); }

void close_input_file(int fd) { close(fd); }

}  // namespace testing_support
