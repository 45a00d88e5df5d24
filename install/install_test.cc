// The installer's whole screen text, byte for byte, for each way a run can go,
// run as a program with drives A: and C: in scratch directories; and runs on
// a pseudo-terminal for the screen clear and the key read without echo.

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/logging_interpreter.h"
#include "testing/process.h"
#include "testing/terminal_session.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::logging_interpreter;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::TerminalSession;
using testing_support::write_file;

namespace {

const std::string instructions =
    "You are about to install Holvane from a distribution diskette.\n\n"
    "If you have the holvset.zip file, just unzip it.. Do not use this process.\n\n"
    "This install program should be used as follows:\n"
    "    By entering at a DOS prompt:\n"
    "      'a:INSTALL c:\\holv'\n"
    "       where 'c:\\holv' directory which will contain this software.\n"
    "       Note:You must include the '\\' character in the directory name.\n\n"
    "The install program will copy all files from the A: disk to the\n"
    "directory of your choice.  The recommended directory is \\holv. \n\n";

const std::string no_argument = "\n\nYou must include the subdirectory as described above.. Try again..\n";
const std::string no_backslash = "\n\nYou must include the '\\' character as above.. Try again..\n";
const std::string not_plain =
    "\n\nThe directory name may not hold blanks or any of & | < > ^ \" % ; , =.. Try again..\n";

std::string confirmation(const std::string& target) {
  return "You have asked to install the program in the " + target +
         " directory\n"
         "If this is ok.. Press the 'ENTER' key to begin the installation\n"
         "If this is NOT ok.. press any key but the 'ENTER' key\n";
}

const std::string box_lines[] = {
    "***********************************************\n",
    "*          Installation Complete              *\n",
    "***********************************************\n",
    "* You  should  now  configure  the system for *\n",
    "* your 'home' golf course..  This can be done *\n",
    "* by entering the command 'CONFIG' right now. *\n",
    "**********************************************\n",
};

std::string completion() {
  std::string s = "\n";
  for (const std::string& line : box_lines) s += line;
  return s;
}

const std::string clear = "\x1b[H\x1b[2J";

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(20);  // only a guard against a hang

TEST(InstallTexts, TheBoxHasItsWidths) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box_lines[i].size(), 48u) << "line " << i + 1;
  EXPECT_EQ(box_lines[6].size(), 47u);
  EXPECT_EQ(box_lines[0], std::string(47, '*') + "\n");
  EXPECT_EQ(box_lines[6], std::string(46, '*') + "\n");
}

// The distribution media: a few files, one of them binary, plus what "*.*"
// must leave alone (a directory, a hidden file).
const std::string program_bytes("MZ\x90\0\x03\0\r\n\x1a\xff\xfe", 11);

struct Media {
  ScratchDir a, c;
  Media() {
    write_file(a.file("CONFIG.EXE"), program_bytes);
    write_file(a.file("HOLV.EXE"), "holv program");
    write_file(a.file("members.dta"), std::string(1238, '\0'));
    mkdir(a.file("docs").c_str(), 0755);
    write_file(a.file(".hidden"), "x");
  }
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> e = {"DOS_DRIVE_A=" + a.path(), "DOS_DRIVE_C=" + c.path(), "DOS_DRIVE_B", "DOS_DRIVE_D",
                                  "COMSPEC"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  ChildResult install(const std::vector<std::string>& args, const std::string& keys,
                      const std::vector<std::string>& more_env = {}) const {
    std::vector<std::string> argv = {bin("install")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, keys, c.path(), env(more_env));
  }
};

const std::string listing =
    "A:CONFIG.EXE\n"
    "A:HOLV.EXE\n"
    "A:members.dta\n"
    "        3 file(s) copied\n";

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void expect_package_in(const std::string& dir) {
  EXPECT_EQ(entries(dir), (std::set<std::string>{"CONFIG.EXE", "HOLV.EXE", "members.dta"})) << dir;
  EXPECT_EQ(read_file(dir + "/CONFIG.EXE"), program_bytes);
  EXPECT_EQ(read_file(dir + "/HOLV.EXE"), "holv program");
  EXPECT_EQ(read_file(dir + "/members.dta"), std::string(1238, '\0'));
}

void expect_screen(const std::string& expected, const ChildResult& r, const std::string& what) {
  EXPECT_EQ(r.out, expected) << what << ": " << first_difference(expected, r.out);
  EXPECT_EQ(r.err, "") << what;
}

TEST(Install, RefusedCommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {"no argument", {}, no_argument},
      {"no backslash", {"c:holv"}, no_backslash},
      {"a slash is not a backslash", {"c:/holv"}, no_backslash},
  };
  for (const Case& k : cases) {
    Media m;
    auto r = m.install(k.args, "\r");
    expect_screen(instructions + k.refusal, r, k.what);
    EXPECT_EQ(r.exit_code, 1) << k.what;
    EXPECT_TRUE(entries(m.c.path()).empty()) << k.what;
  }
}

// Any key but Enter ends the run at once: nothing created, nothing printed.
TEST(Install, DeclinedRunsCreateNothing) {
  struct Case {
    const char* what;
    std::string target;
    std::string keys;
  } cases[] = {
      {"the key x, after a lone backslash", "\\", "x"},
      {"a cursor key, after a trailing backslash", "c:\\holv\\", "\x1b[A\r"},
      {"end of input", "c:\\holv", ""},
      {"a line feed is not Enter", "c:\\holv", "\n"},
  };
  for (const Case& k : cases) {
    Media m;
    auto r = m.install({k.target}, k.keys);
    expect_screen(instructions + confirmation(k.target), r, k.what);
    EXPECT_EQ(r.exit_code, 0) << k.what;
    EXPECT_TRUE(entries(m.c.path()).empty()) << k.what;
  }
}

TEST(Install, CompletedRuns) {
  std::string long_name = "holvane-handicap-package-for-the-golf-club-of-tomorrow";
  long_name += std::string(57 - long_name.size(), 'x');
  struct Case {
    const char* what;
    std::string target;
    bool existing;         // the directory is there before the run
    std::string messages;  // the interpreter's, before the copy's listing
    std::string lands_in;  // below C:
  } cases[] = {
      {"a new directory", "c:\\holv", false, "", "holv"},
      {"a directory that exists", "c:\\holv", true, "Unable to create directory\n", "holv"},
      {"a trailing backslash", "c:\\holv\\", false, "", "holv"},
      {"a lone backslash: the root of C:", "\\", false, "Unable to create directory\n", ""},
      {"a target of 60 characters", "c:\\" + long_name, false, "", long_name},
      {"any character, without COMSPEC", "c:\\a&b|c d", false, "", "a&b|c d"},
  };
  ASSERT_EQ(cases[4].target.size(), 60u);
  for (const Case& k : cases) {
    Media m;
    if (k.existing) {
      mkdir(m.c.file(k.lands_in).c_str(), 0755);
      write_file(m.c.file(k.lands_in + "/mine.txt"), "kept");
    }
    auto r = m.install({k.target}, "\r");
    expect_screen(instructions + confirmation(k.target) + k.messages + listing + completion(), r, k.what);
    EXPECT_EQ(r.exit_code, 0) << k.what;
    std::string dir = k.lands_in.empty() ? m.c.path() : m.c.file(k.lands_in);
    if (k.existing) {
      EXPECT_EQ(read_file(dir + "/mine.txt"), "kept");
      std::filesystem::remove(dir + "/mine.txt");
    }
    expect_package_in(dir);
  }
}

TEST(Install, ATargetOnAnotherDrive) {
  Media m;
  ScratchDir d;
  auto r = m.install({"d:\\pkg"}, "\r", {"DOS_DRIVE_D=" + d.path()});
  expect_screen(instructions + confirmation("d:\\pkg") + listing + completion(), r, "drive D:");
  EXPECT_EQ(r.exit_code, 0);
  expect_package_in(d.file("pkg"));
  EXPECT_TRUE(entries(m.c.path()).empty());
}

const std::string incomplete = "\nThe installation did not complete: ";

TEST(Install, AnUnmappedDriveIsReportedByEachCommand) {
  Media m;
  auto r = m.install({"q:\\pkg"}, "\r");
  std::string messages =
      "Invalid drive specification\n"
      "Invalid drive specification\n"
      "Invalid drive specification\n"
      "        0 file(s) copied\n"
      "Invalid drive specification\n";
  std::string expected = instructions + confirmation("q:\\pkg") + messages + incomplete + "the target could not be reached.\n";
  expect_screen(expected, r, "drive Q:");
  EXPECT_EQ(r.exit_code, 3);
}

// A copy that did not put every file of A: into the target is a failed
// installation: no box, the interpreter's messages and the reason, exit 3.
TEST(Install, IncompleteInstallationsSayWhyAndEndWith3) {
  struct Case {
    const char* what;
    std::string target;
    std::function<void(const Media&)> setup;
    std::string messages;  // the interpreter's
    std::string reason;
  } cases[] = {
      {"an unmapped drive", "q:\\pkg", [](const Media&) {},
       "Invalid drive specification\nInvalid drive specification\nInvalid drive specification\n"
       "        0 file(s) copied\nInvalid drive specification\n",
       "the target could not be reached.\n"},
      {"the target is a file", "c:\\holv", [](const Media& m) { write_file(m.c.file("holv"), "mine"); },
       "Unable to create directory\nInvalid directory\nInvalid directory\n        0 file(s) copied\nInvalid directory\n",
       "the target could not be reached.\n"},
      {"a parent that is missing", "c:\\no\\holv", [](const Media&) {},
       "Unable to create directory\nInvalid directory\nInvalid directory\n        0 file(s) copied\nInvalid directory\n",
       "the target could not be reached.\n"},
      {"an empty drive A:", "c:\\holv",
       [](const Media& m) {
         for (const char* f : {"CONFIG.EXE", "HOLV.EXE", "members.dta"}) std::filesystem::remove(m.a.file(f));
       },
       "File not found - A:*.*\n        0 file(s) copied\n", "no file was found on drive A:.\n"},
      {"a name that is not one file name", "c:\\holv",
       [](const Media& m) { write_file(m.a.file("c:pwned.txt"), "x"); },
       "A:CONFIG.EXE\nA:HOLV.EXE\nInvalid file name - A:c:pwned.txt\nA:members.dta\n        3 file(s) copied\n",
       "1 of 4 files were not copied into c:\\holv.\n"},
      {"a file that cannot be copied", "c:\\holv",
       [](const Media& m) {
         mkdir(m.c.file("holv").c_str(), 0755);
         mkdir(m.c.file("holv/HOLV.EXE").c_str(), 0755);  // a directory where the file goes
       },
       "Unable to create directory\nA:CONFIG.EXE\nA:HOLV.EXE\nAccess denied\nA:members.dta\n        2 file(s) copied\n",
       "1 of 3 files were not copied into c:\\holv.\n"},
  };
  for (const Case& k : cases) {
    Media m;
    k.setup(m);
    auto r = m.install({k.target}, "\r");
    expect_screen(instructions + confirmation(k.target) + k.messages + incomplete + k.reason, r, k.what);
    EXPECT_EQ(r.exit_code, 3) << k.what;
  }
}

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

TEST(InstallWithComspec, TheFourLinesArriveInOrderOneProcessEach) {
  Media m;
  ScratchDir tools;
  std::string comspec = logging_interpreter(tools);
  auto r = m.install({"c:\\holv"}, "\r", {"COMSPEC=" + comspec});
  std::string shown =
      "interpreter: md c:\\holv\n"
      "interpreter: cd c:\\holv\n"
      "interpreter: copy a:*.* c:\\holv\n"
      "interpreter: cd c:\\holv\n";
  expect_screen(instructions + confirmation("c:\\holv") + shown + completion(), r, "COMSPEC");
  EXPECT_EQ(r.exit_code, 0);
  std::string log =
      "2 </c> <md c:\\holv>\n"
      "2 </c> <cd c:\\holv>\n"
      "2 </c> <copy a:*.* c:\\holv>\n"
      "2 </c> <cd c:\\holv>\n";
  std::string got = read_file(comspec + ".log");
  EXPECT_EQ(got, log) << first_difference(log, got);
  EXPECT_TRUE(entries(m.c.path()).empty()) << "only the interpreter acts";
}

TEST(InstallWithComspec, TargetsWithInterpreterSyntaxAreRefusedBeforeAnythingRuns) {
  for (std::string target : {"c:\\a&b", "c:\\a|b", "c:\\my dir", "c:\\%PATH%", "c:\\a>b", "c:\\a;b"}) {
    Media m;
    ScratchDir tools;
    std::string comspec = logging_interpreter(tools);
    auto r = m.install({target}, "\r", {"COMSPEC=" + comspec});
    expect_screen(instructions + not_plain, r, target);
    EXPECT_EQ(r.exit_code, 1) << target;
    EXPECT_FALSE(testing_support::file_exists(comspec + ".log")) << target;
  }
}

TEST(Install, Help) {
  Media m;
  auto r = m.install({"--help"}, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Usage: install", 0), 0u) << r.out;
  EXPECT_TRUE(entries(m.c.path()).empty());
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
