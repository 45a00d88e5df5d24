// The console paths on Windows, as a user's console window shows them: a
// program started with a console of its own, keys typed as the console's
// input events, the text read back from its screen. Wine gives a program a
// console only where it has a display: testing/windows/console-test runs
// these on one of their own (Xvfb), with HOLV_NEED_CONSOLE set; without it
// they are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/win32_text.h"
#include "testing/files.h"

using platform::widen;
using testing_support::bin;
using testing_support::file_exists;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

class ConsoleRun {
 public:
  // `line` runs in `cwd` with this process's environment. Attached, this
  // process shares the program's console to type and read there; else the
  // console is the program's alone, and only its window is looked at.
  ConsoleRun(const std::string& line, const std::string& cwd, bool attach = true) {
    FreeConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpTitle = title_.data();
    std::wstring command = widen(line), dir = widen(cwd);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, dir.c_str(),
                        &startup, &process_))
      return;
    if (!attach) return;
    // Until the program has its console; one without ends soon.
    for (int i = 0; i < 200 && !attached_; ++i) {
      attached_ = AttachConsole(process_.dwProcessId);
      if (!attached_ && WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    if (!attached_) return;
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
  ~ConsoleRun() {
    if (process_.hProcess) {
      TerminateProcess(process_.hProcess, 137);
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    FreeConsole();
  }
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;

  bool attached() const { return attached_; }

  // Waits up to 20 s for the console's window (found by its title) to be
  // on the screen or off it, as `visible` says.
  bool console_window_becomes(bool visible) const {
    for (int i = 0; i < 400; ++i) {
      HWND window = FindWindowW(nullptr, title_.c_str());
      if (window && (IsWindowVisible(window) != FALSE) == visible) return true;
      Sleep(50);
    }
    return false;
  }

  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // The screen's rows, trailing blanks taken off, down to the last that
  // holds anything.
  std::vector<std::wstring> screen() const {
    std::vector<std::wstring> rows;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out_, &info)) return rows;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD n = 0;
      ReadConsoleOutputCharacterW(out_, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &n);
      row.resize(n);
      row.erase(row.find_last_not_of(L' ') + 1);
      rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  // Waits up to 20 s for a row that is `text`, or with `part`, one that
  // holds it.
  bool shows(const std::wstring& text, bool part = false) const {
    for (int i = 0; i < 400; ++i) {
      for (const std::wstring& row : screen())
        if (part ? row.find(text) != std::wstring::npos : row == text) return true;
      Sleep(50);
    }
    return false;
  }

  // One key pressed and let go, with the given shift keys held.
  void type(wchar_t c, WORD virtual_key, DWORD shift = 0) {
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& k = keys[i].Event.KeyEvent;
      k.bKeyDown = i == 0;
      k.wRepeatCount = 1;
      k.wVirtualKeyCode = virtual_key;
      k.uChar.UnicodeChar = c;
      k.dwControlKeyState = shift;
    }
    DWORD n = 0;
    WriteConsoleInputW(in_, keys, 2, &n);
  }

  // The exit code, or -1 when it has not ended within 20 s.
  int wait() {
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  std::wstring title_ = L"console test " + std::to_wstring(GetCurrentProcessId());
  PROCESS_INFORMATION process_{};
  bool attached_ = false;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
};

// The media on drive A:, drive C: beside it; the installer on a console.
struct Install {
  ScratchDir a, c;
  Install() {
    write_file(a.file("HOLV.EXE"), "holv program");
    _putenv_s("DOS_DRIVE_A", a.path().c_str());
    _putenv_s("DOS_DRIVE_C", c.path().c_str());
    _putenv_s("HOLV_COMSPEC", "");
  }
};

// Run where asked: under wine a console works only with a display.
bool console_asked() { return std::getenv("HOLV_NEED_CONSOLE") != nullptr; }

const std::wstring first_line = L"You are about to install Holvane from a distribution diskette.";
const std::wstring prompt = L"If this is NOT ok.. press any key but the 'ENTER' key";

// The screen cleared (the instructions on its top row, no sequence shown as
// text), Enter read as a key from the console's input: the copy, then the
// screen cleared again for the box.
TEST(OnAConsole, TheInstallerClearsReadsEnterAndInstalls) {
  if (!console_asked()) GTEST_SKIP() << "set HOLV_NEED_CONSOLE (testing/windows/console-test)";
  Install m;
  ConsoleRun run("\"" + bin("install") + "\" c:\\holv", m.c.path());
  ASSERT_TRUE(run.attached()) << "no console to attach to";
  ASSERT_TRUE(run.shows(prompt));
  std::vector<std::wstring> before = run.screen();
  EXPECT_EQ(before.at(0), first_line);
  for (const std::wstring& row : before) EXPECT_EQ(row.find(L'\x1b'), std::wstring::npos) << "a sequence shown as text";
  run.type(L'\r', VK_RETURN);
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(file_exists(m.c.file("holv/HOLV.EXE")));
  std::vector<std::wstring> after = run.screen();
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[1], std::wstring(47, L'*')) << "the box at the top of a cleared screen";
  EXPECT_EQ(after[2], L"*          Installation Complete              *");
}

// Any other key declines, and is not echoed: the prompt stays the last line.
// Ctrl-C is a key like any other there.
TEST(OnAConsole, AnyOtherKeyDeclinesWithoutEcho) {
  if (!console_asked()) GTEST_SKIP() << "set HOLV_NEED_CONSOLE (testing/windows/console-test)";
  struct Key {
    wchar_t c;
    WORD virtual_key;
    DWORD shift;
  } keys[] = {{L'x', 'X', 0}, {L'\x03', 'C', LEFT_CTRL_PRESSED}, {0, VK_F5, 0}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.virtual_key);
    Install m;
    ConsoleRun run("\"" + bin("install") + "\" c:\\holv", m.c.path());
    ASSERT_TRUE(run.attached()) << "no console to attach to";
    ASSERT_TRUE(run.shows(prompt));
    run.type(k.c, k.virtual_key, k.shift);
    EXPECT_EQ(run.wait(), 0);
    std::vector<std::wstring> rows = run.screen();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), prompt);
    EXPECT_FALSE(file_exists(m.c.file("holv")));
  }
}

// club's messages and its listing, read back from a console in code page
// 437 and in 850: the text as written, not its UTF-8 bytes read in the page
// ("M├╝ller"). cmd keeps the console after club has ended.
TEST(OnAConsole, ClubsTextShowsAsWrittenWhateverTheCodePage) {
  if (!console_asked()) GTEST_SKIP() << "set HOLV_NEED_CONSOLE (testing/windows/console-test)";
  for (int page : {437, 850}) {
    SCOPED_TRACE(page);
    ScratchDir dir;
    const std::string header = "number,surname,first name,class,sex,handicap,index\n";
    write_file(dir.file("list.csv"), header + "1,M\xc3\xbcller,Hans,R,M,1,1\n");
    write_file(dir.file("bad.csv"), header + "2,\xc3\x93 Briain,Se\xc3\xa1n,R,M,1,1\n");
    std::string club = "\"" + bin("club") + "\"";
    _putenv_s("HOLV_CODEPAGE", "437");  // Ó is not in it: the message quotes the name
    ConsoleRun run("cmd /k \"chcp " + std::to_string(page) + " >nul & " + club + " import list.csv club & " + club +
                       " export club - & " + club + " import bad.csv club\"",
                   dir.path());
    _putenv_s("HOLV_CODEPAGE", "");
    ASSERT_TRUE(run.attached()) << "no console to attach to";
    EXPECT_TRUE(run.shows(L"1,M\u00fcller,Hans,R,M,1,1")) << "the export";
    EXPECT_TRUE(run.shows(L"\"\u00d3\" (U+00D3) in surname \"\u00d3 Briain\"", true)) << "the message";
  }
}

// inx's reports and lpt's listing, read back the same way: a file named
// with "ü" as inx check names it, and a code page 437 "ü" (0x81) as lpt
// text shows it.
TEST(OnAConsole, InxAndLptTextShowsAsWrittenWhateverTheCodePage) {
  if (!console_asked()) GTEST_SKIP() << "set HOLV_NEED_CONSOLE (testing/windows/console-test)";
  for (int page : {437, 850}) {
    SCOPED_TRACE(page);
    ScratchDir dir;
    write_file(dir.file("list.csv"), "number,surname,first name,class,sex,handicap,index\n1,Gr\xc3\xbcn,Hans,R,M,1,1\n");
    write_file(dir.file("page.txt"), "Gr\x81n am Bach\r\n");
    std::string club = "\"" + bin("club") + "\"", inx = "\"" + bin("inx") + "\"", lpt = "\"" + bin("lpt") + "\"";
    _putenv_s("HOLV_CODEPAGE", "437");
    ConsoleRun run("cmd /k \"chcp " + std::to_string(page) + " >nul & " + club + " import list.csv M\xc3\xbcller & " +
                       inx + " check M\xc3\xbcller\\name.inx & " + lpt + " text page.txt\"",
                   dir.path());
    _putenv_s("HOLV_CODEPAGE", "");
    ASSERT_TRUE(run.attached()) << "no console to attach to";
    EXPECT_TRUE(run.shows(L"Gr\u00fcn am Bach")) << "lpt's listing";
    EXPECT_TRUE(run.shows(L"M\u00fcller\\name.inx: sound: ", true)) << "inx's report";
  }
}

// Started with a console of its own (from the Start menu or Explorer), the
// show hides that console once its window is up, so that no empty console
// stands beside it; the show goes on.
TEST(OnAConsole, TheShowHidesAConsoleMadeForItAlone) {
  if (!console_asked()) GTEST_SKIP() << "set HOLV_NEED_CONSOLE (testing/windows/console-test)";
  ScratchDir show;
  std::string picture(768 + 320 * 200, '\0');
  for (std::size_t i = 768; i < picture.size(); ++i) picture[i] = 1;
  picture[3] = 63;  // colour 1: red
  write_file(show.file("red.pic"), picture);
  write_file(show.file("pics.fil"), "30\r\nred.pic\r\nloop\r\n");
  ConsoleRun run("\"" + bin("slideshow") + "\"", show.path(), false);
  ASSERT_TRUE(run.console_window_becomes(true)) << "no console window";
  EXPECT_TRUE(run.console_window_becomes(false)) << "the console stays beside the show";
  EXPECT_TRUE(run.running());
}

}  // namespace
