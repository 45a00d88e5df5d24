// The Windows setup's helper: what the installer cannot do safely in its own
// script. The installer's strings are cut at 1,024 characters, so a machine
// PATH read and written back there could come back cut: the helper edits it
// through the registry API, keeping its type (REG_EXPAND_SZ keeps its
// %variables%) and every other entry as it was. And an uninstall removes
// only the files whose contents are still those the package installed
// (their SHA-256, listed when the package was made), so that a demo file a
// club filled with its own data, or a file of the user's, stays.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup_helper {

// Whether a PATH entry names FOLDER: as Windows compares names (case
// aside), with its quotes, trailing backslashes and %variables% set aside.
bool names_folder(std::wstring_view entry, std::wstring_view folder);

// PATH with FOLDER added at its end, or nothing when an entry names it
// already.
std::optional<std::wstring> path_with(std::wstring_view path, std::wstring_view folder);

// PATH without its last entry naming FOLDER (the one path_with added) and
// one separator beside it, every other character as it was; nothing when no
// entry names FOLDER.
std::optional<std::wstring> path_without(std::wstring_view path, std::wstring_view folder);

// A string value of the registry as stored: REG_SZ or REG_EXPAND_SZ.
struct RegistryString {
  std::wstring text;
  DWORD type = REG_EXPAND_SZ;
};

// The value NAME under KEY, unexpanded; nothing when there is none (a
// missing value is not an error). Any other failure is an error code.
LSTATUS read_string(HKEY key, const wchar_t* name, std::optional<RegistryString>& value);
LSTATUS write_string(HKEY key, const wchar_t* name, const RegistryString& value);

enum class PathEdit { changed, already_so, failed };

// Adds FOLDER to, or takes it from, the PATH value under KEY (the
// environment's key), a missing PATH made as REG_EXPAND_SZ. ERROR says why
// on failure.
PathEdit add_to_path(HKEY key, std::wstring_view folder, std::string& error);
PathEdit remove_from_path(HKEY key, std::wstring_view folder, std::string& error);

// Tells the running programs (Explorer first) that the environment changed,
// so that a command prompt started afterwards has the new PATH.
void announce_environment_change();

// One line of the list of installed files: NAME relative to the programs'
// folder, with backslashes, and the SHA-256 of its contents in hex.
struct InstalledFile {
  std::wstring name;
  std::string sha256;
};

// The list's text: lines "HEX  NAME" in UTF-8. A line that is not one, or a
// name that could lead outside the folder (absolute, a drive, "..", empty
// parts), is an error naming the line; nothing is read past it.
bool parse_installed_files(std::string_view text, std::vector<InstalledFile>& files, std::string& error);

// The SHA-256 of what HANDLE reads from its start, in lower-case hex; an
// empty string on a read failure (GetLastError says why).
std::string sha256_of(HANDLE file);

struct Removal {
  std::vector<std::wstring> removed;
  // A file left, and why (changed since it was installed, reached through a
  // link, in use, ...). A listed file that is gone is neither.
  std::vector<std::pair<std::wstring, std::string>> kept;
};

// Removes each listed file under ROOT whose contents are still as listed,
// then each folder of theirs that is left empty (ROOT itself stays). A file
// is held against writers from its check to its removal; nothing is reached
// through a link or junction.
Removal remove_unchanged(const std::wstring& root, const std::vector<InstalledFile>& files);

}  // namespace setup_helper
