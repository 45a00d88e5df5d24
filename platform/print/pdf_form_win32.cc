// The form's font and the locale's paper on Windows: the font from the
// DejaVu Sans Mono file shipped beside the program, through FreeType (no
// font service to ask), the paper from the user's locale.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <cwchar>

#include "platform/print/pdf_form_host.h"
#include "platform/text/message_output.h"
#include "platform/text/shown_text.h"
#include "platform/win/win32_text.h"

namespace platform {

namespace {

constexpr const wchar_t* font_file = L"DejaVuSansMono.ttf";

std::wstring program_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

// The FreeType library and face live as long as cairo's face does.
struct FaceOwner {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FaceOwner() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};
const cairo_user_data_key_t owner_key{};

}  // namespace

void host_note(const std::string& text) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
  write_text(stderr, shown_text(narrow(name)) + ": note: " + text + "\n");
}

std::shared_ptr<cairo_font_face_t> host_form_font(std::string& error) {
  std::wstring path = program_directory() + font_file;
  std::string shown = shown_text(narrow(path));
  // FreeType opens files by their narrow name, which cannot spell every
  // folder: the file is read here and handed over as bytes.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = windows_error(("the font file " + shown + " cannot be opened").c_str()) + " (it comes with the program)";
    return nullptr;
  }
  LARGE_INTEGER size{};
  auto bytes = std::make_shared<std::string>();
  bool read = GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20);
  if (read) {
    bytes->resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    read = ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) && got == bytes->size();
  }
  CloseHandle(h);
  auto owner = std::make_unique<FaceOwner>();
  if (!read || FT_Init_FreeType(&owner->library) != 0 ||
      FT_New_Memory_Face(owner->library, reinterpret_cast<const FT_Byte*>(bytes->data()),
                         static_cast<FT_Long>(bytes->size()), 0, &owner->face) != 0 ||
      !owner->face->family_name || std::strcmp(owner->face->family_name, form_font) != 0) {
    error = "the font file " + shown + " is not " + form_font + " (it comes with the program)";
    return nullptr;
  }
  // A static cairo on Windows sets up its locks when it makes its first
  // pattern or face, but its FreeType faces take a lock before that: a
  // pattern made first has them ready.
  cairo_pattern_destroy(cairo_pattern_create_rgba(0, 0, 0, 1));
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(owner->face, 0);
  // The bytes go with the FreeType face, which goes with cairo's.
  struct Held {
    std::shared_ptr<std::string> bytes;
    std::unique_ptr<FaceOwner> owner;
  };
  auto* held = new Held{bytes, std::move(owner)};
  if (cairo_font_face_set_user_data(face, &owner_key, held, [](void* p) { delete static_cast<Held*>(p); }) !=
      CAIRO_STATUS_SUCCESS) {
    delete held;
    cairo_font_face_destroy(face);
    error = std::string("cannot use the font ") + form_font + ": out of memory";
    return nullptr;
  }
  return std::shared_ptr<cairo_font_face_t>(face, cairo_font_face_destroy);
}

std::optional<Paper> host_paper_setting(const std::string&) {
  DWORD size = 0;
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IPAPERSIZE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&size), sizeof size / sizeof(wchar_t)) == 0)
    return std::nullopt;
  if (size == 1) return Paper::letter;
  if (size == 9) return Paper::a4;
  host_note("the locale's paper (Windows paper size " + std::to_string(size) +
            ") is neither A4 nor Letter; the PDF is on A4 (PAPERSIZE=letter or PAPERSIZE=a4 chooses)");
  return std::nullopt;
}

}  // namespace platform
