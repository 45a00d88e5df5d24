// How an outside interpreter ended, told apart: a shell script that exits
// or kills itself, and one that cannot start (errno): POSIX only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console/command.h"
#include "testing/files.h"
#include "testing/process.h"

using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// How an outside interpreter ended is told apart: its exit code, the
// signal that ended it, and an interpreter that could not be started at all
// (not the same as one that exits with 127).
TEST(CommandRun, HowAnOutsideInterpreterEndedIsReturned) {
  using End = platform::CommandResult::End;
  ScratchDir dir;
  std::string script = dir.file("command.sh");
  write_file(script, "#!/bin/sh\ncase \"$2\" in kill) kill -TERM $$;; *) exit \"$2\";; esac\n");
  chmod(script.c_str(), 0755);
  struct Case {
    std::string comspec, line;
    End end;
    int code;
  } cases[] = {
      {script, "0", End::exited, 0},
      {script, "3", End::exited, 3},
      {script, "127", End::exited, 127},
      {script, "kill", End::killed, SIGTERM},
      {dir.file("no-such-interpreter"), "0", End::not_started, ENOENT},
      {dir.path(), "0", End::not_started, EACCES},
  };
  for (const Case& k : cases) {
    auto r = run_in_child([&] {
      setenv("COMSPEC", k.comspec.c_str(), 1);
      platform::CommandResult got = platform::command_run(k.line);
      std::_Exit(got.end == k.end && got.code == k.code && !got.copy ? 0 : 1);
    });
    EXPECT_EQ(r.exit_code, 0) << k.comspec << " " << k.line << ": " << r.err;
  }
}

}  // namespace
