// For tests: a printer command (LPT1=|COMMAND) that keeps what it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// The test program itself in a role (testing/child_role.h) as the command:
// it reads its standard input to the end, or only its first `at_most`
// bytes (then stops reading, so that what follows meets the end of the
// pipe), puts the bytes into `file` as they came, and exits with
// `exit_code`. `setting` is for LPT1; `role` goes
// into the environment of the program that prints, for the command to have.
struct PrinterCommand {
  std::string setting;
  std::string role;
};
PrinterCommand printer_command(const std::string& file, int exit_code = 0, std::size_t at_most = SIZE_MAX);

}  // namespace testing_support
