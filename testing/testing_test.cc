// The child runner with a terminal and signals: POSIX only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using testing_support::Child;
using testing_support::ChildInput;

// Bytes, a descriptor and a pipe: child_test.cc, on both hosts.
TEST(Child, InputFromATerminal) {
  auto echo = [] {
    char buf[64];
    ssize_t n = read(0, buf, sizeof buf);
    std::printf("%s:%.*s", isatty(0) && isatty(1) ? "tty" : "no tty", static_cast<int>(n > 0 ? n : 0), buf);
    std::fprintf(stderr, "done");
  };
  Child on_terminal(echo, ChildInput::terminal());
  on_terminal.write_input("typed\n");
  auto r = on_terminal.wait();
  EXPECT_NE(r.out.find("tty:typed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "done");
}

TEST(Child, ExitCodesAndSignals) {
  EXPECT_EQ(testing_support::run_in_child([] { _exit(3); }).exit_code, 3);
  Child idle([] { pause(); }, ChildInput::pipe());
  idle.send_signal(SIGTERM);
  EXPECT_EQ(idle.wait().exit_code, 128 + SIGTERM);
  EXPECT_EQ(testing_support::run_program({"/nonexistent/program"}).exit_code, 127);
}

}  // namespace
