// The installer and the slideshow on a pseudo-terminal, as a user at a shell
// runs them: started under nohup, stopped and continued in the background or
// the foreground, ended by a signal. Each way must end with the exit status
// it always had and the terminal's mode as it was before the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process/terminal_guard.h"
#include "testing/files.h"
#include "testing/terminal_session.h"

using testing_support::bin;
using testing_support::Program;
using testing_support::ScratchDir;
using testing_support::TerminalSession;
using testing_support::write_file;

namespace {

// The installer reads its one key in raw mode: no echo, no line editing, no
// signals from keys, no input translation.
bool installer_mode(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_iflag & (ICRNL | IXON)) && t.c_cc[VMIN] == 1;
}

// The slideshow sees keys as they come, without echo; Ctrl-C stays a signal.
bool slideshow_mode(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON)) && (t.c_lflag & ISIG) && t.c_cc[VMIN] == 1;
}

struct End {
  bool by_signal;
  int value;  // the signal, or the exit code
};
constexpr End exits(int code) { return {false, code}; }
constexpr End killed_by(int sig) { return {true, sig}; }

std::string describe(int status) {
  if (status == -1) return "no end";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

bool ended_as(int status, End end) {
  if (status == -1) return false;
  return end.by_signal ? WIFSIGNALED(status) && WTERMSIG(status) == end.value
                       : WIFEXITED(status) && WEXITSTATUS(status) == end.value;
}

// One program as the table runs it: in scratch directories of its own, and
// waiting (for a key, or through a long picture) until the case ends it.
struct ProgramUnderTest {
  std::string name;
  std::function<bool(const termios&)> in_its_mode;
  End on_interrupt;
  ScratchDir a, c;

  Program program() const {
    if (name == "install")
      return {{bin("install"), "c:\\holv"},
              c.path(),
              {"DOS_DRIVE_A=" + a.path(), "DOS_DRIVE_C=" + c.path(), "DOS_DRIVE_B", "DOS_DRIVE_D", "COMSPEC"}};
    // One black picture shown a minute at a time, over and over.
    write_file(c.file("black.pic"), std::string(64768, '\0'));
    write_file(c.file("pics.fil"), "60\r\nblack.pic\r\nloop\r\n");
    return {{bin("slideshow")}, c.path(), {"SLIDESHOW_DISPLAY=none", "SLIDESHOW_FULLSCREEN"}};
  }
};

// What a case does once the program has the terminal in its mode, and how
// the program must end. A key ("x") ends either program normally: the
// installer declines, the show stops.
struct Case {
  const char* what;
  bool nohup;
  std::function<void(TerminalSession&, const ProgramUnderTest&)> act;
  std::function<End(const ProgramUnderTest&)> end;
};

void type_a_key(TerminalSession& s) { s.type("x"); }

void stop(TerminalSession& s) {
  ASSERT_TRUE(s.stop()) << "the program did not stop";
  EXPECT_TRUE(s.mode_is_back()) << "a stopped program hands the terminal back as it was";
}

void continue_in_background(TerminalSession& s) {
  ASSERT_TRUE(s.background());
  EXPECT_TRUE(s.wait_asleep()) << "continued in the background, the program must go on, not stop again";
  EXPECT_TRUE(s.mode_is_back()) << "from the background the terminal is left alone";
}

void bring_to_foreground(TerminalSession& s, const ProgramUnderTest& p) {
  ASSERT_TRUE(s.foreground());
  ASSERT_TRUE(s.wait_for_mode(p.in_its_mode)) << "back in the foreground, the program sets its mode again";
}

const Case cases[] = {
    {"nohup, then SIGHUP, then a key", true,
     [](TerminalSession& s, const ProgramUnderTest&) {
       s.signal(SIGHUP);  // pending before the key is there, so it comes first
       type_a_key(s);
     },
     [](const ProgramUnderTest&) { return exits(0); }},
    {"SIGTSTP, bg, then SIGTERM", false,
     [](TerminalSession& s, const ProgramUnderTest&) {
       stop(s);
       continue_in_background(s);
       s.signal(SIGTERM);
     },
     [](const ProgramUnderTest&) { return killed_by(SIGTERM); }},
    {"SIGTSTP, fg, then a key", false,
     [](TerminalSession& s, const ProgramUnderTest& p) {
       stop(s);
       bring_to_foreground(s, p);
       type_a_key(s);
     },
     [](const ProgramUnderTest&) { return exits(0); }},
    {"SIGTSTP, bg, fg, then a key", false,
     [](TerminalSession& s, const ProgramUnderTest& p) {
       stop(s);
       continue_in_background(s);
       bring_to_foreground(s, p);  // a shell sends no SIGCONT to a running job
       type_a_key(s);
     },
     [](const ProgramUnderTest&) { return exits(0); }},
    {"SIGHUP", false, [](TerminalSession& s, const ProgramUnderTest&) { s.signal(SIGHUP); },
     [](const ProgramUnderTest&) { return killed_by(SIGHUP); }},
    {"SIGTERM", false, [](TerminalSession& s, const ProgramUnderTest&) { s.signal(SIGTERM); },
     [](const ProgramUnderTest&) { return killed_by(SIGTERM); }},
    {"SIGINT", false, [](TerminalSession& s, const ProgramUnderTest&) { s.signal(SIGINT); },
     [](const ProgramUnderTest& p) { return p.on_interrupt; }},
};

TEST(ProgramsOnATerminal, EveryCaseEndsAsItShouldWithTheTerminalAsItWas) {
  // The slideshow ends after Ctrl-C with its own code; to the installer,
  // whose key read takes Ctrl-C as a key, SIGINT is an ending signal.
  const std::pair<const char*, End> programs[] = {{"install", killed_by(SIGINT)}, {"slideshow", exits(255)}};
  for (const auto& [name, on_interrupt] : programs) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(name) + ": " + k.what);
      ProgramUnderTest p{name, std::string_view(name) == "install" ? installer_mode : slideshow_mode, on_interrupt,
                         {}, {}};
      TerminalSession s(p.program(), k.nohup);
      if (!s.started()) GTEST_SKIP() << "no pseudo-terminal on this host";
      ASSERT_TRUE(s.wait_for_mode(p.in_its_mode)) << "the program did not take the terminal: " << s.screen();
      k.act(s, p);
      int status = s.wait();
      End end = k.end(p);
      EXPECT_TRUE(ended_as(status, end)) << describe(status);
      EXPECT_TRUE(s.mode_is_back()) << "the terminal is left as it was";
    }
  }
}

// In this process, on a terminal that is not its controlling one (so no job
// control stands in the way): after a stop the guard could not see
// (SIGSTOP), a shell puts its own mode back; refresh() sets the program's
// again, and the end still puts back the mode from before the guard.
TEST(TerminalGuard, RefreshSetsTheModeAgainAfterAChangeFromOutside) {
  testing_support::PseudoTerminal terminal;
  if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
  int tty = terminal.tty;
  termios before;
  ASSERT_EQ(tcgetattr(tty, &before), 0);
  {
    platform::TerminalGuard guard(tty, platform::TerminalSetting::raw);
    ASSERT_TRUE(guard.active());
    termios now;
    ASSERT_EQ(tcgetattr(tty, &now), 0);
    EXPECT_TRUE(installer_mode(now));
    platform::TerminalGuard second(tty, platform::TerminalSetting::keys);
    EXPECT_FALSE(second.active()) << "one guard at a time";

    ASSERT_EQ(tcsetattr(tty, TCSANOW, &before), 0);  // as a shell does while the program is stopped
    guard.refresh();
    ASSERT_EQ(tcgetattr(tty, &now), 0);
    EXPECT_TRUE(installer_mode(now)) << "the mode is set again";
  }
  termios after;
  ASSERT_EQ(tcgetattr(tty, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(platform::TerminalGuard(p[0], platform::TerminalSetting::raw).active()) << "a pipe is no terminal";
  close(p[0]);
  close(p[1]);
}

}  // namespace
