// The printer command as a role of the test program.
#include "testing/printer_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "testing/child_role.h"
#include "testing/files.h"

namespace testing_support {
namespace {

const bool role = child_role("printer-command", [](const std::vector<std::string>& args) {
  std::string got;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) got.append(buf, n);
  write_file(args.at(0), got);
  return std::stoi(args.at(1));
});

}  // namespace

PrinterCommand printer_command(const std::string& file, int exit_code) {
  return {"|\"" + this_program() + "\" " + file + " " + std::to_string(exit_code), role_entry("printer-command")};
}

}  // namespace testing_support
