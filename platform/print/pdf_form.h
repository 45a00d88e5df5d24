// The printer stream rendered into PDF, one page for each sheet of the form
// (print_form.h), in DejaVu Sans Mono and no other font: a character the
// font lacks is not looked for elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/codepage.h"
#include "platform/print/print_form.h"

namespace platform {

enum class Paper { a4, letter };

// Width and height in points.
double paper_width(Paper paper);
double paper_height(Paper paper);

// "a4" or "letter", in any case, with white space around; anything else
// (another size) is nothing.
std::optional<Paper> paper_named(std::string_view name);

// The paper the user has set: PAPERSIZE, then on Linux the first word of
// `papersize_file` (comments skipped) and the paper of the locale
// (LC_PAPER), on Windows the user's locale (another size than Letter or A4
// there is told in a note); a setting that names another size counts as no
// setting. A4 when nothing says.
Paper paper_from_environment(const std::string& papersize_file = "/etc/papersize");

inline constexpr const char* form_font = "DejaVu Sans Mono";

// The PDF is made as the stream comes (FormDrawing: put, finish, error,
// missing_glyphs); error() is set too when the font is not there or the
// PDF could not be written.
class PdfForm final : public FormDrawing {
 public:
  // Receives the PDF as it is made; returns false when the bytes could not
  // be written, which ends the writing.
  using Write = std::function<bool(const unsigned char* bytes, std::size_t size)>;

  PdfForm(CodePage page, Paper paper, Write write);
  ~PdfForm() override;

 private:
  void draw(const FormSheet& sheet) override;
  void end_drawing() override;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
