/*
 * Draws the sheets of the printer stream into a PDF with cairo, which passes the bytes to the
 * caller's write function as it makes them. The constructor places the form on the paper, loads
 * the font and opens the surface before it starts the stream; each sheet drawn is then one page,
 * and end_drawing completes the document. Font, cairo and write failures all end up in the owner's
 * error, which also stops further output. The functions at the top choose the paper from the
 * environment or the host's setting.
 */
#include "platform/print/pdf_form.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/print/pdf_form_host.h"
#include "platform/print/print_form.h"
#include "platform/text/shown_text.h"

namespace platform {

double paper_width(Paper paper) { return paper == Paper::letter ? 8.5 * points_per_inch : 210 / 25.4 * points_per_inch; }
double paper_height(Paper paper) { return paper == Paper::letter ? 11 * points_per_inch : 297 / 25.4 * points_per_inch; }

// Surrounding blanks and case do not matter, so " Letter " is Letter; another name gives nullopt.
// The casts are needed because isspace and tolower are undefined for negative char values.
std::optional<Paper> paper_named(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "a4") return Paper::a4;
  if (lower == "letter") return Paper::letter;
  return std::nullopt;
}

// A PAPERSIZE that names a known paper wins, then the host's setting, then A4. An empty PAPERSIZE
// counts as unset and brings no note.
Paper paper_from_environment(const std::string& papersize_file) {
  const char* set = std::getenv("PAPERSIZE");
  if (set && *set)
    if (auto paper = paper_named(set)) return *paper;
  Paper paper = host_paper_setting(papersize_file).value_or(Paper::a4);
  // A paper we have no form for is said once, with the one used instead.
  static bool noted = false;
  if (set && *set && !noted) {
    noted = true;
    host_note("PAPERSIZE=" + shown_text(set) + " is not a paper the PDF is made on (a4, letter); " +
              (paper == Paper::letter ? "letter" : "A4") + " is used");
  }
  return paper;
}

struct PdfForm::Impl {
  explicit Impl(PdfForm& o) : owner(o) {}
  PdfForm& owner;
  Write write;
  Paper paper;
  FormPlacement place;
  std::shared_ptr<cairo_font_face_t> font;
  // Both stay null when the font cannot be loaded, which is why the destructor tests them.
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double ascent = 0;  // the font's, in points
  double descent = 0;
  // Glyph indexes already looked up, 0 included; they hold for the whole document because the font
  // never changes.
  std::unordered_map<char32_t, unsigned long> glyphs;

  // The cairo stream callback.
  static cairo_status_t write_pdf(void* closure, const unsigned char* data, unsigned int length) {
    Impl* self = static_cast<Impl*>(closure);
    // Once an error is set the writer is not called again, even if cairo still has data to flush.
    if (!self->owner.error().empty()) return CAIRO_STATUS_WRITE_ERROR;
    return self->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

  bool load_font() {
    std::string error;
    font = host_form_font(error);
    if (!font) owner.fail(error);
    return font != nullptr;
  }

  void start_surface() {
    // On failure cairo returns an object in an error state, not null; the context made from it
    // carries that error, and check_surface finds it after the first page.
    surface = cairo_pdf_surface_create_for_stream(write_pdf, this, paper_width(paper), paper_height(paper));
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Printer listing");
    cr = cairo_create(surface);
    cairo_set_font_face(cr, font.get());
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinted metrics are rounded to whole units, which would spoil the advance measured at size 1
    // below.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    // The size at which a character is one column wide.
    cairo_set_font_size(cr, 1);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    // Advances grow in step with the size: if M is 0.6 wide at size 1, a column of 7.2 points
    // needs size 12. One letter can stand for the others only in a fixed pitch font.
    cairo_set_font_size(cr, place.column_width() / m.x_advance);
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    ascent = f.ascent;
    descent = f.descent;
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

  // Returns 0, the font's missing glyph, when the lookup fails or does not give exactly one glyph.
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
        // Counted at every strike, not once for each character; the missing glyph is still drawn
        // in its column.
        if (index == 0) owner.count_missing(1);
        std::size_t before = utf8.size();
        append_utf8(utf8, strike.character);
        // Strikes on the same column get the same x, so they print over each other.
        line_glyphs.push_back({index, place.column_left(strike.column), y});
        // One glyph to a cluster, with the character's UTF-8 length: 1 byte for A, 2 for é. The
        // clusters must add up to the whole text and all glyphs, or cairo puts the context in
        // error.
        clusters.push_back({static_cast<int>(utf8.size() - before), 1});
      }
      cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), line_glyphs.data(),
                             static_cast<int>(line_glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                             static_cast<cairo_text_cluster_flags_t>(0));
    }
    // Reached for a sheet without strikes too, so a blank sheet still gives a page.
    cairo_show_page(cr);
    check_surface();
  }

  // A cairo context keeps its first error and ignores later drawing, so one look after each page
  // catches a failure in any call before it.
  void check_surface() {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
      owner.fail(std::string("cannot make the PDF: ") + cairo_status_to_string(cairo_status(cr)));
  }

  ~Impl() {
    // Destroying a surface that was not finished finishes it and may call write_pdf; this body
    // runs before the members go, so write still exists.
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

PdfForm::PdfForm(CodePage page, Paper paper, Write write) : impl_(std::make_unique<Impl>(*this)) {
  impl_->write = std::move(write);
  impl_->paper = paper;
  // Must come before start_surface, which takes the font size from the column width.
  impl_->place = place_form(paper_width(paper), paper_height(paper));
  if (!impl_->load_font()) return;
  impl_->start_surface();
  start(page);
}

PdfForm::~PdfForm() = default;

void PdfForm::draw(const FormSheet& sheet) { impl_->draw(sheet); }

void PdfForm::end_drawing() {
  // Finishing writes the rest of the document through write_pdf, so an error can first appear
  // here, after the last page's check; it is read from the surface.
  cairo_surface_finish(impl_->surface);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS)
    fail(std::string("cannot make the PDF: ") + cairo_status_to_string(cairo_surface_status(impl_->surface)));
}

}  // namespace platform
