// Fault injection at the installer's command interpreter: each of the four
// commands fails in turn, in each way an interpreter can fail (it reports a
// failure and exits with 1, it is killed, it cannot be started at all), and
// the built-in interpreter meets a file where the directory should be and
// an empty drive A:. Whatever fails, the next command still runs, in order.
// The installation stands or falls by the copy alone: when another command
// fails the completion box follows, exit code 0; when the copy fails the
// messages stay on the screen with the reason below them, exit code 3.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/logging_interpreter.h"
#include "testing/process.h"

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

const std::vector<std::string> commands = {"md c:\\holv", "cd c:\\holv", "copy a:*.* c:\\holv", "cd c:\\holv"};

// How the installer tells of a copy whose interpreter was killed.
#ifdef _WIN32
// Windows has no signals: the interpreter ended with an exit code.
const std::string killed_copy = "the copy into c:\\holv ended with exit code 3.\n";
#else
const std::string killed_copy =
    "the copy into c:\\holv was ended by signal " + std::to_string(testing_support::interpreter_kill_signal) + ".\n";
#endif

// A package on drive A:, installed into c:\holv with Enter pressed, and the
// stand-in interpreter (testing/logging_interpreter.h) for the runs that name it.
struct Package {
  ScratchDir a, c, tools;
  testing_support::LoggingInterpreter interpreter = testing_support::logging_interpreter(tools);
  Package() { write_file(a.file("HOLV.EXE"), "holv program"); }
  ChildResult install(const std::vector<std::string>& env) const {
    std::vector<std::string> e = {"DOS_DRIVE_A=" + a.path(), "DOS_DRIVE_C=" + c.path(),
                                  testing_support::interpreter_variable};
    e.insert(e.end(), env.begin(), env.end());
    return run_program({bin("install"), "c:\\holv"}, "\r", c.path(), e);
  }
};

std::string lines(const std::vector<std::string>& texts, const std::string& prefix) {
  std::string s;
  for (const std::string& t : texts) s += prefix + t + "\n";
  return s;
}

const std::string lead = "\nThe installation did not complete: ";

TEST(InstallFaults, EachCommandFailingInTurnLeavesTheRestAndOnlyTheCopyDecides) {
  Package p;
  ChildResult clean = p.install(p.interpreter.env);
  ASSERT_EQ(clean.exit_code, 0);
  const std::string shown = lines(commands, "interpreter: ");
  const std::size_t at = clean.out.find(shown);
  ASSERT_NE(at, std::string::npos) << clean.out;
  const std::string before = clean.out.substr(0, at), box = clean.out.substr(at + shown.size());
  ASSERT_NE(box.find("Installation Complete"), std::string::npos) << box;

  std::string logged;
  for (const std::string& c : commands) logged += "</c> <" + c + ">\n";
  int injected = 0;
  for (const char* how : {"exit", "kill"}) {
    for (int n = 1; n <= 4; ++n) {
      std::string what = std::string(how) + " at command " + std::to_string(n);
      std::remove(p.interpreter.log.c_str());
      std::vector<std::string> env = p.interpreter.env;
      for (const std::string& e : testing_support::failing_run(n, how)) env.push_back(e);
      ChildResult r = p.install(env);
      std::string middle;
      for (int i = 1; i <= 4; ++i) {
        const std::string& line = commands[static_cast<std::size_t>(i - 1)];
        if (i != n) middle += "interpreter: " + line + "\n";
        else if (std::string(how) == "exit") middle += "interpreter: cannot do " + line + "\n";
      }
      bool copy_failed = n == 3;
      std::string end = !copy_failed ? box
                        : std::string(how) == "exit" ? lead + "the copy into c:\\holv ended with exit code 1.\n"
                                                     : lead + killed_copy;
      std::string want = before + middle + end;
      EXPECT_EQ(r.out, want) << what << ": " << first_difference(want, r.out) << "\n" << r.err;
      EXPECT_EQ(r.exit_code, copy_failed ? 3 : 0) << what;
      EXPECT_EQ(read_file(p.interpreter.log), logged) << what << ": every command, in order";
      ++injected;
    }
  }

  // An interpreter that cannot be started: each command says so on standard
  // error, and the run goes on; the copy did not run.
  ChildResult r = p.install({testing_support::interpreter_variable + "=" + p.tools.file("no-such-interpreter")});
  EXPECT_EQ(r.out, before + lead + "the command interpreter could not be started.\n");
  EXPECT_EQ(r.exit_code, 3);
  std::size_t reported = 0;
  for (std::size_t i = r.err.find('\n'); i != std::string::npos; i = r.err.find('\n', i + 1)) ++reported;
  EXPECT_EQ(reported, 4u) << r.err;
  injected += 4;
  if (!::testing::Test::HasFailure())
    std::printf("%d failing commands, each with the next run, judged by the copy\n", injected);
}

TEST(InstallFaults, TheBuiltInInterpreterFailsGoesOnAndTheCopyDecides) {
  Package p;
  ChildResult clean = p.install({});
  ASSERT_EQ(clean.exit_code, 0);
  const std::string copied = "A:HOLV.EXE\n        1 file(s) copied\n";
  const std::size_t at = clean.out.find(copied);
  ASSERT_NE(at, std::string::npos) << clean.out;
  const std::string before = clean.out.substr(0, at), box = clean.out.substr(at + copied.size());

  // A file where the directory should be: every command fails, the file is
  // left as it was, and the target could not be reached.
  Package blocked;
  write_file(blocked.c.file("holv"), "mine");
  ChildResult r = blocked.install({});
  std::string want = before +
                     "Unable to create directory\n"
                     "Invalid directory\n"
                     "Invalid directory\n"
                     "        0 file(s) copied\n"
                     "Invalid directory\n" + lead + "the target could not be reached.\n";
  EXPECT_EQ(r.out, want) << first_difference(want, r.out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(read_file(blocked.c.file("holv")), "mine");

  // An empty drive A:: the copy finds nothing, the last cd still runs.
  Package empty;
  std::remove(empty.a.file("HOLV.EXE").c_str());
  r = empty.install({});
  want = before + "File not found - A:*.*\n        0 file(s) copied\n" + lead + "no file was found on drive A:.\n";
  EXPECT_EQ(r.out, want) << first_difference(want, r.out);
  EXPECT_EQ(r.exit_code, 3);
}

}  // namespace
