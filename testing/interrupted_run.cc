/*
 * Runs a program by fork and exec, with pipes on its standard input and output and a temporary
 * file for its errors. One poll loop feeds input, gathers output and sends the signal when due, so
 * neither side can block the other on a full pipe. The loop ends when the output pipe closes;
 * after that the child is waited for and its status turned into an exit code.
 */
#include "testing/interrupted_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include "testing/files.h"
#include "testing/process.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

std::string read_all(std::FILE* f) {
  std::string s;
  // The child wrote through a descriptor that shares this file's offset, which now stands at the
  // end.
  std::rewind(f);
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

}  // namespace

InterruptedRun run_interrupted(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::string& input, int sig, std::chrono::microseconds after,
                               unsigned seed, std::size_t after_lines) {
  ::signal(SIGPIPE, SIG_IGN);  // a program that ended before its input did
  int in[2], out[2];
  // Close-on-exec keeps the program from holding the write end of its own input, which would hide
  // the end of input from it. The dup2 copies lose the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  std::FILE* err = std::tmpfile();
  // Text still buffered at the fork could otherwise be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(fileno(err), 2);
    exec_program(Program{argv, cwd, {}});
  }
  // With out[1] still open here, the read below would never see the end of the output.
  close(in[0]);
  close(out[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  std::mt19937 random(seed);
  InterruptedRun r;
  std::size_t fed = 0, piece_end = 0;
  Clock::time_point resume = start, sent_at = start;
  int status = 0;
  bool ended = false, output_open = true;
  while (output_open) {
    Clock::time_point now = Clock::now();
    bool due = after_lines ? static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')) >= after_lines
                           : now - start >= after;
    // Until it is reaped, the child keeps its pid, so the kill cannot reach another process.
    if (sig && !r.sent && due) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        ended = true;
      else
        kill(pid, sig);
      r.sent = !ended;
      sent_at = now;
      // Once the child is reaped, a zero sig stops later rounds from waiting for it or signalling
      // it again.
      sig = r.sent ? sig : 0;
    }
    // A program that does not end after its signal fails the test, not hangs it.
    if (r.sent && now - sent_at > std::chrono::seconds(20)) kill(pid, SIGKILL);
    if (in[1] >= 0 && fed == input.size() && !after_lines) {
      close(in[1]);
      in[1] = -1;
    }
    bool feeding = in[1] >= 0 && fed < input.size() && now >= resume;
    // poll skips a negative descriptor. The 1 ms limit keeps the clock checks going while nothing
    // is ready.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {feeding ? in[1] : -1, POLLOUT, 0}};
    poll(fds, 2, 1);
    if (fds[0].revents) {
      char buf[65536];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        output_open = false;
    }
    if (feeding && fds[1].revents) {
      if (fed == piece_end) {
        // Pieces are 1 to 8192 bytes long, cut at the end of the input.
        piece_end = std::min(input.size(), fed + 1 + random() % 8192);
        if (random() % 4 == 0) resume = Clock::now() + std::chrono::microseconds(random() % 2000);
        continue;
      }
      ssize_t n = write(in[1], input.data() + fed, piece_end - fed);
      if (n > 0)
        fed += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        close(in[1]);  // the program is gone
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  if (!ended)
    while (waitpid(pid, &status, 0) < 0) {
    }
  r.took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  // Death by SIGINT (2) gives 130, by SIGKILL (9) 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = read_all(err);
  std::fclose(err);
  return r;
}

}  // namespace testing_support
