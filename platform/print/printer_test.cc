#include "platform/print/printer.h"
#include "platform/print/printer_names.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/printer_command.h"
#include "testing/process.h"

using platform::bios_printer;
using platform::printer_close;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

constexpr std::uint8_t ready = platform::printer_selected | platform::printer_not_busy;

void print(const std::string& text) {
  for (char c : text) bios_printer(platform::printer_print_character, static_cast<std::uint8_t>(c), 0);
}

// Runs `body` in a child with LPT1 set to `lpt1` (nullptr: unset), and the
// role of a printer command (testing/printer_command.h) for what it starts.
ChildResult with_lpt1(const char* lpt1, const std::function<void()>& body) {
  return run_in_child([&] {
    if (lpt1)
      setenv("LPT1", lpt1, 1);
    else
      unsetenv("LPT1");
    putenv(strdup(testing_support::printer_command("", 0).role.c_str()));
    body();
  });
}

std::string long_text() {
  std::string s;
  for (int i = 0; i < 10000; ++i) s += static_cast<char>(i % 251);
  return s;
}

TEST(Printer, StandardOutputCarriesTheBytesAndMessagesMoveToStandardError) {
  for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
    ChildResult r = with_lpt1(setting, [] {
      bios_printer(platform::printer_initialise, 0, 0);
      print("\n\rA line\n\r");
      std::printf("a message\n");
      std::exit(0);  // nothing closes the printer but exit itself
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "\n\rA line\n\r") << testing_support::first_difference("\n\rA line\n\r", r.out);
    EXPECT_EQ(r.err, "a message\n");
  }
}

TEST(Printer, EverythingSentArrivesWhenTheProgramExitsWithAnError) {
  ScratchDir dir;
  std::string path = dir.file("lpt");
  std::string text = long_text();
  ChildResult r = with_lpt1(path.c_str(), [&] {
    print(text);
    std::printf("\n  fatal\n");
    std::exit(1);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n  fatal\n") << "with a printer of its own, messages stay on standard output";
  EXPECT_EQ(r.err, "");
  std::string got = read_file(path);
  EXPECT_EQ(got, text) << testing_support::first_difference(text, got);
}

TEST(Printer, APathIsAppendedToAndCreatedWhenMissing) {
  for (bool there : {true, false}) {
    ScratchDir dir;
    std::string path = dir.file("lpt");
    if (there) write_file(path, "kept\n");
    ChildResult r = with_lpt1(path.c_str(), [] {
      bios_printer(platform::printer_initialise, 'x', 0);  // the character means nothing
      print("AB");
      if (!printer_close()) std::exit(3);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(path), there ? "kept\nAB" : "AB");
  }
}

// The bytes reach the command as they are (no CR added to a line feed, no
// end at a ^Z), and the printer waits for its end before it is closed.
TEST(Printer, APipeCommandGetsTheBytesAndIsWaitedFor) {
  ScratchDir dir;
  std::string text = long_text();
  std::string setting = testing_support::printer_command(dir.file("got")).setting;
  ChildResult r = with_lpt1(setting.c_str(), [&] {
    print(text);
    std::exit(printer_close() ? 0 : 3);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string got = read_file(dir.file("got"));
  EXPECT_EQ(got, text) << testing_support::first_difference(text, got);
}

struct FailureCase {
  const char* name;
  std::string setting;     // LPT1
  bool close_stdout_pipe;  // make standard output a pipe nobody reads
  std::string names;       // what the line must name
};

TEST(Printer, AFailedPrinterIsOneLineOnStandardErrorAndTheProgramGoesOn) {
  ScratchDir dir;
  const std::string failing = testing_support::printer_command(dir.file("got"), 3).setting;
  FailureCase cases[] = {
      {"unopenable path", dir.file("no/such/dir/lpt"), false, "LPT1 (" + dir.file("no/such/dir/lpt") + ")"},
      {"directory", dir.path(), false, "LPT1 (" + dir.path() + ")"},
      {"failing command", failing, false, "LPT1 (" + failing + ")"},
      {"command not found", "|no-such-command-anywhere", false, "LPT1 (|no-such-command-anywhere)"},
#ifndef _WIN32  // shell syntax, and a pipe standard output
      {"command that reads nothing", "|exec 0<&-", false, "LPT1 (|exec 0<&-)"},
      {"closed pipe on standard output", "", true, "LPT1 (standard output)"},
#endif
  };
  std::string text = long_text() + long_text() + long_text() + long_text() + long_text() + long_text() + long_text();
  for (const FailureCase& c : cases) {
    ChildResult r = with_lpt1(c.setting.c_str(), [&] {
#ifndef _WIN32
      if (c.close_stdout_pipe) {
        int ends[2];
        if (pipe(ends) != 0) std::exit(9);
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
      }
#endif
      print(text);
      std::uint8_t status = bios_printer(platform::printer_print_character, 'x', 0);
      bool ok = printer_close();
      std::fprintf(stderr, "status %d\n", status);
      std::exit(ok ? 0 : 2);
    });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // Exactly one line of the printer layer (a shell may add its own), and
    // the status after a failure reads as an I/O error, except for a
    // command, whose failure shows only when it has ended.
    std::vector<std::string> ours;
    std::string status;
    std::size_t at = 0;
    while (at < r.err.size()) {
      std::size_t end = r.err.find('\n', at);
      if (end == std::string::npos) end = r.err.size();
      std::string line = r.err.substr(at, end - at);
      if (line.rfind("roster_io_test: printer ", 0) == 0) ours.push_back(line);
      if (line.rfind("status ", 0) == 0) status = line;
      at = end + 1;
    }
    ASSERT_EQ(ours.size(), 1u) << r.err;
    EXPECT_NE(ours[0].find(c.names + ": "), std::string::npos) << ours[0];
    EXPECT_TRUE(status == "status 8" || status == "status " + std::to_string(ready)) << r.err;
  }
}

TEST(Printer, OnlyTheFirstPortExists) {
  ScratchDir dir;
  std::string path = dir.file("lpt");
  ChildResult r = with_lpt1(path.c_str(), [] {
    if (bios_printer(platform::printer_initialise, 0, 1) != platform::printer_time_out) std::exit(4);
    if (bios_printer(platform::printer_print_character, 'x', 2) != platform::printer_time_out) std::exit(5);
    if (bios_printer(platform::printer_print_character, 'y', 0) != ready) std::exit(6);
    std::exit(0);
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(path), "y");
}

// The line for a printer that is not there reads the same on every host.
TEST(PrinterNotFound, SaysWhatWasAskedAndListsThePrinters) {
  using platform::PrinterLookup;
  const std::vector<std::string> two = {"Office", "raw"};
  const struct {
    PrinterLookup what;
    std::vector<std::string> there;
    std::string line;
  } cases[] = {
      {PrinterLookup::no_such_name, two, "no printer has that name; the printers here: \"Office\", \"raw\""},
      {PrinterLookup::no_such_name, {}, "no printer has that name; there is no printer here"},
      {PrinterLookup::several, two, "more than one printer has that description; the printers here: \"Office\", \"raw\""},
      {PrinterLookup::no_default, {"raw"}, "no printer is the default; the printers here: \"raw\""},
      {PrinterLookup::no_default, {}, "no printer is the default; there is no printer here"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::printer_not_found(c.what, c.there), c.line);
}

}  // namespace
