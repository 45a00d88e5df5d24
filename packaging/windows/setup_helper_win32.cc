/*
 * Edits the PATH value in the registry and removes installed files that have not changed. A PATH
 * edit reads the stored string unexpanded, splits it at its semicolons, works on the text and
 * writes it back only if an entry was added or taken out. For the removal, the list is first
 * parsed into names and checksums; each file is then opened, hashed and deleted through one
 * handle, and the folders left empty go last. The error texts rely on the thread's last error, so
 * they are made, or the code saved, before another call can replace it.
 */
#include "packaging/windows/setup_helper.h"

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <set>

#include "platform/win/win32_text.h"

namespace setup_helper {
namespace {

std::string error_text(LSTATUS code) { return "Windows error " + std::to_string(code); }

// An entry as Windows finds the folder it names: quotes are not part of a
// name, %variables% stand for their values, and "C:\Tools\" is "C:\Tools".
std::wstring folder_named(std::wstring_view entry) {
  // With %ProgramFiles% as C:\Program Files, the entry "%ProgramFiles%\Holv\" in quotes comes out
  // as C:\Program Files\Holv. The quotes go first, so that blanks just inside them are trimmed as
  // well.
  std::wstring name;
  for (wchar_t c : entry) {
    if (c != L'"') name += c;
  }
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  name.erase(0, std::find_if_not(name.begin(), name.end(), blank) - name.begin());
  if (name.find(L'%') != std::wstring::npos) {
    // The first call gives the length with the closing NUL, the second fills the buffer. If the
    // second no longer reports the same length, the name stays unexpanded.
    DWORD n = ExpandEnvironmentStringsW(name.c_str(), nullptr, 0);
    std::wstring expanded(n, L'\0');
    if (n > 0 && ExpandEnvironmentStringsW(name.c_str(), expanded.data(), n) == n) {
      expanded.resize(n - 1);
      name = expanded;
    }
  }
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  // The slashes were taken off after the expansion because a variable's value may end in one.
  // "C:\" turns into "C:", which is fine for comparing but is not a name to open.
  return name;
}

// The entries of a PATH as [begin, end) offsets: separated by ';', except
// inside quotes, where a folder's name may hold one.
std::vector<std::pair<std::size_t, std::size_t>> entries_of(std::wstring_view path) {
  std::vector<std::pair<std::size_t, std::size_t>> entries;
  std::size_t begin = 0;
  bool quoted = false;
  // The loop runs one step past the end to close the last entry. "A;;B" gives [0,1), [2,2) and
  // [3,4), and an empty PATH gives the single empty entry [0,0). After a quote that is never
  // closed, the rest counts as one entry.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] == L'"') quoted = !quoted;
    if (i == path.size() || (path[i] == L';' && !quoted)) {
      entries.emplace_back(begin, i);
      begin = i + 1;
    }
  }
  return entries;
}

}  // namespace

bool names_folder(std::wstring_view entry, std::wstring_view folder) {
  std::wstring a = folder_named(entry);
  std::wstring b = folder_named(folder);
  // Empty entries, as between two semicolons, name no folder and must not match.
  if (a.empty() || b.empty()) return false;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::optional<std::wstring> path_with(std::wstring_view path, std::wstring_view folder) {
  for (auto [begin, end] : entries_of(path)) {
    if (names_folder(path.substr(begin, end - begin), folder)) return std::nullopt;
  }
  std::wstring entry(folder);
  // The quotes keep entries_of from splitting the name at its own semicolon later; folder_named
  // drops them again when comparing.
  if (entry.find(L';') != std::wstring::npos) entry = L'"' + entry + L'"';
  // Always a separator of its own, even after a ';' that ends PATH, so
  // that path_without gives back PATH exactly.
  std::wstring result(path);
  if (!result.empty()) result += L';';
  return result + entry;
}

std::optional<std::wstring> path_without(std::wstring_view path, std::wstring_view folder) {
  auto entries = entries_of(path);
  // Goes from the end because path_with appends, so of two entries for the same folder the later
  // one is taken. The index is tested before it is lowered, which ends the loop at 0 without
  // wrapping.
  for (std::size_t i = entries.size(); i-- > 0;) {
    auto [begin, end] = entries[i];
    if (!names_folder(path.substr(begin, end - begin), folder)) continue;
    // The separator before the entry goes with it; the first entry takes
    // the one after it instead.
    if (begin > 0) {
      --begin;
    } else if (end < path.size()) {
      ++end;
    }
    // In "A;B;C", taking out B erases [1,3) and leaves "A;C"; taking out A erases [0,2) and leaves
    // "B;C". "A;" grows to "A;;X" in path_with and is "A;" again here. A sole entry leaves an
    // empty string.
    std::wstring result(path);
    result.erase(begin, end - begin);
    return result;
  }
  return std::nullopt;
}

LSTATUS read_string(HKEY key, const wchar_t* name, std::optional<RegistryString>& value) {
  // A missing value returns ERROR_SUCCESS with VALUE empty, so a caller has to look at both.
  value.reset();
  // RRF_NOEXPAND matters because the text is written back: expanded, its %variables% would be
  // frozen at today's values. A value of another type than the two strings comes back as an error.
  constexpr DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  for (;;) {
    DWORD size = 0;
    DWORD type = 0;
    LSTATUS status = RegGetValueW(key, nullptr, name, flags, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = RegGetValueW(key, nullptr, name, flags, &type, buffer.data(), &got);
    // Changed between the two calls: ask again.
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    // The size is in bytes and counts the closing NUL: for "C:\T", 10 bytes give 5 characters, and
    // the cut at the first NUL below leaves 4.
    buffer.resize(std::min<std::size_t>(got / sizeof(wchar_t), buffer.size()));
    buffer.resize(std::find(buffer.begin(), buffer.end(), L'\0') - buffer.begin());
    value = RegistryString{buffer, type};
    return ERROR_SUCCESS;
  }
}

LSTATUS write_string(HKEY key, const wchar_t* name, const RegistryString& value) {
  // The registry wants the size in bytes with the closing NUL: 4 characters make (4 + 1) * 2 = 10.
  auto bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()), bytes);
}

namespace {

PathEdit edit_path(HKEY key, std::wstring_view folder, bool add, std::string& error) {
  std::optional<RegistryString> path;
  if (LSTATUS status = read_string(key, L"Path", path); status != ERROR_SUCCESS) {
    error = "cannot read PATH: " + error_text(status);
    return PathEdit::failed;
  }
  // Without a PATH there is nothing to take out. When adding, the default RegistryString stands in
  // below: empty text, of type REG_EXPAND_SZ.
  if (!path && !add) return PathEdit::already_so;
  RegistryString value = path.value_or(RegistryString{});
  std::optional<std::wstring> edited = add ? path_with(value.text, folder) : path_without(value.text, folder);
  if (!edited) return PathEdit::already_so;
  // Only the text is replaced; the type that was read goes back with it.
  value.text = *edited;
  if (LSTATUS status = write_string(key, L"Path", value); status != ERROR_SUCCESS) {
    error = "cannot change PATH: " + error_text(status);
    return PathEdit::failed;
  }
  return PathEdit::changed;
}

}  // namespace

PathEdit add_to_path(HKEY key, std::wstring_view folder, std::string& error) {
  return edit_path(key, folder, true, error);
}

PathEdit remove_from_path(HKEY key, std::wstring_view folder, std::string& error) {
  return edit_path(key, folder, false, error);
}

void announce_environment_change() {
  DWORD_PTR result = 0;
  // Goes to all top-level windows and waits up to 5000 ms for one, giving up early on a hung one.
  // The outcome is ignored because PATH is already written by now.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, 5000, &result);
}

// On failure FILES still holds the lines before the bad one, so it may be used only when this
// returns true.
bool parse_installed_files(std::string_view text, std::vector<InstalledFile>& files, std::string& error) {
  files.clear();
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A newline at the very end leaves no text and so no further line, but an empty line in
    // between is an error. The last line may lack its newline.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string where = "line " + std::to_string(number);
    constexpr std::size_t hex_size = 64;
    // A line needs at least 67 bytes: 64 of checksum, two blanks and one of name. Capital hex
    // digits are refused, since the checksum is later compared as text with the lower-case one
    // from sha256_of.
    bool hex = line.size() > hex_size + 2 && line.substr(hex_size, 2) == "  " &&
               std::all_of(line.begin(), line.begin() + hex_size,
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hex) {
      error = where + ": not a checksum and a file's name";
      return false;
    }
    std::string_view name_utf8 = line.substr(hex_size + 2);
    // This call only measures. Invalid UTF-8 gives 0, which the test below turns into an error.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name_utf8.data(), static_cast<int>(name_utf8.size()),
                                nullptr, 0);
    std::wstring name(static_cast<std::size_t>(n), L'\0');
    if (n <= 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name_utf8.data(),
                                      static_cast<int>(name_utf8.size()), name.data(), n) != n) {
      error = where + ": the name is not UTF-8";
      return false;
    }
    // Only plain names below the folder: no drive, stream, root or parent.
    bool inside = name.find_first_of(L":/") == std::wstring::npos;
    std::size_t begin = 0;
    // Looks at each part between backslashes: "docs\a.txt" has two good ones, while "\a", "a\\b"
    // and "a\" each have an empty one and are refused. With "/" ruled out above, no separator goes
    // unseen.
    while (inside) {
      std::size_t sep = name.find(L'\\', begin);
      std::wstring_view part = std::wstring_view(name).substr(begin, sep == std::wstring::npos ? sep : sep - begin);
      if (part.empty() || part == L"." || part == L"..") inside = false;
      if (sep == std::wstring::npos) break;
      begin = sep + 1;
    }
    if (!inside) {
      error = where + ": " + std::string(name_utf8) + " is not a name inside the folder";
      return false;
    }
    files.push_back({name, std::string(line.substr(0, hex_size))});
  }
  return true;
}

std::string sha256_of(HANDLE file) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::array<unsigned char, 32> digest{};
  bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
            BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // The BCrypt functions return a status and do not set the last error, so a general code is kept
  // for them. FAILURE carries the reason past the clean-up to SetLastError.
  DWORD failure = ok ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
  LARGE_INTEGER start{};
  // The checksum covers the file from its first byte, wherever the handle stood before.
  if (ok && !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    ok = false;
    failure = GetLastError();
  }
  // Read in pieces of 65,536 bytes, so a large file need not fit in memory.
  std::vector<unsigned char> buffer(1 << 16);
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      failure = GetLastError();
    } else if (got == 0) {
      // End of file. An empty file gets here at once and still has a checksum of 64 digits, so an
      // empty result can only mean failure.
      break;
    } else if (BCryptHashData(hash, buffer.data(), got, 0) != 0) {
      ok = false;
      failure = ERROR_GEN_FAILURE;
    }
  }
  if (ok && BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0) {
    ok = false;
    failure = ERROR_GEN_FAILURE;
  }
  // The hash goes before the algorithm it was made from.
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) {
    SetLastError(failure);
    return {};
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    // High half first: the byte A7 becomes "a7".
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

namespace {

bool gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Why NAME under ROOT is not removed, or nothing once it is. A file gone
// already is neither removed nor kept: REMOVED says which.
std::optional<std::string> remove_if_unchanged(const std::wstring& root, const InstalledFile& file, bool& removed) {
  removed = false;
  // Every folder on the way is a real one: a junction or link there leads
  // to files that are not the package's.
  std::wstring path = root;
  std::size_t begin = 0;
  // For "a\b\c.txt" this checks ROOT\a and then ROOT\a\b; the file's own name is added after the
  // loop. ROOT itself is taken as given.
  for (std::size_t sep; (sep = file.name.find(L'\\', begin)) != std::wstring::npos; begin = sep + 1) {
    path += L'\\';
    path.append(file.name, begin, sep - begin);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (gone(GetLastError())) return std::nullopt;
      return platform::windows_error("cannot look at its folder");
    }
    // GetFileAttributesW describes the link and not what it points to, so a junction shows up
    // here.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "its folder is a link or junction";
    // A plain file stands where the folder was, so the listed file cannot be there: it counts as
    // gone.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  }
  path += L'\\';
  path.append(file.name, begin);
  // Held against writers from the check to the removal.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (gone(error)) return std::nullopt;
    if (error == ERROR_SHARING_VIOLATION) return "another program has it open";
    return platform::windows_error("cannot open it");
  }
  std::optional<std::string> why;
  BY_HANDLE_FILE_INFORMATION info{};
  // Asked of the handle and not of the path, so the answers belong to the very file that is hashed
  // and deleted below, even if the name should change hands.
  if (!GetFileInformationByHandle(handle, &info)) {
    why = platform::windows_error("cannot look at it");
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    why = "it is a link";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "it is a folder";
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    why = "it is marked read-only";
  } else if (std::string sum = sha256_of(handle); sum.empty()) {
    why = platform::windows_error("cannot read it");
  } else if (sum != file.sha256) {
    why = "changed since it was installed";
  } else {
    // Marks the file for deletion through the handle that was hashed; it disappears once the
    // handle is closed. There is no moment between check and removal when another program could
    // write to it.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
      removed = true;
    } else {
      why = platform::windows_error("cannot remove it");
    }
  }
  CloseHandle(handle);
  return why;
}

}  // namespace

Removal remove_unchanged(const std::wstring& root, const std::vector<InstalledFile>& files) {
  Removal result;
  std::set<std::wstring> folders;
  for (const InstalledFile& file : files) {
    bool removed = false;
    if (std::optional<std::string> why = remove_if_unchanged(root, file, removed)) {
      result.kept.emplace_back(file.name, *why);
    } else if (removed) {
      result.removed.push_back(file.name);
    }
    // For "a\b\c.txt" this notes "a" and "a\b", also when the file was kept or gone. The set holds
    // a folder shared by many files once, and ROOT never gets in.
    for (std::size_t sep = file.name.find(L'\\'); sep != std::wstring::npos; sep = file.name.find(L'\\', sep + 1)) {
      folders.insert(file.name.substr(0, sep));
    }
  }
  // Deepest first, so that a folder's emptied folders go before it; one
  // that still holds anything stays, and a junction is the user's.
  std::vector<std::wstring> order(folders.begin(), folders.end());
  // The number of backslashes is the depth: "a" has 0 and "a\b" has 1, so "a\b" is tried first.
  auto depth = [](const std::wstring& name) { return std::count(name.begin(), name.end(), L'\\'); };
  std::stable_sort(order.begin(), order.end(),
                   [&](const std::wstring& a, const std::wstring& b) { return depth(a) > depth(b); });
  for (const std::wstring& folder : order) {
    std::wstring path = root + L'\\' + folder;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // This call fails on a folder that is not empty, which is how folders with kept files or the
      // user's own stay. The result is therefore not looked at.
      RemoveDirectoryW(path.c_str());
    }
  }
  return result;
}

}  // namespace setup_helper
