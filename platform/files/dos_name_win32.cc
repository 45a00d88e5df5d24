// DOS names on Windows: the real drives (C: is C:), the program's path from
// the module, and name bytes in the package's code page made into Unicode.
#include <windows.h>

#include "platform/text/codepage.h"
#include "platform/text/text_decode.h"
#include "platform/files/dos_name.h"
#include "platform/files/dos_name_host.h"
#include "platform/win/win32_text.h"

namespace platform {

std::string host_program_path() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  std::string path = narrow(buf);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string host_program_directory() {
  std::string path = host_program_path();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "C:/prog.exe" lies in the root "C:/".
  return slash <= 2 ? path.substr(0, slash + 1) : path.substr(0, slash);
}

// A letter with no drive behind it is unmapped, as on DOS.
std::string host_drive_default(char letter) {
  std::string root = std::string(1, letter) + ":/";
  return GetDriveTypeW(widen(root).c_str()) == DRIVE_NO_ROOT_DIR ? std::string() : root;
}

// Exactly as written: Windows would find "members.dta" as MEMBERS.DTA, and
// the name the file has is the one to take (dos_name.h).
bool host_exists(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last.find_first_of("*?") != std::string::npos)
    return GetFileAttributesW(widen(path.empty() ? "." : path).c_str()) != INVALID_FILE_ATTRIBUTES;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return narrow(found.cFileName) == last;
}

std::string host_find_folded(const std::string& dir, std::string_view name) {
  std::string pattern = dir.empty() ? "./*" : (dir.back() == '/' ? dir + "*" : dir + "/*");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(widen(pattern).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string best;
  do {
    std::string candidate = narrow(found.cFileName);
    if (equal_fold(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return best;
}

namespace {
DosNameText name_text = DosNameText::code_page;
}  // namespace

void dos_name_text(DosNameText text) { name_text = text; }

std::optional<std::string> dos_name_from_utf8(std::string_view utf8) {
  DecodedText decoded = decode_text(utf8, InputEncoding::utf8);
  if (!decoded.ok) return std::nullopt;
  EncodedText encoded = codepage_encode(codepage_from_environment().page, decoded.text, false);
  if (!encoded.ok) return std::nullopt;
  return encoded.bytes;
}

std::string host_component(std::string_view dos_component) {
  if (name_text == DosNameText::utf8) return std::string(dos_component);
  static const CodePage page = codepage_from_environment().page;
  return codepage_to_utf8(page, dos_component);
}

}  // namespace platform
