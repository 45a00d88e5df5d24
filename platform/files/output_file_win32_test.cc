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

// In a folder, by a relative name, and in the forms a full path takes
// ("\\.\NUL", which GetFullPathNameW makes of "NUL") or DOS wrote ("NUL:").
TEST(OutputFileWin32, TheDosDevicesAreWrittenIntoWithOrWithoutAnExtension) {
  ScratchDir dir;
  std::wstring was(MAX_PATH, L'\0');
  was.resize(GetCurrentDirectoryW(MAX_PATH, was.data()));
  ASSERT_TRUE(SetCurrentDirectoryW(platform::widen(dir.path()).c_str()));
  std::vector<std::string> names;
  for (const char* name : {"NUL", "nul", "NUL.csv", "nul.prn", "Nul .txt", "nul.txt"}) {
    names.push_back(dir.file(name));
    names.push_back(name);
  }
  for (const char* name : {"\\\\.\\NUL", "NUL:", "nul.txt:"}) names.push_back(name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    platform::OutputFile out;
    ASSERT_EQ(out.open(name), "");
    EXPECT_FALSE(out.replaces());
    EXPECT_EQ(out.write(std::string_view("1,M\xc3\xbcller\r\n")), "");
    EXPECT_EQ(out.commit(), "");
  }
  // With no console, CON is refused at the open, with a reason, and nothing
  // stands in for it.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  for (const char* name : {"CON", "con.txt", "CON:"}) {
    if (console != INVALID_HANDLE_VALUE) break;
    SCOPED_TRACE(name);
    platform::OutputFile out;
    EXPECT_NE(out.open(name), "");
  }
  SetCurrentDirectoryW(was.c_str());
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
