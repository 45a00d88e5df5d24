/*
 * A printer's byte stream is turned into sheets of struck characters, and each sheet is passed on
 * as soon as it is full or fed out. Bytes go from the drawing to the layout, which asks the
 * controls what each one does and strikes glyphs on its single, reused sheet. The sheet returns
 * through a callback to the back-end's draw. A back-end must call start before bytes are put,
 * since earlier ones are dropped. The plain text conversion shares only the reading of the
 * controls.
 */
#include "platform/print/print_form.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

constexpr std::uint8_t escape = 27;
constexpr std::uint8_t del = 127;
// 72 / 4 = 18 points on each side.
constexpr double margin_points = points_per_inch / 4;

}  // namespace

// Line and column count from 0 and are not checked here; the caller keeps them below 66 and 80.
void FormSheet::strike(int line, int column, char32_t c) {
  std::u32string& cell = cells_[line * form_columns + column];
  // The same character struck again looks the same.
  if (cell.find(c) != std::u32string::npos) return;
  cell += c;
  // Counts the characters kept, so blank() and clear() need not search all 5280 cells.
  ++struck_;
}

void FormSheet::line_strikes(int line, std::vector<FormStrike>& strikes) const {
  strikes.clear();
  for (int column = 0; column < form_columns; ++column)
    for (char32_t c : at(line, column)) strikes.push_back({column, c});
}

void FormSheet::clear() {
  if (struck_ == 0) return;
  for (std::u32string& cell : cells_) cell.clear();
  struck_ = 0;
}

PrinterAction PrinterControls::action(std::uint8_t byte) {
  // The byte after an ESC is swallowed whatever it is, even a line feed or another ESC.
  if (escape_) {
    escape_ = false;
    return PrinterAction::none;
  }
  switch (byte) {
    case '\n': return PrinterAction::line_feed;
    case '\r': return PrinterAction::carriage_return;
    case '\f': return PrinterAction::form_feed;
    case '\t': return PrinterAction::tab;
    case escape: escape_ = true; return PrinterAction::none;
    default: return byte < 32 || byte == del ? PrinterAction::none : PrinterAction::glyph;
  }
}

FormLayout::FormLayout(CodePage page, SheetDone sheet_done) : page_(page), sheet_done_(std::move(sheet_done)) {}

void FormLayout::next_sheet() {
  // The callback sees the sheet before it is cleared for reuse, so it must take what it needs
  // during the call.
  sheet_done_(sheet_);
  ++sheets_;
  sheet_.clear();
  line_ = 0;
}

void FormLayout::next_line() {
  if (++line_ == form_lines) next_sheet();
}

void FormLayout::put(std::uint8_t byte) {
  switch (controls_.action(byte)) {
    case PrinterAction::glyph:
      // The head may rest at column 80. Wrapping waits for the next glyph, so a full line followed
      // by a line end takes one line, not two.
      if (column_ == form_columns) {
        next_line();
        column_ = 0;
      }
      if (byte != ' ') sheet_.strike(line_, column_, codepage_to_unicode(page_, byte));
      ++column_;
      break;
    case PrinterAction::line_feed: next_line(); break;
    case PrinterAction::carriage_return: column_ = 0; break;
    case PrinterAction::form_feed:
      next_sheet();
      column_ = 0;
      break;
    // From column 3 the head goes to 8, from 8 to 16; past 80 it is held at 80, where the next
    // glyph wraps.
    case PrinterAction::tab: column_ = std::min(form_columns, (column_ / form_tab_stop + 1) * form_tab_stop); break;
    case PrinterAction::none: break;
  }
}

void FormLayout::finish() {
  if (!sheet_.blank() || sheets_ == 0) next_sheet();
}

void FormDrawing::start(CodePage page) {
  layout_ = std::make_unique<FormLayout>(page, [this](const FormSheet& sheet) {
    if (error_.empty()) draw(sheet);
  });
}

void FormDrawing::put(std::uint8_t byte) {
  if (error_.empty() && layout_ && !finished_) layout_->put(byte);
}

bool FormDrawing::finish() {
  if (finished_) return error_.empty();
  finished_ = true;
  if (!error_.empty() || !layout_) return false;
  layout_->finish();
  // Drawing the last sheet may itself have failed, so the error is looked at again.
  if (error_.empty()) end_drawing();
  return error_.empty();
}

FormPlacement place_form(double paper_width, double paper_height) {
  const double form_width = form_columns * column_width_points;
  const double form_height = form_lines * line_height_points;
  FormPlacement p;
  // The tighter direction decides. For Letter the width allows 576 / 576 = 1 and the height 756 /
  // 792, about 0.955, so the height wins.
  p.scale = std::min((paper_width - 2 * margin_points) / form_width, (paper_height - 2 * margin_points) / form_height);
  p.left = (paper_width - form_width * p.scale) / 2;
  p.top = (paper_height - form_height * p.scale) / 2;
  return p;
}

void StreamText::put(std::uint8_t byte, std::string& utf8) {
  switch (controls_.action(byte)) {
    case PrinterAction::glyph: append_utf8(utf8, codepage_to_unicode(page_, byte)); break;
    case PrinterAction::line_feed: utf8 += '\n'; break;
    case PrinterAction::form_feed: utf8 += '\f'; break;
    case PrinterAction::tab: utf8 += '\t'; break;
    case PrinterAction::carriage_return:
    case PrinterAction::none: break;
  }
}

}  // namespace platform
