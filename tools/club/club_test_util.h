// What the club tests share: a member list's header, running club, and the
// entries of an index file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "index/index.h"
#include "testing/index_tree.h"
#include "testing/files.h"
#include "testing/process.h"

namespace club_testing {

using testing_support::bin;
using testing_support::ChildResult;
using testing_support::first_difference;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// A path as club shows it: with the host's separators.
inline std::string shown(const std::string& path) { return fs::path(path).make_preferred().string(); }

inline const std::string header = "number,surname,first name,class,sex,handicap,index\n";

// club with these arguments (and "NAME=value" environment entries).
inline ChildResult run_club(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{bin("club")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", "", env);
}

// A club's three files, byte for byte.
struct Files {
  std::string bytes[3];
  bool operator==(const Files&) const = default;
};

inline Files files_of(const std::string& dir) {
  Files f;
  const char* names[] = {"members.dta", "number.inx", "name.inx"};
  for (int i = 0; i < 3; ++i) f.bytes[i] = read_file(dir + "/" + names[i]);
  return f;
}

// The roster's full listing of the club in `dir`.
inline std::string roster(const std::string& dir) {
  ChildResult r = run_program({bin("roster"), "7"}, "", dir, {"LPT1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Every entry of an index file in key order, as "KEY@ADDRESS".
inline std::vector<std::string> entries(const std::string& path, std::int16_t dups) {
  IndexFile ix{};
  index_open(path, ix, dups);
  std::vector<std::string> got = index_testing::walk(ix);
  index_close(ix);
  return got;
}

}  // namespace club_testing
