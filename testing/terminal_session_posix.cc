#include "testing/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "testing/process.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(20);  // only a guard against a hang

// The shell's commands and replies, one byte each.
constexpr char stop_command = 'z', background_command = 'b', foreground_command = 'f', end_command = 'e';
constexpr char done_reply = 'k', ended_reply = 'x';

void write_all(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

int wait_for(pid_t pid, int options) {
  int status = 0;
  while (waitpid(pid, &status, options) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// The session leader: starts the program in a process group of its own with
// the terminal in its hands, then does what the test asks until it is told
// to wait for the end (whose status it sends back) or the test goes away.
[[noreturn]] void act_as_shell(const std::string& tty_path, const Program& program, bool hangup_ignored,
                               int commands, int replies) {
  setsid();
  int tty = open(tty_path.c_str(), O_RDWR);
  if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(125);
  // As an interactive shell: it hands the terminal on and takes it back
  // from the background, and is never stopped by the terminal.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(tty, getpid());  // before the program runs, whichever side is first
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    if (hangup_ignored) signal(SIGHUP, SIG_IGN);
    dup2(tty, 0), dup2(tty, 1), dup2(tty, 2);
    close(tty);
    exec_program(program);
  }
  if (child < 0) _exit(125);
  setpgid(child, child);
  tcsetpgrp(tty, child);
  write_all(replies, &child, sizeof child);

  bool stopped = false, ended = false;
  int status = 0;
  char c;
  while (read(commands, &c, 1) == 1) {
    char reply = done_reply;
    if (c == stop_command && !ended) {
      kill(child, SIGTSTP);
      status = wait_for(child, WUNTRACED);
      stopped = WIFSTOPPED(status);
      ended = !stopped;
      if (stopped) tcsetpgrp(tty, getpgrp());
    } else if (c == background_command && !ended) {
      kill(-child, SIGCONT);
      stopped = false;
    } else if (c == foreground_command && !ended) {
      tcsetpgrp(tty, child);
      if (stopped) kill(-child, SIGCONT);
      stopped = false;
    } else if (c == end_command) {
      if (!ended) status = wait_for(child, 0);
      write_all(replies, &status, sizeof status);
      _exit(0);
    }
    if (ended) reply = ended_reply;
    write_all(replies, &reply, 1);
  }
  kill(child, SIGKILL);  // the test has gone
  _exit(0);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  path = ptsname(master);
  tty = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
  if (tty >= 0) close(tty);
  if (master >= 0) close(master);
}

TerminalSession::TerminalSession(const Program& program, bool hangup_ignored) {
  if (!terminal_.ok() || tcgetattr(terminal_.tty, &before_) != 0) return;
  int to_shell[2], from_shell[2];
  if (pipe2(to_shell, O_CLOEXEC) != 0) return;
  if (pipe2(from_shell, O_CLOEXEC) != 0) {
    close(to_shell[0]), close(to_shell[1]);
    return;
  }
  shell_ = fork();
  if (shell_ == 0) {
    close(to_shell[1]);  // so that the test's end is the end of the commands
    close(from_shell[0]);
    act_as_shell(terminal_.path, program, hangup_ignored, to_shell[0], from_shell[1]);
  }
  close(to_shell[0]);
  close(from_shell[1]);
  commands_ = to_shell[1];
  replies_ = from_shell[0];
  pid_t pid = -1;
  if (shell_ > 0 && read(replies_, &pid, sizeof pid) == sizeof pid) pid_ = pid;
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
  if (commands_ >= 0) close(commands_);  // the shell's cue to go
  if (shell_ > 0) wait_for(shell_, 0);
  if (replies_ >= 0) close(replies_);
}

termios TerminalSession::mode() const {
  termios now{};
  tcgetattr(terminal_.tty, &now);
  return now;
}

bool TerminalSession::mode_is_back() const {
  termios now = mode();
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
         now.c_cc[VMIN] == before_.c_cc[VMIN] && now.c_cc[VTIME] == before_.c_cc[VTIME];
}

bool TerminalSession::wait_for_mode(const std::function<bool(const termios&)>& holds) {
  bool gone = false;
  bool held = eventually([&] {
    drain(0);
    char state = process_state(pid_);
    gone = state == 0 || state == 'Z';
    return gone || holds(mode());
  });
  return held && !gone;
}

void TerminalSession::type(std::string_view keys) { write_all(terminal_.master, keys.data(), keys.size()); }

int TerminalSession::unread() const {
  int n = -1;
  ioctl(terminal_.tty, FIONREAD, &n);
  return n;
}

void TerminalSession::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool TerminalSession::command(char c, char expected_reply) {
  write_all(commands_, &c, 1);
  for (auto end = Clock::now() + patience; Clock::now() < end;) {
    pollfd p{replies_, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char reply = 0;
      return read(replies_, &reply, 1) == 1 && reply == expected_reply;
    }
    drain(0);
  }
  return false;
}

bool TerminalSession::stop() { return command(stop_command, done_reply); }
bool TerminalSession::background() { return command(background_command, done_reply); }
bool TerminalSession::foreground() { return command(foreground_command, done_reply); }

bool TerminalSession::wait_asleep() {
  // Just after a SIGCONT the state may still read as stopped for a moment,
  // so only sleeping decides; a program stopped again never gets there.
  char state = 0;
  eventually([&] {
    drain(0);
    state = process_state(pid_);
    return state == 'S' || state == 0 || state == 'Z';
  });
  return state == 'S';
}

int TerminalSession::wait() {
  if (ended_) return status_;
  write_all(commands_, &end_command, 1);
  int status = 0;
  std::size_t got = 0;
  for (auto end = Clock::now() + patience; got < sizeof status && Clock::now() < end;) {
    pollfd p{replies_, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(replies_, reinterpret_cast<char*>(&status) + got, sizeof status - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    drain(0);
  }
  drain(0);
  if (got < sizeof status) return -1;
  ended_ = true;
  status_ = status;
  return status;
}

const std::string& TerminalSession::screen() {
  drain(0);
  return screen_;
}

void TerminalSession::drain(int wait_ms) {
  pollfd p{terminal_.master, POLLIN, 0};
  char buf[4096];
  while (poll(&p, 1, wait_ms) > 0) {
    ssize_t n = read(terminal_.master, buf, sizeof buf);
    if (n <= 0) return;
    screen_.append(buf, static_cast<std::size_t>(n));
    wait_ms = 0;
  }
}

}  // namespace testing_support
