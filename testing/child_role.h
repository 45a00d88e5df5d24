// A test program run again as a child of itself in a role of its own: the
// one way a test has code of its own run in another process on every host
// (Windows has no fork). A role is registered once in the test's source and
// started with the arguments it needs; the test program's main (main.cc)
// runs the role the environment names instead of the tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/process.h"

namespace testing_support {

using RoleBody = std::function<int(const std::vector<std::string>& args)>;

// Registers what this test program does in `role`: the body gets the
// arguments after the program's name, and its result is the exit code.
// Returns true, for a namespace-scope `const bool` to hold.
bool child_role(const std::string& role, RoleBody body);

// This test program in `role`, with `args` and the "NAME=value" changes of
// `env`, to give to Child or run_program. The role passes to the programs
// it starts: a program that runs this one (as a command interpreter or a
// printer command) runs it in the role too.
Program in_role(const std::string& role, const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {});

// The environment entry that names a role, for a program that is to start
// this one in it.
std::string role_entry(const std::string& role);

// The path of the running program.
std::string this_program();

// For main: the exit code of the role the environment names, run with the
// command line's arguments; nothing when it names none.
std::optional<int> run_role_if_named(int argc, char** argv);

}  // namespace testing_support
