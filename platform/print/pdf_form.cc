#include "platform/print/pdf_form.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <langinfo.h>
#include <locale.h>
#include <pango/pangocairo.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/print/print_form.h"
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

double paper_width(Paper paper) { return paper == Paper::letter ? 8.5 * points_per_inch : 210 / 25.4 * points_per_inch; }
double paper_height(Paper paper) { return paper == Paper::letter ? 11 * points_per_inch : 297 / 25.4 * points_per_inch; }

std::optional<Paper> paper_named(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "a4") return Paper::a4;
  if (lower == "letter") return Paper::letter;
  return std::nullopt;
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

Paper paper_from_environment(const std::string& papersize_file) {
  const char* set = std::getenv("PAPERSIZE");
  if (set && *set)
    if (auto paper = paper_named(set)) return *paper;
  Paper paper = Paper::a4;
  if (auto from_file = paper_of_file(papersize_file))
    paper = *from_file;
  else if (auto from_locale = paper_of_locale())
    paper = *from_locale;
  // A paper we have no form for is said once, with the one used instead.
  static bool noted = false;
  if (set && *set && !noted) {
    noted = true;
    std::fprintf(stderr, "%s: note: PAPERSIZE=%s is not a paper the PDF is made on (a4, letter); %s is used\n",
                 shown_text(program_invocation_short_name).c_str(), shown_text(set).c_str(),
                 paper == Paper::letter ? "letter" : "A4");
  }
  return paper;
}

struct PdfForm::Impl {
  explicit Impl(PdfForm& o) : owner(o) {}
  PdfForm& owner;
  Write write;
  Paper paper;
  FormPlacement place;
  PangoFontMap* font_map = nullptr;
  PangoContext* context = nullptr;
  PangoFont* font = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double ascent = 0;  // the font's, in points
  double descent = 0;
  std::unordered_map<char32_t, unsigned long> glyphs;

  // The cairo stream callback.
  static cairo_status_t write_pdf(void* closure, const unsigned char* data, unsigned int length) {
    Impl* self = static_cast<Impl*>(closure);
    if (!self->owner.error().empty()) return CAIRO_STATUS_WRITE_ERROR;
    return self->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

  bool load_font() {
    font_map = pango_cairo_font_map_new();
    context = pango_font_map_create_context(font_map);
    PangoFontDescription* wanted = pango_font_description_from_string(form_font);
    pango_font_description_set_absolute_size(wanted, 12 * PANGO_SCALE);
    font = pango_font_map_load_font(font_map, context, wanted);
    pango_font_description_free(wanted);
    // Fontconfig hands out another font when the one named is not there;
    // that would not be the printer's.
    bool right = false;
    if (font) {
      PangoFontDescription* got = pango_font_describe(font);
      const char* family = pango_font_description_get_family(got);
      right = family && std::strcmp(family, form_font) == 0;
      pango_font_description_free(got);
    }
    if (!right) owner.fail(std::string("the font ") + form_font + " is not installed (Debian: fonts-dejavu-core)");
    return right;
  }

  void start_surface() {
    surface = cairo_pdf_surface_create_for_stream(write_pdf, this, paper_width(paper), paper_height(paper));
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Printer listing");
    cr = cairo_create(surface);
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    cairo_set_font_face(cr, cairo_scaled_font_get_font_face(scaled));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    // The size at which a character is one column wide.
    cairo_set_font_size(cr, 1);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    cairo_set_font_size(cr, place.column_width() / m.x_advance);
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    ascent = f.ascent;
    descent = f.descent;
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

  unsigned long glyph_of(char32_t c) {
    auto found = glyphs.find(c);
    if (found != glyphs.end()) return found->second;
    std::string utf8;
    append_utf8(utf8, c);
    cairo_glyph_t* got = nullptr;
    int count = 0;
    unsigned long index = 0;
    if (cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         &got, &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1)
      index = got[0].index;
    cairo_glyph_free(got);
    glyphs.emplace(c, index);
    return index;
  }

  // One page: each line's characters at their columns, each glyph carrying
  // its character so that the text can be taken out of the PDF again.
  void draw(const FormSheet& sheet) {
    std::vector<FormStrike> strikes;
    std::vector<cairo_glyph_t> line_glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string utf8;
    for (int line = 0; line < form_lines && owner.error().empty(); ++line) {
      sheet.line_strikes(line, strikes);
      if (strikes.empty()) continue;
      line_glyphs.clear();
      clusters.clear();
      utf8.clear();
      double y = place.baseline(line, ascent, descent);
      for (FormStrike strike : strikes) {
        unsigned long index = glyph_of(strike.character);
        if (index == 0) owner.count_missing(1);
        std::size_t before = utf8.size();
        append_utf8(utf8, strike.character);
        line_glyphs.push_back({index, place.column_left(strike.column), y});
        clusters.push_back({static_cast<int>(utf8.size() - before), 1});
      }
      cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), line_glyphs.data(),
                             static_cast<int>(line_glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                             static_cast<cairo_text_cluster_flags_t>(0));
    }
    cairo_show_page(cr);
    check_surface();
  }

  void check_surface() {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
      owner.fail(std::string("cannot make the PDF: ") + cairo_status_to_string(cairo_status(cr)));
  }

  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    if (font) g_object_unref(font);
    if (context) g_object_unref(context);
    if (font_map) g_object_unref(font_map);
  }
};

PdfForm::PdfForm(CodePage page, Paper paper, Write write) : impl_(std::make_unique<Impl>(*this)) {
  impl_->write = std::move(write);
  impl_->paper = paper;
  impl_->place = place_form(paper_width(paper), paper_height(paper));
  if (!impl_->load_font()) return;
  impl_->start_surface();
  start(page);
}

PdfForm::~PdfForm() = default;

void PdfForm::draw(const FormSheet& sheet) { impl_->draw(sheet); }

void PdfForm::end_drawing() {
  cairo_surface_finish(impl_->surface);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS)
    fail(std::string("cannot make the PDF: ") + cairo_status_to_string(cairo_surface_status(impl_->surface)));
}

}  // namespace platform
