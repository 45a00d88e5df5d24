// `inx script` from outside: the input is the script on standard input, run
// with its files in memory (a.inx, a sound two-level file with dups, is
// there to open; anything else a script creates).
//
// Every script must end in one of four ways: run to its end with every
// handle closed (exit code 0); run to its end with handles still open, which
// are closed and named in one note on standard error (exit code 2); a
// refused line (exit code 2, one line "inx script: line N: REASON" on
// standard error, N a line of the script; an open of a file another handle
// has open is one); or the library's fatal report (exit code 1) of a file
// that could not be opened, the only one that scripts, which make only sound
// files, can meet. Every line printed must have the form of its call's
// answer, a key in it must read back, and no more lines may be printed
// than the script has calls.
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "index/index.h"
#include "index/internal.h"
#include "index/key_text.h"
#include "testing/memory_files.h"
#include "tools/inx/inx.h"

namespace {

using fuzzing::fail;
using fuzzing::printable;

bool signed_number(std::string_view& text) {
  std::size_t n = 0;
  if (n < text.size() && text[n] == '-') ++n;
  std::size_t digits = n;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == digits || n - digits > 10) return false;
  text.remove_prefix(n);
  return true;
}

// "ok", a result, or a RECORD: result, quoted key, address, right.
bool answer_line(std::string_view line) {
  if (line == "ok") return true;
  if (!signed_number(line)) return false;
  if (line.empty()) return true;
  if (line.substr(0, 2) != " \"") return false;
  line.remove_prefix(1);
  std::string key, error;
  std::size_t consumed = 0;
  if (!index_text::key_unquote(line, key, consumed, error)) return false;
  if (key.size() > static_cast<std::size_t>(index_layout::longest_key) || key.find('\0') != std::string::npos ||
      index_text::key_quoted(key) != line.substr(0, consumed))
    return false;
  line.remove_prefix(consumed);
  for (int field = 0; field < 2; ++field) {
    if (line.empty() || line[0] != ' ') return false;
    line.remove_prefix(1);
    if (!signed_number(line)) return false;
  }
  return line.empty();
}

std::string sound_file() {
  // D and H over A B C, E E F G (dups 1) and I J, written byte for byte.
  using namespace index_layout;
  const char* leaves[] = {"ABC", "EEFG", "IJ"};
  std::string file(header_size + 3 * node_size, '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(file.data());
  auto fill = [&](std::uint8_t* node, std::int32_t position, std::string_view keys, const std::int32_t* kids) {
    set_position(node, position);
    set_leftmost(node, kids ? kids[0] : -1);
    int used = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::uint8_t* e = entry_at(node, used);
      set_right(e, kids ? kids[i + 1] : -1);
      set_address(e, 100 + keys[i] + static_cast<int>(i));
      e[entry_key] = static_cast<std::uint8_t>(keys[i]);
      e[entry_key + 1] = 0;
      used += 10;
    }
    set_used(node, static_cast<std::int16_t>(used));
  };
  const std::int32_t kids[] = {1030, 2054, 3078};
  fill(b, 0, "DH", kids);
  for (int i = 0; i < 3; ++i) fill(b + kids[i], kids[i], leaves[i], nullptr);
  set_free_head(b, -1);
  set_height(b, 2);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string prepared = sound_file();
  std::string script(reinterpret_cast<const char*>(data), size);
  testing_support::MemoryFiles files;
  platform::UseFileOps use(files);
  files.put("a.inx", prepared);
  index_detail::library_reset();

  std::istringstream input(script);
  std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
  std::cin.clear();
  int returned = -1;
  fuzzing::Outcome o = fuzzing::run_guarded([&] { returned = inx::script_run(); });
  std::cin.rdbuf(saved);
  std::cin.clear();

  long lines = 0, calls = 0;
  for (std::size_t at = 0; at < script.size(); ++lines) {
    std::size_t end = script.find('\n', at);
    std::string_view line = std::string_view(script).substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line[first] != '#') ++calls;
    at = end == std::string::npos ? script.size() : end + 1;
  }

  std::string_view out = o.out;
  if (o.exited && o.code == 1) {
    // The fatal report ends what was printed.
    std::size_t report = out.rfind("\n  ");
    if (report == std::string_view::npos || !fuzzing::is_index_fatal_report(out.substr(report)))
      fail("exit code 1 without the fatal report: " + printable(o.out));
    // Scripts make only sound files, files in memory never fail, and a
    // second handle on an open file is refused: the one fatal end there can
    // be is opening a file that is not there.
    if (out.substr(report) != "\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n")
      fail("a sound file ended with " + printable(out.substr(report)));
    out = out.substr(0, report);
    if (!o.err.empty()) fail("a fatal end with a message on standard error: " + printable(o.err));
  } else if (o.exited && o.code == 2) {
    constexpr std::string_view prefix = "inx script: line ";
    std::string_view err = o.err;
    if (err.substr(0, prefix.size()) != prefix || err.empty() || err.back() != '\n' ||
        err.find('\n') != err.size() - 1)
      fail("a refusal that is not one line naming the line: " + printable(o.err));
    err.remove_prefix(prefix.size());
    std::string_view number = err;
    if (!signed_number(number) || err[0] == '-' || number.substr(0, 2) != ": ")
      fail("a refusal without its line number: " + printable(o.err));
    long n = std::stol(std::string(err.substr(0, err.size() - number.size())));
    if (n < 1 || n > lines) fail("a refusal names line " + std::to_string(n) + " of " + std::to_string(lines));
  } else if (!o.exited && returned == 2) {
    // Handles left open: closed, and named on one line.
    constexpr std::string_view prefix = "inx script: the script ended with ";
    constexpr std::string_view suffix = " still open: closed\n";
    std::string_view err = o.err;
    if (err.substr(0, prefix.size()) != prefix || err.size() <= prefix.size() + suffix.size() ||
        err.substr(err.size() - suffix.size()) != suffix || err.find('\n') != err.size() - 1)
      fail("an end with handles open that is not one note naming them: " + printable(o.err));
  } else if (o.exited || returned != 0) {
    fail("the script ended with exit code " + std::to_string(o.exited ? o.code : returned));
  } else if (!o.err.empty()) {
    fail("a script run to its end wrote to standard error: " + printable(o.err));
  }

  long printed = 0;
  for (std::size_t at = 0; at < out.size(); ++printed) {
    std::size_t end = out.find('\n', at);
    if (end == std::string_view::npos) fail("output that does not end in a line end: " + printable(out.substr(at)));
    if (!answer_line(out.substr(at, end - at))) fail("an answer line of no known form: " + printable(out.substr(at, end - at)));
    at = end + 1;
  }
  if (printed > calls) fail(std::to_string(printed) + " answers to " + std::to_string(calls) + " calls");
  fuzzing::note(std::to_string(calls) + " calls, " + std::to_string(printed) + " answers, " +
                (o.exited ? "exit " + std::to_string(o.code) + " " + printable(o.err + o.out.substr(out.size())) : "ran to its end"));
  return 0;
}
