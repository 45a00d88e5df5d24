#include "platform/process/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "testing/process.h"

namespace {

// The hooks write one letter each to this pipe, which the parent reads.
int hook_fd = -1;
void hook_end() { (void)!write(hook_fd, "E", 1); }
void hook_stop() { (void)!write(hook_fd, "S", 1); }
void hook_cont() { (void)!write(hook_fd, "C", 1); }
void own_handler(int) { (void)!write(hook_fd, "O", 1); }

struct Outcome {
  testing_support::ChildResult end;
  std::string letters;
};

// Runs `body` in a child with hook_fd set up; `parent` may act on the child
// (pid, and a descriptor on which the child writes 'R' when ready) before
// the parent waits for its end. Letters written after the child's own 'R'
// are kept in order.
Outcome run(const std::function<void()>& body, const std::function<void(pid_t, int)>& parent = {}) {
  int letters[2];
  if (pipe(letters) != 0) return {};
  testing_support::Child child([&] {
    close(letters[0]);
    hook_fd = letters[1];
    platform::signals_reset();
    body();
  });
  close(letters[1]);
  if (parent) parent(child.pid(), letters[0]);
  Outcome out;
  out.end = child.wait();
  char c;
  while (read(letters[0], &c, 1) == 1) out.letters += c;
  close(letters[0]);
  return out;
}

bool killed_by(const Outcome& o, int sig) { return o.end.signal == sig; }
bool exited_with(const Outcome& o, int code) { return o.end.signal == 0 && o.end.exit_code == code; }

void wait_ready(int fd) {
  char c = 0;
  while (c != 'R' && read(fd, &c, 1) == 1) {
  }
}

TEST(Signals, EndingSignalsRunTheEndHooksThenEndTheProgramByTheSignal) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    Outcome o = run([sig] {
      platform::signals_on_end(hook_end);
      raise(sig);
    });
    EXPECT_TRUE(killed_by(o, sig)) << sig;
    EXPECT_EQ(o.letters, "E") << sig;
  }
}

TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
  Outcome o = run([] {
    signal(SIGHUP, SIG_IGN);
    platform::signals_on_end(hook_end);
    platform::signals_catch(SIGHUP);
    raise(SIGHUP);
    if (platform::signals_caught() != 0) _exit(3);
  });
  EXPECT_TRUE(exited_with(o, 0));
  EXPECT_EQ(o.letters, "");
}

TEST(Signals, ACaughtSignalEndsAWaitForInputAndTheProgramEndsWhenItSaysSo) {
  Outcome o = run(
      [] {
        platform::signals_on_end(hook_end);
        platform::signals_catch(SIGTERM);
        int empty[2];
        if (pipe(empty) != 0) _exit(4);
        (void)!write(hook_fd, "R", 1);
        char c;
        ssize_t n = read(empty[0], &c, 1);  // nothing ever comes
        if (n != -1 || errno != EINTR) _exit(5);
        if (platform::signals_caught() != SIGTERM) _exit(6);
        (void)!write(hook_fd, "W", 1);  // the work in progress is finished
        platform::signals_end_if_caught();
        _exit(7);
      },
      [](pid_t pid, int fd) {
        wait_ready(fd);
        // Again and again, since one that comes before the read starts
        // leaves the read waiting; at most ten seconds.
        for (int i = 0; i < 1000; ++i) {
          siginfo_t info{};
          if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
          kill(pid, SIGTERM);
          usleep(10000);
        }
      });
  EXPECT_TRUE(killed_by(o, SIGTERM)) << o.end.exit_code;
  EXPECT_EQ(o.letters, "WE");
}

TEST(Signals, ASecondDeliveryEndsTheProgramOnlyWhenAskedFor) {
  Outcome once = run([] {
    platform::signals_catch(SIGINT);
    raise(SIGINT);
    raise(SIGINT);
    platform::signals_end_if_caught();
  });
  EXPECT_TRUE(killed_by(once, SIGINT));

  Outcome twice = run([] {
    platform::signals_on_end(hook_end);
    platform::signals_catch(SIGINT, true);
    raise(SIGINT);
    (void)!write(hook_fd, "1", 1);
    raise(SIGINT);
    _exit(9);
  });
  EXPECT_TRUE(killed_by(twice, SIGINT));
  EXPECT_EQ(twice.letters, "1E");

  Outcome released = run([] {
    platform::signals_catch(SIGINT);
    platform::signals_release(SIGINT);
    raise(SIGINT);
    _exit(9);
  });
  EXPECT_TRUE(killed_by(released, SIGINT));
}

TEST(Signals, AStopRunsTheStopHooksAndAContinueTheContinueHooks) {
  Outcome o = run(
      [] {
        // A group of its own, with its parent outside it: the stop is not
        // discarded as it is for an orphaned process group.
        setpgid(0, 0);
        platform::signals_on_stop(hook_stop, hook_cont);
        (void)!write(hook_fd, "R", 1);
        raise(SIGTSTP);
        (void)!write(hook_fd, "A", 1);
      },
      [](pid_t pid, int) {
        int status;
        waitpid(pid, &status, WUNTRACED);
        EXPECT_TRUE(WIFSTOPPED(status));
        kill(pid, SIGCONT);
      });
  EXPECT_TRUE(exited_with(o, 0));
  EXPECT_EQ(o.letters, "RSCA");
}

TEST(Signals, ResetPutsBackWhatWasThereAndForgetsHooks) {
  Outcome o = run([] {
    signal(SIGTERM, own_handler);
    platform::signals_on_end(hook_end);
    platform::signals_catch(SIGTERM);
    raise(SIGTERM);
    platform::signals_reset();
    if (platform::signals_caught() != 0) _exit(3);
    raise(SIGTERM);
  });
  EXPECT_TRUE(exited_with(o, 0));
  EXPECT_EQ(o.letters, "O");
}

TEST(Signals, IgnoredSignalsStayIgnoredUntilReset) {
  Outcome o = run([] {
    platform::signals_ignore(SIGPIPE);
    raise(SIGPIPE);
    (void)!write(hook_fd, "P", 1);
    platform::signals_reset();
    raise(SIGPIPE);
  });
  EXPECT_TRUE(killed_by(o, SIGPIPE));
  EXPECT_EQ(o.letters, "P");
}

}  // namespace
