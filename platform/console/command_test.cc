#include "platform/console/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "testing/files.h"
#include "testing/logging_interpreter.h"
#include "testing/process.h"

using testing_support::file_exists;
using testing_support::first_difference;
using testing_support::interpreter_variable;
using testing_support::logging_interpreter;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

TEST(CommandText, PlainUnlessAnInterpreterWouldReadSyntaxInIt) {
  for (std::string plain : {"c:\\holv", "\\", "d:\\golf\\club.1990", "c:\\My-Dir_2\\x", "c:\\caf\xc3\xa9"})
    EXPECT_TRUE(platform::command_text_is_plain(plain)) << plain;
  for (std::string special : {" ", "\t", "&", "|", "<", ">", "^", "\"", "%", ";", ",", "=", "\n", "\r", "\x1b", "\x7f"})
    EXPECT_FALSE(platform::command_text_is_plain("c:\\ho" + special + "lv")) << static_cast<int>(special[0]);
}

TEST(CommandRun, ComspecGetsSlashCAndTheLineAsOneArgumentAndIsWaitedFor) {
  ScratchDir dir;
  auto interpreter = logging_interpreter(dir);
  auto r = run_in_child([&] {
    for (const std::string& e : interpreter.env) putenv(strdup(e.c_str()));
    EXPECT_TRUE(platform::command_interpreter_is_external());
    platform::console_write("before\n");
    platform::command_run("md c:\\holv");
    platform::console_write("between\n");
    platform::command_run("copy a:*.* c:\\holv dir");
    platform::console_write("after\n");
  });
  std::string screen = "before\ninterpreter: md c:\\holv\nbetween\ninterpreter: copy a:*.* c:\\holv dir\nafter\n";
  EXPECT_EQ(r.out, screen) << first_difference(screen, r.out);
  std::string log = "</c> <md c:\\holv>\n</c> <copy a:*.* c:\\holv dir>\n";
  EXPECT_EQ(read_file(interpreter.log), log) << first_difference(log, read_file(interpreter.log));
}

TEST(CommandRun, AnInterpreterThatCannotRunIsReportedAndTheRunGoesOn) {
  ScratchDir dir;
  std::string missing = dir.file("no-such-interpreter");
  auto r = run_in_child([&] {
    setenv(interpreter_variable.c_str(), missing.c_str(), 1);
    platform::command_run("md c:\\holv");
    platform::console_write("next\n");
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "next\n");
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

TEST(CommandRun, WithoutComspecTheBuiltInInterpreterKeepsItsDirectoriesForTheRun) {
  for (const char* comspec : {"unset", ""}) {
    ScratchDir a, c;
    write_file(a.file("one.dat"), "1");
    auto r = run_in_child([&] {
      if (std::string(comspec) == "unset")
        unsetenv(interpreter_variable.c_str());
      else
        setenv(interpreter_variable.c_str(), comspec, 1);
      setenv("DOS_DRIVE_A", a.path().c_str(), 1);
      setenv("DOS_DRIVE_C", c.path().c_str(), 1);
      EXPECT_FALSE(platform::command_interpreter_is_external());
      platform::command_run("md c:\\holv");
      platform::command_run("cd c:\\holv");
      platform::command_run("copy a:*.* c:");
    });
    EXPECT_EQ(r.out, "A:one.dat\n        1 file(s) copied\n") << "COMSPEC " << comspec;
    EXPECT_TRUE(file_exists(c.file("holv/one.dat"))) << "COMSPEC " << comspec;
  }
}

TEST(CommandRun, TheBuiltInInterpreterAccountsForItsCopy) {
  ScratchDir a, c;
  write_file(a.file("one.dat"), "1");
  write_file(a.file("bad:name"), "2");
  auto r = run_in_child([&] {
    unsetenv(interpreter_variable.c_str());
    setenv("DOS_DRIVE_A", a.path().c_str(), 1);
    setenv("DOS_DRIVE_C", c.path().c_str(), 1);
    platform::CommandResult md = platform::command_run("md c:\\holv");
    platform::CommandResult again = platform::command_run("md c:\\holv");
    platform::CommandResult copy = platform::command_run("copy a:*.* c:\\holv");
    bool ok = md.succeeded() && !md.copy && !again.succeeded() && !again.copy && !copy.succeeded() && copy.copy &&
              copy.copy->end == platform::CopyResult::End::done && copy.copy->files == 2 && copy.copy->not_copied == 1;
    std::_Exit(ok ? 0 : 1);
  });
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

}  // namespace
