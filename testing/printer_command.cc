// The printer command as a role of the test program.
#include "testing/printer_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/child_role.h"
#include "testing/files.h"

namespace testing_support {
namespace {

// The arguments are the file, the exit code and the byte limit, in the order printer_command
// writes them; at() throws when one is missing.
const bool role = child_role("printer-command", [](const std::vector<std::string>& args) {
  std::string got;
  char buf[65536];
  std::size_t left = std::stoull(args.at(2)), n;
  // Reading stops at the limit or at the end of input, whichever comes first. A limit of 0 reads
  // nothing and still writes an empty file.
  while (left > 0 && (n = std::fread(buf, 1, std::min(left, sizeof buf), stdin)) > 0) {
    got.append(buf, n);
    left -= n;
  }
  write_file(args.at(0), got);
  return std::stoi(args.at(1));
});

}  // namespace

PrinterCommand printer_command(const std::string& file, int exit_code, std::size_t at_most) {
  return {"|\"" + this_program() + "\" " + file + " " + std::to_string(exit_code) + " " + std::to_string(at_most),
          role_entry("printer-command")};
}

}  // namespace testing_support
