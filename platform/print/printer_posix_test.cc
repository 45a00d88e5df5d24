// The printer command's SIGPIPE as a shell shows it: POSIX only.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/print/printer.h"
#include "testing/files.h"
#include "testing/process.h"

using platform::bios_printer;
using platform::printer_close;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;

namespace {

// Checks that a printer command starts with SIGPIPE unignored: once cat has drained the pipe, the
// shell's own SigIgn mask is copied from /proc into a file. The child closes the printer before it
// exits, which waits for the command, so the file is complete when read.
TEST(Printer, ThePipeCommandRunsWithTheDefaultSigpipe) {
  ScratchDir dir;
  std::string setting = "|cat >/dev/null; grep SigIgn /proc/$$/status > '" + dir.file("status") + "'";
  ChildResult r = run_in_child([&] {
    setenv("LPT1", setting.c_str(), 1);
    bios_printer(platform::printer_print_character, 'x', 0);
    std::exit(printer_close() ? 0 : 3);
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string line = read_file(dir.file("status"));  // "SigIgn:\t0000000000000000\n"
  ASSERT_GT(line.size(), 8u);
  unsigned long long ignored = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
  // Signal n is bit n - 1 of the mask: SIGPIPE, 13 on Linux, would show as 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

}  // namespace
