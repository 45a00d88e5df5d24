// `inx build` from outside: one byte of options (bit 0: dups), then the
// entries on standard input, KEY, a tab and ADDRESS a line. Every input must
// give a sound index file holding one entry for each line taken, and one
// message on standard error for each line refused, with the count at the
// end; nothing may end the program.
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "index/check.h"
#include "index/internal.h"
#include "testing/memory_files.h"
#include "tools/inx/inx.h"

namespace {

using fuzzing::fail;
using fuzzing::printable;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int dups = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  testing_support::MemoryFiles files;
  platform::UseFileOps use(files);
  index_detail::library_reset();

  std::istringstream input(text);
  std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
  std::cin.clear();
  int returned = -1;
  // The build itself, into b.inx: the rename into place is the host's.
  fuzzing::Outcome o = fuzzing::run_guarded([&] {
    inx::BuildEnd end = inx::build_run("b.inx", "b.inx", static_cast<std::int16_t>(dups));
    returned = end == inx::BuildEnd::all_in ? 0 : end == inx::BuildEnd::some_refused ? 1 : 3;
  });
  std::cin.rdbuf(saved);
  std::cin.clear();
  if (o.exited) fail("inx build ended the program with " + std::to_string(o.code) + ": " + printable(o.out));
  if (!o.out.empty()) fail("inx build printed " + printable(o.out));

  // The lines that count: not empty once a final carriage return is gone.
  long entries = 0;
  std::istringstream again(text);
  for (std::string line; std::getline(again, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    entries += !line.empty();
  }
  long refused = 0;
  std::istringstream err(o.err);
  for (std::string line; std::getline(err, line);) {
    if (line.rfind("inx build: line ", 0) == 0 && line.find(": refused: ") != std::string::npos) ++refused;
    else if (line.rfind("inx build: b.inx: ", 0) != 0) fail("a message of no known form: " + printable(line));
  }
  if (returned != (refused ? 1 : 0)) fail("exit code " + std::to_string(returned) + " with " + std::to_string(refused) + " lines refused");

  index_inspect::CheckReport report = index_inspect::index_check_file("b.inx", dups);
  if (!report.sound())
    fail("inx build made an unsound file: " + (report.problems.empty() ? report.error : report.problems.front()));
  if (report.entries != entries - refused)
    fail(std::to_string(report.entries) + " entries for " + std::to_string(entries) + " lines, " +
         std::to_string(refused) + " refused");
  fuzzing::note(std::to_string(entries) + " lines, " + std::to_string(refused) + " refused, height " +
                std::to_string(report.height));
  return 0;
}
