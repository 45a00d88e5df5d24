// holvane-setup-helper: run by the Windows installer and uninstaller.
//   path-add FOLDER            FOLDER on the machine's PATH (exit 3: it was)
//   path-remove FOLDER         FOLDER off it again (exit 3: it was not there)
//   remove-unchanged FOLDER LIST
//                              the files LIST names under FOLDER removed where
//                              still as installed; each one kept is a line
// Exit 1 on a failure (one line on standard error), 2 on a wrong command.
#include "packaging/windows/setup_helper.h"
// (after windows.h)
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/win32_text.h"

namespace {

constexpr wchar_t environment_key[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* program = "holvane-setup-helper";

// The stream also decides the exit code: asked for, the text goes to standard output with 0; after
// a wrong command it goes to standard error with 2.
int usage(FILE* to) {
  std::fprintf(to,
               "usage: %s path-add FOLDER | path-remove FOLDER | remove-unchanged FOLDER LIST\n"
               "Run by the Holvane setup: changes the machine's PATH, and removes the installed\n"
               "files that are still as they were installed.\n",
               program);
  return to == stdout ? 0 : 2;
}

// Returns the failure's exit code, so that a caller can report and leave in one statement.
int fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  return 1;
}

// A folder counts as full when it starts with a drive, a colon and a backslash, or with two
// backslashes. "C:\Tools" passes; "Tools", "C:Tools" and "\Tools" do not, since their meaning
// depends on the current drive or folder.
int edit_path(const std::wstring& folder, bool add) {
  // Only a full name means the same folder in every program's PATH.
  bool full = folder.size() >= 3 && ((folder[1] == L':' && folder[2] == L'\\') || folder.starts_with(L"\\\\"));
  if (!full) return fail("not a full folder name: " + platform::narrow(folder));
  HKEY key = nullptr;
  // The value is read and then written through the same key, hence both rights. KEY_WOW64_64KEY
  // selects the 64-bit view of the registry whatever the helper itself was built as.
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, environment_key, 0,
                                 KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS) {
    return fail("cannot open the machine's environment: Windows error " + std::to_string(status));
  }
  std::string error;
  setup_helper::PathEdit edit =
      add ? setup_helper::add_to_path(key, folder, error) : setup_helper::remove_from_path(key, folder, error);
  // Closed before the result is looked at, so that each return below leaves no key open.
  RegCloseKey(key);
  std::string name = platform::narrow(folder);
  switch (edit) {
    case setup_helper::PathEdit::failed:
      return fail(error);
    case setup_helper::PathEdit::already_so:
      std::printf(add ? "%s is on PATH already\n" : "%s is not on PATH\n", name.c_str());
      // Nothing was written, so nothing is announced either. The separate code tells the caller
      // that this run did not change PATH.
      return 3;
    case setup_helper::PathEdit::changed:
      break;
  }
  setup_helper::announce_environment_change();
  std::printf(add ? "%s added to PATH\n" : "%s taken off PATH\n", name.c_str());
  return 0;
}

// The list is read and parsed to its end before the first file is touched, so a bad line anywhere
// in it means that nothing is removed.
int remove_unchanged(const std::wstring& folder, const std::wstring& list_path) {
  std::string list_name = platform::narrow(list_path);
  HANDLE list = CreateFileW(list_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (list == INVALID_HANDLE_VALUE) return fail(platform::windows_error(("cannot open " + list_name).c_str()));
  std::string text;
  LARGE_INTEGER size{};
  // The limit, 64 << 20 or 67,108,864 bytes, keeps the size well inside the DWORD that ReadFile
  // takes, so one call can fetch the whole list. An empty list is accepted and removes nothing.
  bool ok = GetFileSizeEx(list, &size) && size.QuadPart < (64 << 20);
  if (ok) {
    text.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    ok = ReadFile(list, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) && got == text.size();
  }
  // Made before CloseHandle, which may replace the last error; the text is used only when ok is
  // false.
  std::string read_error = platform::windows_error(("cannot read " + list_name).c_str());
  CloseHandle(list);
  if (!ok) return fail(read_error);
  std::vector<setup_helper::InstalledFile> files;
  std::string error;
  if (!setup_helper::parse_installed_files(text, files, error)) return fail(list_name + ": " + error);
  setup_helper::Removal removal = setup_helper::remove_unchanged(folder, files);
  // A kept file is a result and not a failure: it gets its line, and the exit code stays 0.
  for (const auto& [name, why] : removal.kept) {
    std::printf("kept %s\\%s: %s\n", platform::narrow(folder).c_str(), platform::narrow(name).c_str(), why.c_str());
  }
  std::printf("%zu installed files removed, %zu kept\n", removal.removed.size(), removal.kept.size());
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  // The command line is taken in its wide form, so that folder names outside the ANSI code page
  // arrive intact. The strings are copied into args because LocalFree releases them all at once.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return fail(platform::windows_error("cannot read the command line"));
  std::vector<std::wstring> args(argv + 1, argv + argc);
  LocalFree(argv);
  int status = 2;
  bool help = args.size() == 1 && (args[0] == L"--help" || args[0] == L"-h" || args[0] == L"/?");
  if (help) {
    status = usage(stdout);
  } else if (args.size() == 1 && args[0] == L"--version") {
    std::printf("%s %s\n", program, HOLV_VERSION);
    status = 0;
  } else if (args.size() == 2 && args[0] == L"path-add") {
    status = edit_path(args[1], true);
  } else if (args.size() == 2 && args[0] == L"path-remove") {
    status = edit_path(args[1], false);
  } else if (args.size() == 3 && args[0] == L"remove-unchanged") {
    status = remove_unchanged(args[1], args[2]);
  } else {
    status = usage(stderr);
  }
  // Output to a pipe or file is buffered, so a failed write may not show before the flush. Changes
  // already made to PATH or to the files are not undone. A status of 1 has had its error line
  // already and is passed on as it is.
  if (std::fflush(stdout) != 0 && status != 1) return fail("cannot write the report");
  return status;
}
