// The form's font and the locale's paper on Linux: the font through
// fontconfig (pango finds it by name), the paper from LC_PAPER.
#include <langinfo.h>
#include <locale.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/print/pdf_form_host.h"
#include "platform/text/shown_text.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOLV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HOLV_ADDRESS_SANITIZER)
// Fontconfig keeps a block from its first font lookup that it never frees
// (and that no object of ours holds): not a leak of this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif


namespace platform {

std::shared_ptr<cairo_font_face_t> host_form_font(std::string& error) {
  PangoFontMap* font_map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(font_map);
  PangoFontDescription* wanted = pango_font_description_from_string(form_font);
  pango_font_description_set_absolute_size(wanted, 12 * PANGO_SCALE);
  PangoFont* font = pango_font_map_load_font(font_map, context, wanted);
  pango_font_description_free(wanted);
  // The face belongs to pango's font, which is kept with it.
  auto release = [font, context, font_map](cairo_font_face_t*) {
    if (font) g_object_unref(font);
    g_object_unref(context);
    g_object_unref(font_map);
  };
  // Fontconfig hands out another font when the one named is not there;
  // that would not be the printer's.
  bool right = false;
  if (font) {
    PangoFontDescription* got = pango_font_describe(font);
    const char* family = pango_font_description_get_family(got);
    right = family && std::strcmp(family, form_font) == 0;
    pango_font_description_free(got);
  }
  if (!right) {
    release(nullptr);
    error = std::string("the font ") + form_font + " is not installed (Debian: fonts-dejavu-core)";
    return nullptr;
  }
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  return std::shared_ptr<cairo_font_face_t>(cairo_scaled_font_get_font_face(scaled), release);
}

namespace {

std::optional<Paper> paper_of_file(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t end = line.find_first_of(" \t\r", start);
    return paper_named(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return std::nullopt;
}

std::optional<Paper> paper_of_locale() {
#if defined(__GLIBC__)
  locale_t locale = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  // The paper's width in millimetres, stored in the place of the string.
  union {
    char* string;
    unsigned int millimetres;
  } width;
  width.string = nl_langinfo_l(_NL_PAPER_WIDTH, locale);
  freelocale(locale);
  if (width.millimetres == 216) return Paper::letter;
  if (width.millimetres == 210) return Paper::a4;
#endif
  return std::nullopt;
}

}  // namespace

void host_note(const std::string& text) {
  std::fprintf(stderr, "%s: note: %s\n", shown_text(program_invocation_short_name).c_str(), text.c_str());
}

std::optional<Paper> host_paper_setting(const std::string& papersize_file) {
  if (auto paper = paper_of_file(papersize_file)) return paper;
  return paper_of_locale();
}

}  // namespace platform
