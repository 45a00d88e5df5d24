/*
 * Checks the host keyboard and console against real descriptors: pipes, files, a pseudo-terminal
 * and standard error. The keyboard may only look at its input, so the tests ask for a key and then
 * confirm that the byte is still there to read. Cases that raise SIGINT or leave the session run
 * in a child process, whose exit code or output tells the parent how far it got.
 */
#include "pc/backends/host_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "testing/files.h"
#include "testing/process.h"
#include "testing/terminal_session.h"

using testing_support::eventually;
using testing_support::input_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;

namespace {

TEST(HostKeyboard, PipeKeyWaitsUntilRead) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    platform::HostKeyboard keyboard(p[0]);
    EXPECT_FALSE(keyboard.key_waiting());
    ASSERT_EQ(write(p[1], "k", 1), 1);
    EXPECT_TRUE(keyboard.key_waiting());
    // Asked twice on purpose: the first answer must not use the key up.
    EXPECT_TRUE(keyboard.key_waiting());
    close(p[1]);
    EXPECT_TRUE(keyboard.key_waiting()) << "the key stays after the writer has gone";
  }
  char c = 0;
  EXPECT_EQ(read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'k') << "the key was never taken";
  platform::HostKeyboard keyboard(p[0]);
  EXPECT_FALSE(keyboard.key_waiting()) << "end of input is no key";
  close(p[0]);
}

TEST(HostKeyboard, FileKeyWaitsWhileBytesAreLeft) {
  ScratchDir dir;
  int empty = input_file(dir.file("empty"), "");
  int full = input_file(dir.file("full"), "xy");
  EXPECT_FALSE(platform::HostKeyboard(empty).key_waiting());
  EXPECT_TRUE(platform::HostKeyboard(full).key_waiting());
  // Offset 2 of a 2-byte file leaves nothing unread, so the position counts and not the size
  // alone.
  lseek(full, 2, SEEK_SET);
  EXPECT_FALSE(platform::HostKeyboard(full).key_waiting());
  close(empty);
  close(full);
}

TEST(HostKeyboard, TerminalSwitchedAndPutBackWithoutFlushing) {
  testing_support::PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  int master = terminal.master, slave = terminal.tty;
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    platform::HostKeyboard keyboard(slave);
    termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C stays a signal";
    EXPECT_FALSE(keyboard.key_waiting());
    ASSERT_EQ(write(master, "q", 1), 1);
    // Polled, as the byte may take a moment to pass from the master side to the slave.
    EXPECT_TRUE(eventually([&] { return keyboard.key_waiting(); }));
    // The destructor calls restore again at the end of the block, which then does nothing.
    keyboard.restore();
  }
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  int waiting = 0;
  ASSERT_EQ(ioctl(slave, FIONREAD, &waiting), 0);
  // A switch of settings that discards unread input would give 0 here.
  EXPECT_EQ(waiting, 1) << "the key is still there after the terminal went back";
}

TEST(HostKeyboard, InterruptIsBreak) {
  // In a child: the handlers are the process's.
  auto r = run_in_child([] {
    platform::HostKeyboard keyboard(0);
    // The exit codes tell the failures apart: 10 is a break before any signal, 11 a signal not
    // noticed, 12 a child that outlived the last SIGINT.
    if (keyboard.break_pressed()) _exit(10);
    raise(SIGINT);
    if (!keyboard.break_pressed()) _exit(11);
    if (!keyboard.key_waiting() && keyboard.break_pressed()) {
      keyboard.restore();
      raise(SIGINT);  // the handler before it is back: the default ends the child
    }
    _exit(12);
  });
  // Death by the signal is reported as 128 plus its number, 130 for SIGINT, which none of the
  // child's own codes can match.
  EXPECT_EQ(r.exit_code, 128 + SIGINT);
}

TEST(HostKeyboard, SecondInterruptEndsAtOnce) {
  auto r = run_in_child([] {
    platform::HostKeyboard keyboard(0);
    raise(SIGINT);
    // The keyboard is still active here, unlike in the test above, so its own handling of a second
    // SIGINT has to end the child before _exit(12).
    raise(SIGINT);
    _exit(12);
  });
  EXPECT_EQ(r.exit_code, 128 + SIGINT);
}

TEST(HostConsole, StandardErrorWithoutATerminal) {
  auto r = run_in_child([] {
    // Must come before the console is made: its constructor opens /dev/tty, and only when that
    // fails does the text go to descriptor 2.
    setsid();  // no controlling terminal from here on
    platform::HostConsole console;
    console.write("There was an error: number => 4\r\n");
  });
  EXPECT_EQ(r.err, "There was an error: number => 4\r\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
