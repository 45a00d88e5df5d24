// Fault injection at the slideshow's DOS services. One realistic show (the
// buffer, then two passes over a playlist of a whole picture, a colour table
// alone and an empty file, ended by a key) is first run cleanly with every
// DOS call recorded. Then each DOS call of the run fails in turn:
//
//   the picture side's calls end the show with their error line after the
//   return to text mode, exit code 0: the buffer's allocation 3, a picture's
//   open 4, read 1, close 66; and nothing is shown or called after them;
//   the playlist's calls end the program with the runtime error report of
//   the DOS error number, exit code that number, the screen in mode 13h.
//
// In both cases the screen shows exactly the pictures of the clean run that
// came before the failing call.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "slideshow/driver.h"
#include "slideshow/picture.h"
#include "testing/files.h"
#include "testing/pc_fakes.h"

using platform::high_byte;
using platform::Regs;
using testing_support::FakePc;
using testing_support::InDirectory;
using testing_support::make_picture;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

struct Call {
  std::uint8_t function;  // AH
  std::string file;       // the file it concerns; empty for the allocation
  std::size_t frames_before;
};

struct ShowRun {
  int exit_code = 0;
  std::string console, report;
  std::string note;  // the line naming the file, after the console's text
  std::uint8_t mode = 0;
  std::vector<std::string> frames;
  std::vector<Call> calls;
  long failed_at = -1;      // the call made to fail
  std::vector<std::uint8_t> after;  // functions called after it
};

constexpr std::uint16_t injected_error = 5;  // access denied
constexpr std::uint16_t no_memory = 8;

// The show, with DOS call number `fail_at` (from 0) failing.
ShowRun show(long fail_at) {
  FakePc m;
  m.keyboard.press_at_test = 18;  // in the second pass
  ShowRun run;
  std::map<std::uint16_t, std::string> handles;
  std::string opening;
  m.pc().hooks.dos_failure = [&](const Regs& in) -> std::uint16_t {
    if (static_cast<long>(run.calls.size()) != fail_at) return 0;
    run.failed_at = fail_at;
    return high_byte(in.ax) == 0x48 ? no_memory : injected_error;
  };
  m.pc().hooks.trace = [&](std::uint8_t number, const Regs& in, const Regs& out) {
    if (number != platform::dos_interrupt) return;
    std::uint8_t function = high_byte(in.ax);
    if (run.failed_at >= 0 && static_cast<long>(run.calls.size()) > run.failed_at) run.after.push_back(function);
    std::string file;
    if (function == 0x3D) {
      for (std::uint16_t at = in.dx; char c = static_cast<char>(m.pc().peek({in.ds, at})); ++at) file.push_back(c);
      if (!(out.flags & platform::carry_flag)) handles[out.ax] = file;
    } else if (function == 0x3E || function == 0x3F) {
      file = handles[in.bx];
    }
    if (function != 0x06) run.calls.push_back({function, file, m.display.frames.size()});
  };
  run.exit_code = slideshow::slideshow_run();
  run.console = m.console.text;
  run.note = slideshow::failed_file_note;
  run.report = m.standard_output.text;
  run.mode = m.pc().vga().mode;
  run.frames = m.display.frames;
  return run;
}

const char* function_name(std::uint8_t f) {
  switch (f) {
    case 0x3D: return "open";
    case 0x3E: return "close";
    case 0x3F: return "read";
    case 0x48: return "allocation";
    default: return "call";
  }
}

TEST(PictureFaults, EachDosCallOfAShowFailsInTurn) {
  ScratchDir dir;
  InDirectory in(dir.path());
  write_file("pics.fil", "1\r\nwhole.pic\r\ncolours.pic\r\nempty.pic\r\nloop\r\n");
  write_file("whole.pic", make_picture(1));
  write_file("colours.pic", make_picture(2).substr(0, 768));
  write_file("empty.pic", "");

  const ShowRun clean = show(-1);
  ASSERT_EQ(clean.exit_code, 0);
  ASSERT_EQ(clean.console, "");
  int passes = 0, loads = 0;
  for (const Call& c : clean.calls) {
    passes += c.function == 0x3D && c.file == "pics.fil";
    loads += c.function == 0x3D && c.file != "pics.fil";
  }
  ASSERT_EQ(passes, 2);
  ASSERT_GE(loads, 5) << "the second pass loads pictures too";

  std::map<std::string, int> injected;
  for (std::size_t n = 0; n < clean.calls.size(); ++n) {
    const Call& call = clean.calls[n];
    bool playlist = call.file == "pics.fil";
    std::string what = std::string(function_name(call.function)) + " of " + (call.file.empty() ? "memory" : call.file) +
                       " (call " + std::to_string(n) + ")";
    SCOPED_TRACE(what);
    ShowRun r = show(static_cast<long>(n));
    ASSERT_EQ(r.failed_at, static_cast<long>(n));
    // The pictures shown are the clean run's up to the failing call.
    std::vector<std::string> before(clean.frames.begin(),
                                    clean.frames.begin() + static_cast<std::ptrdiff_t>(call.frames_before));
    EXPECT_TRUE(r.frames == before) << r.frames.size() << " frames, not " << before.size();
    if (playlist) {
      char want[40];
      std::snprintf(want, sizeof want, "Runtime error %03d at ", injected_error);
      EXPECT_EQ(r.exit_code, injected_error);
      EXPECT_EQ(r.report.substr(0, 21), want);
      EXPECT_EQ(r.report.size(), 33u) << r.report;
      EXPECT_EQ(r.mode, 0x13);
      EXPECT_EQ(r.console, "");
      EXPECT_EQ(r.note, "pics.fil: access denied");
      EXPECT_EQ(r.after, std::vector<std::uint8_t>(r.report.size(), 0x06)) << "only the report's characters follow";
      ++injected["playlist " + std::string(function_name(call.function))];
    } else {
      int number = call.function == 0x48 ? 3 : call.function == 0x3D ? 4 : call.function == 0x3F ? 1 : 66;
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.console, "There was an error: number => " + std::to_string(number) + "\r\n");
      const char* what = number == 4 ? "opened" : number == 1 ? "read" : "closed";
      EXPECT_EQ(r.note, number == 3 ? "" : call.file + ": cannot be " + what + " (access denied)")
          << "the memory for the buffer is no file";
      EXPECT_EQ(r.report, "");
      EXPECT_EQ(r.mode, 0x03);
      EXPECT_TRUE(r.after.empty()) << "a DOS call after the failure";
      ++injected["picture " + std::string(function_name(call.function)) + " (error " + std::to_string(number) + ")"];
    }
  }
  for (const char* kind : {"picture allocation (error 3)", "picture open (error 4)", "picture read (error 1)",
                           "picture close (error 66)", "playlist open", "playlist read", "playlist close"})
    EXPECT_GT(injected[kind], 0) << kind;
  if (!::testing::Test::HasFailure())
    for (const auto& [kind, n] : injected) std::printf("%d failed %s calls, each with its error line or report\n", n, kind.c_str());
}

}  // namespace
