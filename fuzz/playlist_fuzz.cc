// pics.fil from outside: the whole show run on an emulated PC with the
// input as its playlist. Picture files a.pic (a whole picture), b.pic (100
// bytes), c.pic (70,000 bytes) and e.pic (empty) are there to be named; a
// key comes at the 12th key test, so every show ends.
//
// A show must end in one of the driver's ways: exit code 0 back in text mode,
// with no line or the one error line of a picture that cannot be opened
// (the only failure these files can give); or, when the first value is no
// number, the runtime error report with 106 and that exit code, in mode 13h.
// Nothing may end the program, and the report is never anything else.
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "slideshow/driver.h"
#include "slideshow/picture.h"
#include "testing/memory_files.h"
#include "testing/pc_fakes.h"

namespace {

using fuzzing::fail;
using fuzzing::printable;

std::string picture(std::size_t size) {
  std::string p(size, '\0');
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<char>(i < 768 ? i % 64 : (i * 7) % 256);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string whole = picture(pic::picture_size), shorter = picture(100), longer = picture(70000);
  testing_support::MemoryFiles files;
  platform::UseFileOps use(files);
  files.put("pics.fil", std::string_view(reinterpret_cast<const char*>(data), size));
  files.put("a.pic", whole);
  files.put("b.pic", shorter);
  files.put("c.pic", longer);
  files.put("e.pic", "");

  int code = -1;
  fuzzing::Outcome o;
  {
    testing_support::FakePc machine;
    machine.keyboard.press_at_test = 12;
    machine.display.keep_frames = false;
    o = fuzzing::run_guarded([&] { code = slideshow::slideshow_run(); });
    if (o.exited) fail("the show ended the program with exit code " + std::to_string(o.code));
    if (!o.out.empty() || !o.err.empty()) fail("the show wrote to standard output or error: " + printable(o.out + o.err));
    const std::string& console = machine.console.text;
    const std::string& report = machine.standard_output.text;
    std::uint8_t mode = machine.pc().vga().mode;
    if (code == 0) {
      if (mode != 0x03 || !report.empty()) fail("a normal end not in text mode, or with a report: " + printable(report));
      if (!console.empty() && console != "There was an error: number => 4\r\n")
        fail("the error line \"" + printable(console) + "\"");
      if (console.empty() != (slideshow::error_flag == 0)) fail("the error line does not follow the error flag");
    } else if (code == 106) {
      // "Runtime error 106 at SSSS:OOOO." and CR LF; where is the program's own.
      unsigned segment = 0, offset = 0;
      char again[64] = {};
      if (std::sscanf(report.c_str(), "Runtime error 106 at %4X:%4X", &segment, &offset) == 2)
        std::snprintf(again, sizeof again, "Runtime error 106 at %04X:%04X.\r\n", segment, offset);
      bool form = report == again;
      if (!form || mode != 0x13 || !console.empty())
        fail("runtime error 106 reported as \"" + printable(report) + "\" in mode " + std::to_string(mode));
    } else {
      fail("the show ended with exit code " + std::to_string(code) + ", report \"" + printable(report) + "\"");
    }
    fuzzing::note("exit " + std::to_string(code) + ", " + std::to_string(machine.display.colour_loads / 2) +
                  " pictures shown, " + std::to_string(machine.clock.waits) + " seconds waited, delay " +
                  std::to_string(slideshow::delay_seconds) + ", last name \"" + printable(slideshow::picture_name) + "\"");
  }
  if (files.open_handles() != 0) fail("a file was left open after the machine went");
  return 0;
}
