/*
 * Checks how the setup helper edits a PATH text, stores it in the registry, announces the change,
 * reads a list of installed files and deletes the ones still unchanged. The plain PATH tests run
 * path_with() and path_without() on strings, and the registry tests make the same edits on a value
 * under a key created for each test. The removal tests build a folder through install(), which
 * also fills the list handed to remove_unchanged(). Wide strings are narrowed before they are
 * compared, so that a failed check prints readable text.
 */
#include "packaging/windows/setup_helper.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/win32_text.h"
#include "testing/files.h"

namespace setup_helper {
namespace {

using testing_support::ScratchDir;

// The folder most cases add and remove. It has to begin with C:\Program Files, because one case
// spells that part as an environment variable.
constexpr wchar_t ours[] = L"C:\\Program Files\\Holvane";

// One PATH and what adding the folder should make of it. The expected value is the whole new PATH,
// not just the new entry.
struct PathCase {
  std::wstring path;
  std::optional<std::wstring> added;  // nothing: already there
};

// Adding puts one separator and the folder at the end, even after a trailing separator:
// "C:\Windows;" becomes "C:\Windows;;" plus the folder. The empty entries are kept as they are,
// because removal must give back the exact text from before. Only an empty PATH gets no separator.
TEST(SetupHelperPath, AddsItsFolderOnceAndGivesThePathBackExactly) {
  // Set in this process so that %HOLV_TEST_PROGRAMS%\Holvane expands to the same folder as ours.
  // The entry must count as present although its text differs, as must those that differ in case,
  // quotes, outer spaces or a trailing backslash.
  _wputenv_s(L"HOLV_TEST_PROGRAMS", L"C:\\Program Files");
  const PathCase cases[] = {
      {L"", ours},
      {L"C:\\Windows", L"C:\\Windows;" + std::wstring(ours)},
      {L"C:\\Windows;", L"C:\\Windows;;" + std::wstring(ours)},
      {L";;A;;", L";;A;;;" + std::wstring(ours)},
      {L"A;C:\\Program Files\\Holvane2", L"A;C:\\Program Files\\Holvane2;" + std::wstring(ours)},
      {L"A;c:\\program files\\HOLVANE\\;B", std::nullopt},
      {L"A;\"C:\\Program Files\\Holvane\"", std::nullopt},
      {L" C:\\Program Files\\Holvane ;A", std::nullopt},
      {L"%HOLV_TEST_PROGRAMS%\\Holvane", std::nullopt},
  };
  for (const PathCase& c : cases) {
    std::string shown = platform::narrow(c.path);
    std::optional<std::wstring> added = path_with(c.path, ours);
    ASSERT_EQ(added.has_value(), c.added.has_value()) << shown;
    // With nothing added there is nothing to take back, so the round trip below is left out.
    if (!added) continue;
    EXPECT_EQ(platform::narrow(*added), platform::narrow(*c.added)) << shown;
    std::optional<std::wstring> back = path_without(*added, ours);
    ASSERT_TRUE(back) << shown;
    EXPECT_EQ(platform::narrow(*back), shown);
  }
}

// Removal takes one entry, the last that names the folder, since adding puts its entry at the end.
// With the folder listed before B and again before C, only the one before C goes, and the earlier
// one keeps its trailing backslash. Holvane2 merely starts with the same letters and does not
// match.
TEST(SetupHelperPath, TakesOnlyTheLastEntryOfItsFolder) {
  const std::pair<std::wstring, std::optional<std::wstring>> cases[] = {
      {std::wstring(ours) + L";A", L"A"},
      {L"A;" + std::wstring(ours) + L";B", L"A;B"},
      {L"A;" + std::wstring(ours) + L"\\;B;" + std::wstring(ours) + L";C", L"A;" + std::wstring(ours) + L"\\;B;C"},
      {L"A;C:\\Program Files\\Holvane2;B", std::nullopt},
      {L"", std::nullopt},
      {L"\"C:\\a;b\";C:\\a", L"\"C:\\a;b\""},
  };
  for (const auto& [path, expected] : cases) {
    // The folder to remove depends on the case: C:\a where the path mentions it, ours elsewhere.
    // In that case "C:\a;b" in quotes is a single entry, so the separator inside it must not split
    // off a false match for C:\a.
    std::optional<std::wstring> left =
        path_without(path, path.find(L"C:\\a") != std::wstring::npos ? L"C:\\a" : ours);
    ASSERT_EQ(left.has_value(), expected.has_value()) << platform::narrow(path);
    if (left) {
      EXPECT_EQ(platform::narrow(*left), platform::narrow(*expected));
    }
  }
  // A folder whose name holds the separator goes in quoted.
  std::optional<std::wstring> added = path_with(L"A", L"C:\\x;y");
  ASSERT_TRUE(added);
  EXPECT_EQ(platform::narrow(*added), "A;\"C:\\x;y\"");
  // The quoted entry must be recognised as the same folder, or a second add would repeat it.
  // Removal takes the quotes away along with the entry.
  EXPECT_FALSE(path_with(*added, L"C:\\x;y"));
  EXPECT_EQ(platform::narrow(path_without(*added, L"C:\\x;y").value_or(L"?")), "A");
}

// A key of the test's own under the user's hive stands in for the
// machine's environment.
class SetupHelperRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart, so that one run's TearDown() does not
    // delete the key another is using.
    name_ = L"Software\\Holvane-test\\setup-helper-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
  }
  // Also runs when an ASSERT in SetUp() failed, hence the check for a key that was never opened.
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    // The parent goes with the last run's key (another run may hold one).
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Holvane-test");
  }
  // The stored Path with its registry type. A missing value reads as success with nothing in it,
  // and comes back as "(none)" with REG_NONE so that the caller's comparisons fail visibly.
  RegistryString path() {
    std::optional<RegistryString> value;
    EXPECT_EQ(read_string(key_, L"Path", value), ERROR_SUCCESS);
    return value.value_or(RegistryString{L"(none)", REG_NONE});
  }
  std::wstring name_;
  HKEY key_ = nullptr;
};

// Runs once for each string type. REG_EXPAND_SZ has its %SystemRoot% expanded by programs that
// read the environment and REG_SZ does not, so an edit that switched the type would change what
// the user's other entries mean.
TEST_F(SetupHelperRegistry, ALongPathKeepsItsTypeAndEveryCharacter) {
  for (DWORD type : {DWORD{REG_EXPAND_SZ}, DWORD{REG_SZ}}) {
    std::wstring before = L"%SystemRoot%\\system32;%SystemRoot%";
    // Numbered folders are added until the text has at least 3000 characters. As each differs from
    // the others, a cut or a shifted piece shows up in the comparison.
    for (int i = 0; before.size() < 3000; ++i) before += L";D:\\Tools\\Golf " + std::to_wstring(i) + L"\\bin";
    ASSERT_EQ(write_string(key_, L"Path", {before, type}), ERROR_SUCCESS);
    std::string error;
    ASSERT_EQ(add_to_path(key_, ours, error), PathEdit::changed) << error;
    RegistryString added = path();
    EXPECT_EQ(added.type, type);
    EXPECT_EQ(platform::narrow(added.text), platform::narrow(before + L";" + ours));
    // A second add must report already_so, and so must a second removal below. That lets either
    // step be repeated without harm to the PATH.
    EXPECT_EQ(add_to_path(key_, ours, error), PathEdit::already_so);
    ASSERT_EQ(remove_from_path(key_, ours, error), PathEdit::changed) << error;
    RegistryString after = path();
    EXPECT_EQ(after.type, type);
    EXPECT_EQ(platform::narrow(after.text), platform::narrow(before));
    EXPECT_EQ(remove_from_path(key_, ours, error), PathEdit::already_so);
  }
}

// Removing from a key without a Path is no error and must not create one. Adding then makes the
// value with the folder alone, without a leading separator.
TEST_F(SetupHelperRegistry, AMissingPathIsMadeExpandable) {
  std::string error;
  EXPECT_EQ(remove_from_path(key_, ours, error), PathEdit::already_so);
  ASSERT_EQ(add_to_path(key_, ours, error), PathEdit::changed) << error;
  RegistryString made = path();
  EXPECT_EQ(made.type, DWORD{REG_EXPAND_SZ});
  EXPECT_EQ(platform::narrow(made.text), platform::narrow(ours));
}

// A program's window hears of the change, as Explorer does, so that a
// prompt it starts afterwards has the new PATH.
std::wstring heard;

// The message may come with no text, so lparam is tested before it is read. The text is copied
// into heard because the sender's pointer is only good during the call.
LRESULT CALLBACK listener(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETTINGCHANGE && lparam) heard = reinterpret_cast<const wchar_t*>(lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The window has no parent, since broadcasts go to top-level windows. It need not be shown to
// receive them. No message loop runs here, so the text has to arrive before
// announce_environment_change() returns.
TEST(SetupHelperPath, TellsTheWindowsThatTheEnvironmentChanged) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = listener;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"holvane-setup-helper-test";
  ASSERT_NE(RegisterClassW(&window_class), 0);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (!window) {
    // Wine without a display (as the suite runs it) makes no window at all.
    DWORD error = GetLastError();
    // The error code is saved before this call, which could overwrite it.
    UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
    GTEST_SKIP() << "no window on this desktop (Windows error " << error << ")";
  }
  heard.clear();
  announce_environment_change();
  // The window goes first, as Windows refuses to unregister a class that still has one.
  DestroyWindow(window);
  UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
  EXPECT_EQ(platform::narrow(heard), "Environment");
}

// A line is 64 lowercase hex digits, two spaces and a name. The good list mixes both line endings
// and leaves the last line without one, and all three entries must still be read.
TEST(SetupHelperList, ReadsNamesBelowTheFolderOnly) {
  const std::string sum(64, 'a');
  std::vector<InstalledFile> files;
  std::string error;
  ASSERT_TRUE(parse_installed_files(sum + "  holvane-roster.exe\r\n" + sum + "  demo\\club\\B\xc3\xa4r.dta\n" + sum +
                                        "  last",
                                    files, error))
      << error;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(platform::narrow(files[1].name), "demo\\club\\B\xc3\xa4r.dta");
  EXPECT_EQ(files[1].sha256, sum);

  // Names that could lead out of the folder, such as ..\x, C:\x or \x, must be refused, because
  // the listed files are later deleted. A colon, an empty part and a forward slash are refused
  // too.
  const std::pair<std::string, std::string> bad[] = {
      {sum.substr(1) + "  x", "line 2: not a checksum"},
      {std::string(64, 'A') + "  x", "line 2: not a checksum"},
      {sum + " x", "line 2: not a checksum"},
      {sum + "  ", "line 2: not a checksum"},
      {sum + "  ..\\x", "line 2: ..\\x is not a name inside"},
      {sum + "  demo\\..\\..\\x", "is not a name inside"},
      {sum + "  C:\\x", "is not a name inside"},
      {sum + "  x:stream", "is not a name inside"},
      {sum + "  \\x", "is not a name inside"},
      {sum + "  a\\\\b", "is not a name inside"},
      {sum + "  a\\", "is not a name inside"},
      {sum + "  a/b", "is not a name inside"},
      {sum + "  \xff", "line 2: the name is not UTF-8"},
  };
  for (const auto& [line, message] : bad) {
    EXPECT_FALSE(parse_installed_files(sum + "  good\n" + line + "\n" + sum + "  after\n", files, error)) << line;
    EXPECT_NE(error.find(message), std::string::npos) << line << ": " << error;
  }
}

// The caller closes the handle, and gets INVALID_HANDLE_VALUE on failure. Others may read
// meanwhile but not write or delete.
HANDLE open_read(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(SetupHelperList, Sha256OfAFile) {
  ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [bytes, sum] : cases) {
    testing_support::write_file(dir.file("f"), bytes);
    HANDLE file = open_read(platform::widen(dir.file("f")));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(sha256_of(file), sum) << bytes.size() << " bytes";
    // The next case writes the same file again, which an open handle without write sharing would
    // prevent.
    CloseHandle(file);
  }
}

class SetupHelperRemoval : public ::testing::Test {
 protected:
  // The scratch folder with backslashes, the separator that the names in the list use.
  std::wstring root() const {
    std::wstring path = platform::widen(dir_.path());
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    return path;
  }
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }
  // NAME made with BYTES, and listed as the package made it.
  void install(const std::string& name, const std::string& bytes) {
    // Makes each parent in turn: for demo/club/name.inx first demo, then demo/club. The result is
    // not looked at, since a folder made for an earlier file is already there.
    for (std::size_t sep = name.find('/'); sep != std::string::npos; sep = name.find('/', sep + 1)) {
      CreateDirectoryW(platform::widen(at(name.substr(0, sep))).c_str(), nullptr);
    }
    testing_support::write_file(at(name), bytes);
    HANDLE file = open_read(platform::widen(at(name)));
    // A failed ASSERT here leaves install() only, and the test that called it goes on.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::wstring listed = platform::widen(name);
    for (wchar_t& c : listed) c = c == L'/' ? L'\\' : c;
    // The checksum is taken now, so anything a test does to the file later counts as a change.
    list_.push_back({listed, sha256_of(file)});
    CloseHandle(file);
  }
  static std::vector<std::string> names(const std::vector<std::wstring>& wide) {
    std::vector<std::string> out;
    for (const std::wstring& w : wide) out.push_back(platform::narrow(w));
    return out;
  }
  ScratchDir dir_;
  std::vector<InstalledFile> list_;
};

TEST_F(SetupHelperRemoval, RemovesWhatIsAsInstalledAndKeepsTheRest) {
  install("holvane-roster.exe", "MZ program");
  install("demo/club/members.dta", std::string(100, 'm'));
  install("demo/club/name.inx", std::string(1030, 'n'));
  install("demo/show/pics.fil", "ball.pic\r\n");
  install("doc/windows.html", "<html>");
  install("gone.txt", "x");
  install("in use.txt", "y");
  install("read-only.txt", "z");
  // The club's own data in the demo's file, of the same size; a file of the
  // user's beside it; one the package left alone once gone, one held open
  // by a program, one the user marked read-only.
  testing_support::write_file(at("demo/club/members.dta"), std::string(99, 'm') + "M");
  testing_support::write_file(at("demo/club/mine.txt"), "our notes");
  DeleteFileW(platform::widen(at("gone.txt")).c_str());
  // Sharing is for reading only, so Windows refuses to delete the file while this handle is open.
  HANDLE held = CreateFileW(platform::widen(at("in use.txt")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetFileAttributesW(platform::widen(at("read-only.txt")).c_str(), FILE_ATTRIBUTE_READONLY);

  Removal removal = remove_unchanged(root(), list_);
  CloseHandle(held);
  // Windows does not delete a read-only file, so the mark would get in the way of any later
  // clean-up.
  SetFileAttributesW(platform::widen(at("read-only.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);

  // Both results follow the order of the list. gone.txt is in neither, having been neither removed
  // nor kept, and mine.txt is not reported because it was never listed.
  EXPECT_EQ(names(removal.removed), (std::vector<std::string>{"holvane-roster.exe", "demo\\club\\name.inx",
                                                              "demo\\show\\pics.fil", "doc\\windows.html"}));
  std::vector<std::string> kept;
  for (const auto& [name, why] : removal.kept) kept.push_back(platform::narrow(name) + ": " + why);
  EXPECT_EQ(kept, (std::vector<std::string>{"demo\\club\\members.dta: changed since it was installed",
                                            "in use.txt: another program has it open",
                                            "read-only.txt: it is marked read-only"}));
  // demo/show and doc lost their only file, so the folders go too. demo/club still holds
  // members.dta and mine.txt, and must stay.
  for (const char* name : {"holvane-roster.exe", "demo/club/name.inx", "demo/show", "doc"}) {
    EXPECT_FALSE(testing_support::file_exists(at(name))) << name;
  }
  EXPECT_EQ(testing_support::read_file(at("demo/club/members.dta")), std::string(99, 'm') + "M");
  EXPECT_EQ(testing_support::read_file(at("demo/club/mine.txt")), "our notes");
  EXPECT_EQ(testing_support::read_file(at("in use.txt")), "y");
}

TEST_F(SetupHelperRemoval, NothingIsReachedThroughALink) {
  // The user's own club, and a junction to it where the demo club was: its
  // files have the demo's contents, but they are not the package's.
  install("elsewhere/members.dta", "demo bytes");
  // The entry keeps the checksum taken in elsewhere but now names a path through the link. The
  // contents would match there, so only a check of the folders on the way can save the file.
  list_.back().name = L"demo\\club\\members.dta";
  std::wstring link = root() + L"\\demo";
  CreateDirectoryW(link.c_str(), nullptr);
  link += L"\\club";
  if (!CreateSymbolicLinkW(link.c_str(), (root() + L"\\elsewhere").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "this host makes no folder links (Windows error " << GetLastError() << ")";
  }
  // Wine 8 makes the link, yet cannot open anything through it.
  if (GetFileAttributesW((link + L"\\members.dta").c_str()) == INVALID_FILE_ATTRIBUTES) {
    RemoveDirectoryW(link.c_str());
    GTEST_SKIP() << "this host's folder links lead nowhere (Windows error " << GetLastError() << ")";
  }
  Removal removal = remove_unchanged(root(), list_);
  EXPECT_TRUE(removal.removed.empty());
  ASSERT_EQ(removal.kept.size(), 1u);
  EXPECT_EQ(removal.kept[0].second, "its folder is a link or junction");
  EXPECT_EQ(testing_support::read_file(at("elsewhere/members.dta")), "demo bytes");
  // This takes away the link itself and leaves the folder it points to.
  RemoveDirectoryW(link.c_str());
}

}  // namespace
}  // namespace setup_helper
