// The output rule's Windows form: the DOS devices are written into wherever
// they are named, a replaced file keeps the attributes a user gave it, and
// the temporary never takes a name that is there.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/output_file.h"
#include "platform/win/win32_text.h"
#include "testing/files.h"

namespace {

using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(platform::widen(dir)))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(OutputFileWin32, TheDosDevicesAreWrittenIntoWithOrWithoutAnExtension) {
  ScratchDir dir;
  for (const std::string name : {"NUL", "nul", "NUL.csv", "nul.prn", "Nul .txt"}) {
    SCOPED_TRACE(name);
    platform::OutputFile out;
    ASSERT_EQ(out.open(dir.file(name)), "");
    EXPECT_FALSE(out.replaces());
    EXPECT_EQ(out.write(std::string_view("1,M\xc3\xbcller\r\n")), "");
    EXPECT_EQ(out.commit(), "");
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << "a file made for a device";
  platform::OutputFile index;
  EXPECT_NE(index.open(dir.file("NUL.inx"), {}, "inx", platform::OutputFile::Needs::seekable), "");
}

TEST(OutputFileWin32, AReplacedFileKeepsTheAttributesAUserGaveIt) {
  ScratchDir dir;
  std::string path = dir.file("list.csv");
  write_file(path, "old");
  ASSERT_TRUE(SetFileAttributesW(platform::widen(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  platform::OutputFile out;
  ASSERT_EQ(out.open(path), "");
  EXPECT_TRUE(out.replaces());
  EXPECT_EQ(out.write(std::string_view("new")), "");
  EXPECT_EQ(out.commit(), "");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_TRUE(GetFileAttributesW(platform::widen(path).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list.csv"});
}

}  // namespace
