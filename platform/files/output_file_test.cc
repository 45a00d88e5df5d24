// The output rule on every host: a new file, an old one replaced whole, a
// directory and the program's own input refused, nothing left beside.
#include "platform/files/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

using testing_support::names_in;

// Each case runs in a scratch directory of its own, so the final listing holds only what that case
// left. The compared error is the reason open gave or, once open has succeeded, the result of
// commit.
TEST(OutputRule, ARegularFileIsReplacedWholeAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    const char* output;  // in the scratch directory; "" the directory itself
    bool old_file;
    std::string error;
  } cases[] = {
      {"a new file", "new.out", false, ""},
      {"an old file", "old.out", true, ""},
      {"a directory", "", false, "Is a directory"},
      {"the input", "in.txt", false, "it is also an input of this run"},
      {"no name", nullptr, false, "no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("in.txt"), "input");
    if (c.old_file) write_file(dir.file(c.output), "old bytes");
    // Null and "" part ways here: null hands open an empty path, while "" hands it the scratch
    // directory, so the two cases meet different refusals.
    std::string path = !c.output ? "" : *c.output ? dir.file(c.output) : dir.path();
    std::vector<std::string> before = names_in(dir.path());
    platform::OutputFile out;
    std::string error = out.open(path, {dir.file("in.txt")}, "test");
    if (error.empty()) {
      EXPECT_TRUE(out.replaces());
      EXPECT_EQ(out.write(std::string_view("new bytes")), "");
      if (c.old_file) {
        EXPECT_EQ(read_file(path), "old bytes");  // untouched until the end
      }
      error = out.commit();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(read_file(dir.file("in.txt")), "input");
    if (c.error.empty()) {
      EXPECT_EQ(read_file(path), "new bytes");
      // The snapshot was taken before open, so a newly made file has to be added by hand; a
      // replaced one is in it already.
      if (!c.old_file) before.push_back(c.output);
      std::sort(before.begin(), before.end());
    }
    EXPECT_EQ(names_in(dir.path()), before);  // no temporary left
  }
}

TEST(OutputRule, AnOutputNotCommittedLeavesTheOldFile) {
  ScratchDir dir;
  write_file(dir.file("out"), "old");
  {
    // The inner scope destroys out with no commit before the checks run, so they see what its
    // destructor leaves: the old bytes and no temporary.
    platform::OutputFile out;
    ASSERT_EQ(out.open(dir.file("out"), {}, "test"), "");
    EXPECT_EQ(out.write(std::string_view("half of the new")), "");
  }
  EXPECT_EQ(read_file(dir.file("out")), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

}  // namespace
