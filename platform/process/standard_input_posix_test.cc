#include "platform/process/standard_input.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/process/signals.h"
#include "testing/process.h"

namespace {

using platform::InputRead;

// Runs `body` in a child whose standard input is a pipe it holds both ends
// of (so no end of input comes unless it closes the writing end); `body`
// gets the writing end and returns its exit code. A child still waiting
// after five seconds is ended by SIGALRM, which fails the test.
int in_child(const std::function<int(int input)>& body) {
  return testing_support::run_in_child([&] {
           platform::signals_reset();
           int p[2];
           if (pipe(p) != 0 || dup2(p[0], 0) < 0) _exit(100);
           close(p[0]);
           alarm(5);
           _exit(body(p[1]));
         })
      .exit_code;
}

int read_once(std::string& got) {
  char buf[16];
  std::size_t n = 0;
  InputRead r = platform::read_standard_input(buf, sizeof buf, n);
  got.assign(buf, n);
  return static_cast<int>(r);
}

TEST(StandardInput, ASignalCaughtBeforeTheWaitEndsItAtOnce) {
  // Caught just after a program looked at the flag, before it waited: the
  // wait that follows returns at once, input or none.
  for (bool with_data : {false, true}) {
    int code = in_child([&](int input) {
      platform::signals_catch(SIGTERM);
      raise(SIGTERM);
      if (with_data && write(input, "x", 1) != 1) return 101;
      std::string got;
      return read_once(got) == static_cast<int>(InputRead::interrupted) ? 0 : 102;
    });
    EXPECT_EQ(code, 0) << "with data: " << with_data;
  }
}

TEST(StandardInput, ASignalDuringTheWaitEndsIt) {
  int code = in_child([](int) {
    platform::signals_catch(SIGINT);
    pid_t me = getpid();
    testing_support::Child interrupter([me] {
      usleep(50000);
      kill(me, SIGINT);
    });
    std::string got;
    int r = read_once(got);
    return r == static_cast<int>(InputRead::interrupted) && platform::signals_caught() == SIGINT ? 0 : 103;
  });
  EXPECT_EQ(code, 0);
}

TEST(StandardInput, BytesThenTheEnd) {
  int code = in_child([](int input) {
    platform::signals_catch(SIGTERM);
    if (write(input, "abc", 3) != 3) return 101;
    std::string got;
    if (read_once(got) != static_cast<int>(InputRead::data) || got != "abc") return 104;
    close(input);
    return read_once(got) == static_cast<int>(InputRead::end) && got.empty() ? 0 : 105;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
