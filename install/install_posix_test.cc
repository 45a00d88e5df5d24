// The installer on a full disk, ended by a signal in the middle of a copy,
// and on a pseudo-terminal for the screen clear and the key read without
// echo: mount namespaces, signals and terminals, POSIX only.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "install/install_test_util.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/terminal_session.h"

using testing_support::bin;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::TerminalSession;
using testing_support::write_file;

namespace {

using namespace install_testing;

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(20);  // only a guard against a hang

// Makes `dir` a small file system of its own (a tmpfs of `bytes`) for this
// process and its children, in a mount namespace of their own; false when
// the host does not allow it.
bool mount_small_disk(const std::string& dir, std::size_t bytes) {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

TEST(Install, AFullDiskIsAnIncompleteInstallation) {
  Media m;
  for (const char* f : {"CONFIG.EXE", "HOLV.EXE", "members.dta"}) std::filesystem::remove(m.a.file(f));
  write_file(m.a.file("A.DAT"), "small");
  write_file(m.a.file("BIG.DAT"), std::string(256 * 1024, 'x'));  // more than the disk holds
  write_file(m.a.file("Z.DAT"), "small too");
  // The check runs where the small disk is mounted; the parent sees how it went.
  constexpr int cannot_mount = 77;
  auto r = run_in_child([&] {
    if (!mount_small_disk(m.c.path(), 128 * 1024)) std::_Exit(cannot_mount);
    mkdir(m.c.file("holv").c_str(), 0755);
    write_file(m.c.file("holv/BIG.DAT"), "the one there before");
    auto run = m.install({"c:\\holv"}, "\r");
    std::string screen = instructions + confirmation("c:\\holv") +
                         "Unable to create directory\n"
                         "A:A.DAT\nA:BIG.DAT\nInsufficient disk space\nA:Z.DAT\n        2 file(s) copied\n" +
                         incomplete + "1 of 3 files were not copied into c:\\holv.\n";
    expect_screen(screen, run, "a full disk");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(entries(m.c.file("holv")), (std::set<std::string>{"A.DAT", "BIG.DAT", "Z.DAT"})) << "no temporary left";
    EXPECT_EQ(read_file(m.c.file("holv/BIG.DAT")), "the one there before");
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  });
  if (r.exit_code == cannot_mount) GTEST_SKIP() << "this host cannot mount a small file system for the test";
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Starts the installer on `target`, its key Enter, and sends `sig` as soon as
// the copy's first temporary file appears in `watched`. The exit code (128 +
// the signal when it ended the program), or -1 when the copy ended before
// the signal came, -2 when the directory cannot be watched.
int install_interrupted(const Media& m, const std::string& target, const std::string& watched, int sig) {
  int notify = inotify_init1(IN_CLOEXEC);
  if (notify < 0 || inotify_add_watch(notify, watched.c_str(), IN_CREATE) < 0) return -2;
  testing_support::Child child(testing_support::Program{{bin("install"), target}, m.c.path(), m.env()},
                               testing_support::ChildInput::bytes("\r"));
  bool sent = false;
  for (auto end = Clock::now() + patience; !sent && Clock::now() < end;) {
    pollfd p{notify, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    alignas(inotify_event) char buf[4096];
    ssize_t n = read(notify, buf, sizeof buf);
    for (ssize_t at = 0; at < n && !sent;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      if (e->len > 0 && std::string_view(e->name).starts_with(".holv-copy-")) {
        child.send_signal(sig);
        sent = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(notify);
  int code = child.wait().exit_code;
  return sent && code != 0 ? code : -1;
}

// An ending signal in the middle of a file's copy takes its temporary with
// it: the target holds whole copies and nothing half made.
TEST(Install, AnInterruptedCopyLeavesNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int status = -1;
    // A file big enough that the copy is still on it when the signal comes;
    // on a host so fast that it is not, a bigger one.
    for (off_t size = off_t(64) << 20; status == -1 && size <= (off_t(1) << 30); size *= 4) {
      Media m;
      std::string big = m.a.file("AABIG.DAT");  // the first to be copied
      write_file(big, "");
      ASSERT_EQ(truncate(big.c_str(), size), 0);
      mkdir(m.c.file("holv").c_str(), 0755);
      status = install_interrupted(m, "c:\\holv", m.c.file("holv"), sig);
      if (status == -1) continue;
      ASSERT_NE(status, -2) << "inotify";
      EXPECT_EQ(status, 128 + sig) << "ended by the signal";
      for (const std::string& name : entries(m.c.file("holv")))
        EXPECT_EQ(std::filesystem::file_size(m.c.file("holv/" + name)), std::filesystem::file_size(m.a.file(name)))
            << sig << ": " << name << " is not a whole copy of a file of the media";
    }
    EXPECT_NE(status, -1) << sig << ": every copy ended before the signal";
  }
}

// --- on a pseudo-terminal, as a person at a terminal runs it ---

// The installer on a terminal of its own, started as a shell starts it.
class TerminalRun {
 public:
  TerminalRun(const Media& media, const std::string& target)
      : session_({{bin("install"), target}, media.c.path(), media.env()}) {}
  bool started() const { return session_.started(); }
  // Waits until the program has taken the terminal out of echo for its key.
  bool wait_for_key_read() {
    return session_.wait_for_mode([](const termios& t) { return !(t.c_lflag & ECHO); });
  }
  void type(const std::string& keys) { session_.type(keys); }
  void signal(int sig) { session_.signal(sig); }
  int wait() { return session_.wait(); }
  // The screen as written, with the terminal's CR LF line ends back to LF.
  std::string screen() {
    const std::string& out = session_.screen();
    std::string s;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) s += out[i];
    return s;
  }
  bool mode_is_back() const { return session_.mode_is_back(); }
  int input_left() const { return session_.unread(); }

 private:
  TerminalSession session_;
};

TEST(InstallOnATerminal, EnterInstallsAfterTheClear) {
  Media m;
  TerminalRun run(m, "c:\\holv");
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this host";
  ASSERT_TRUE(run.wait_for_key_read());
  run.type("\r");
  int status = run.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string expected = clear + instructions + confirmation("c:\\holv") + listing + clear + completion();
  EXPECT_EQ(run.screen(), expected) << first_difference(expected, run.screen());
  EXPECT_TRUE(run.mode_is_back());
  expect_package_in(m.c.file("holv"));
}

// The key is neither echoed nor left for the shell, and the terminal is as it
// was afterwards; Ctrl-C is a key like any other.
TEST(InstallOnATerminal, AnyOtherKeyDeclinesWithoutEcho) {
  for (std::string key : {"x", "\x1b[A", "\x1b[15~", "\x03"}) {
    Media m;
    TerminalRun run(m, "c:\\holv");
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this host";
    ASSERT_TRUE(run.wait_for_key_read());
    run.type(key);
    int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string expected = clear + instructions + confirmation("c:\\holv");
    EXPECT_EQ(run.screen(), expected) << first_difference(expected, run.screen());
    EXPECT_TRUE(run.mode_is_back());
    EXPECT_EQ(run.input_left(), 0);
    EXPECT_TRUE(entries(m.c.path()).empty());
  }
}

TEST(InstallOnATerminal, ASignalDuringTheWaitPutsTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Media m;
    TerminalRun run(m, "c:\\holv");
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this host";
    ASSERT_TRUE(run.wait_for_key_read());
    run.signal(sig);
    int status = run.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(run.mode_is_back()) << sig;
    EXPECT_TRUE(entries(m.c.path()).empty());
  }
}

}  // namespace
