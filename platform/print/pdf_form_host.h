// Inside the platform layer: what the PDF of the form needs of the host
// (pdf_form_posix.cc, pdf_form_win32.cc).
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/print/pdf_form.h"

namespace platform {

// DejaVu Sans Mono as a cairo font face, held as long as the pointer is;
// null, with the reason in `error`, when it is not there.
std::shared_ptr<cairo_font_face_t> host_form_font(std::string& error);

// The paper the host's settings name, when they say A4 or Letter: on
// Linux `papersize_file` then the locale, on Windows the user's locale.
std::optional<Paper> host_paper_setting(const std::string& papersize_file);

// A note to the user on standard error: "PROGRAM: note: TEXT".
void host_note(const std::string& text);

}  // namespace platform
