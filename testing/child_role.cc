// Roles of a test program; the same on every host.
#include "testing/child_role.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace testing_support {
namespace {

constexpr const char* role_variable = "HOLV_TEST_ROLE";

// Built on first use, so that registrations from any file's static
// initialisation find it there.
std::map<std::string, RoleBody>& roles() {
  static std::map<std::string, RoleBody> all;
  return all;
}

}  // namespace

bool child_role(const std::string& role, RoleBody body) {
  roles()[role] = std::move(body);
  return true;
}

std::string role_entry(const std::string& role) { return std::string(role_variable) + "=" + role; }

Program in_role(const std::string& role, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Program p{{this_program()}, {}, env};
  p.argv.insert(p.argv.end(), args.begin(), args.end());
  p.env.push_back(role_entry(role));
  return p;
}

std::optional<int> run_role_if_named(int argc, char** argv) {
  const char* role = std::getenv(role_variable);
  if (!role || !*role) return std::nullopt;
  auto found = roles().find(role);
  if (found == roles().end()) {
    std::fprintf(stderr, "%s: no role %s in this test program\n", argv[0], role);
    return 125;
  }
  int code = found->second(std::vector<std::string>(argv + 1, argv + argc));
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // namespace testing_support
