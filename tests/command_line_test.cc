// Every program answers -h, --help and --version without touching a file,
// and every tool ends a usage error with exit status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using testing_support::bin;
using testing_support::run_program;
using testing_support::ScratchDir;

// pic is left out where its picture library is not there (the Windows build).
#if HOLV_HAS_PIC
const std::vector<std::string> programs = {"roster", "install", "slideshow", "inx", "club", "pic", "lpt"};
const std::vector<std::string> tools = {"inx", "club", "pic", "lpt"};
#else
const std::vector<std::string> programs = {"roster", "install", "slideshow", "inx", "club", "lpt"};
const std::vector<std::string> tools = {"inx", "club", "lpt"};
#endif

bool is_empty_dir(const std::string& dir) { return std::filesystem::is_empty(dir); }

TEST(Invocation, HelpAndVersionAnswerAndTouchNoFile) {
  for (const std::string& program : programs) {
    for (std::string word : {"-h", "--help", "--version"}) {
      ScratchDir cwd;
      // No key and no display: a program that took the word for something
      // else would wait, show or create files instead.
      auto r = run_program({bin(program), word}, "", cwd.path(), {"SLIDESHOW_DISPLAY=none", "LPT1="});
      EXPECT_EQ(r.exit_code, 0) << program << " " << word << ": " << r.err;
      EXPECT_TRUE(is_empty_dir(cwd.path())) << program << " " << word << " created a file";
      if (word == "--version") {
        EXPECT_EQ(r.out, program + " (Holvane utilities) " HOLV_VERSION "\n") << program;
      } else {
        EXPECT_NE(r.out.find("sage"), std::string::npos) << program << " " << word << ": " << r.out;
      }
    }
  }
}

TEST(Invocation, ToolsEndUsageErrorsWithTwoAndTouchNoFile) {
  for (const std::string& tool : tools) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--no-such-option"}, {"no-such-command"}}) {
      ScratchDir cwd;
      std::vector<std::string> argv = {bin(tool)};
      argv.insert(argv.end(), args.begin(), args.end());
      auto r = run_program(argv, "", cwd.path());
      std::string shown = args.empty() ? "(none)" : args[0];
      EXPECT_EQ(r.exit_code, 2) << tool << " " << shown;
      EXPECT_FALSE(r.err.empty()) << tool << " " << shown;
      EXPECT_TRUE(r.out.empty()) << tool << " " << shown << ": " << r.out;
      EXPECT_TRUE(is_empty_dir(cwd.path())) << tool << " " << shown << " created a file";
    }
  }
}

// The specified programs keep reading every other word as they always have.
TEST(Invocation, OtherWordsKeepTheirOldMeaning) {
  ScratchDir cwd;
  auto r = run_program({bin("roster"), "-3"}, "", cwd.path(), {"LPT1="});
  EXPECT_EQ(r.exit_code, 0) << r.err;  // type -3: a header-less, empty listing of a new club
  EXPECT_TRUE(testing_support::file_exists(cwd.file("members.dta")));
}

}  // namespace
