/*
 * Runs a program through Child, feeding its input in pieces and sending the signal from the same
 * loop. Output is not read here: the loop looks at out_so_far to count lines, and takes the full
 * text from wait at the end. The loop runs until the child has ended, and a given seed draws the
 * same series of pieces and pauses.
 */
#include "testing/interrupted_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "testing/process.h"

namespace testing_support {

InterruptedRun run_interrupted(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::string& input, int sig, std::chrono::microseconds after,
                               unsigned seed, std::size_t after_lines) {
  using Clock = std::chrono::steady_clock;
  ::signal(SIGPIPE, SIG_IGN);  // a program that ended before its input did
  Clock::time_point start = Clock::now();
  Child child(Program{argv, cwd, {}}, ChildInput::pipe());
  // A full pipe then gives EAGAIN instead of holding up the loop, which must still watch the time
  // for the signal.
  fcntl(child.input_fd(), F_SETFL, O_NONBLOCK);

  std::mt19937 random(seed);
  InterruptedRun r;
  std::size_t fed = 0, piece_end = 0;
  Clock::time_point resume = start, sent_at = start;
  while (!child.ended()) {
    Clock::time_point now = Clock::now();
    if (sig && !r.sent) {
      // Counts finished lines: with after_lines 2, "a\nb" is not yet due, "a\nb\n" is.
      bool due = after_lines ? static_cast<std::size_t>(std::ranges::count(child.out_so_far(), '\n')) >= after_lines
                             : now - start >= after;
      if (due) {
        // Asked again just before sending, since the program may have ended since the loop's test;
        // `sent` then stays false.
        r.sent = !child.ended();
        if (r.sent) child.send_signal(sig);
        sent_at = now;
      }
    }
    // A program that does not end after its signal fails the test, not hangs it.
    if (r.sent && now - sent_at > std::chrono::seconds(20)) child.send_signal(SIGKILL);
    // input_fd() has to be negative after this, or the input would be closed again in each round.
    if (child.input_fd() >= 0 && fed == input.size() && !after_lines) child.close_input();
    bool feeding = child.input_fd() >= 0 && fed < input.size() && now >= resume;
    // While not feeding, the descriptor is -1 and poll is a 1 ms sleep; an idle writable pipe
    // would make the loop spin.
    pollfd to{feeding ? child.input_fd() : -1, POLLOUT, 0};
    poll(&to, 1, 1);
    if (!feeding || !to.revents) continue;
    if (fed == piece_end) {
      piece_end = std::min(input.size(), fed + 1 + random() % 8192);
      if (random() % 4 == 0) resume = Clock::now() + std::chrono::microseconds(random() % 2000);
      // Goes round again so that a pause just drawn holds before the first write of the piece.
      continue;
    }
    ssize_t n = write(child.input_fd(), input.data() + fed, piece_end - fed);
    if (n > 0)
      fed += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      child.close_input();  // the program is gone
  }
  child.close_input();
  ChildResult result = child.wait();
  r.took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  r.exit_code = result.exit_code;
  r.out = std::move(result.out);
  r.err = std::move(result.err);
  return r;
}

}  // namespace testing_support
