// For lpt's tests: the tool run with arguments, input and environment changes.
#pragma once

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace lpt_testing {

inline testing_support::ChildResult lpt(const std::vector<std::string>& args, const std::string& input = {},
                                        const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{testing_support::bin("lpt")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::run_program(argv, input, {}, env);
}

}  // namespace lpt_testing
