// The printer of the package's time, as a layout of the byte stream it was
// sent: which character lands where on which sheet of its form.
//
// The form is continuous paper of 66 lines of 80 columns, 10 characters an
// inch and 6 lines an inch (8 by 11 inches). Line feed moves the paper one
// line, carriage return the head back to column 1, form feed to the top of
// the next form, tab to the next of the stops every 8 columns; a character
// past column 80 goes to the start of the next line, as the printer's own
// line feed takes it there. Every other byte below 32, and 127, prints
// nothing (the printer takes them as controls), and so does the byte after
// an ESC (its parameter). Every other byte is the glyph of the code page.
//
// Nothing here draws: a back-end (PDF, or GDI on Windows) is a FormDrawing
// that puts each sheet on paper, placed as place_form says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace platform {

inline constexpr int form_columns = 80;
inline constexpr int form_lines = 66;
inline constexpr int form_tab_stop = 8;
inline constexpr double points_per_inch = 72;
inline constexpr double column_width_points = points_per_inch / 10;
inline constexpr double line_height_points = points_per_inch / 6;

// A character on a line of the sheet, and its column.
struct FormStrike {
  int column;
  char32_t character;
  bool operator==(const FormStrike&) const = default;
};

// One sheet of the form: for each line and column, the characters struck
// there, in the order they were (more than one where the head came back
// over it, as for an underline); empty where nothing was printed.
class FormSheet {
 public:
  FormSheet() : cells_(form_lines * form_columns) {}
  const std::u32string& at(int line, int column) const { return cells_[line * form_columns + column]; }
  // What a back-end draws of a line: its characters from left to right,
  // those of one column in the order struck. Empty for a blank line.
  void line_strikes(int line, std::vector<FormStrike>& strikes) const;
  bool blank() const { return struck_ == 0; }
  void strike(int line, int column, char32_t c);
  void clear();

 private:
  std::vector<std::u32string> cells_;
  int struck_ = 0;
};

// What one byte of the stream does to the printer, with the ESC that takes
// the byte after it as its parameter.
enum class PrinterAction { glyph, line_feed, carriage_return, form_feed, tab, none };

class PrinterControls {
 public:
  PrinterAction action(std::uint8_t byte);

 private:
  bool escape_ = false;
};

// Lays the stream out on sheets, handing each finished sheet to `sheet_done`.
class FormLayout {
 public:
  using SheetDone = std::function<void(const FormSheet&)>;
  FormLayout(CodePage page, SheetDone sheet_done);
  void put(std::uint8_t byte);
  // Ends the stream: the sheet in the printer comes out if anything is on
  // it, or if it is the only one (a stream that prints nothing is one blank
  // sheet). A form feed or a line feed past line 66 brings a sheet out by
  // itself, blank or not.
  void finish();
  int sheets() const { return sheets_; }

 private:
  void next_sheet();
  void next_line();

  CodePage page_;
  SheetDone sheet_done_;
  PrinterControls controls_;
  FormSheet sheet_;
  int line_ = 0;
  int column_ = 0;
  int sheets_ = 0;
};

// What every back-end that draws the form does the same way: the stream
// laid out until the first failure, each finished sheet drawn, the first
// reason kept.
class FormDrawing {
 public:
  virtual ~FormDrawing() = default;
  FormDrawing(const FormDrawing&) = delete;
  FormDrawing& operator=(const FormDrawing&) = delete;

  // Set when the form cannot be drawn or put out; bytes put after that are
  // dropped.
  const std::string& error() const { return error_; }
  void put(std::uint8_t byte);
  // Ends the stream: the last sheet drawn, then the back-end's own end.
  // False when error() is set. Only the first call does anything.
  bool finish();
  // Characters printed that the font has no glyph for.
  int missing_glyphs() const { return missing_; }

 protected:
  FormDrawing() = default;
  // The back-end is ready to draw: the stream is laid out from now on.
  void start(CodePage page);
  void fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
  }
  void count_missing(int glyphs) { missing_ += glyphs; }
  virtual void draw(const FormSheet& sheet) = 0;
  // After the last sheet, when nothing failed.
  virtual void end_drawing() {}

 private:
  std::unique_ptr<FormLayout> layout_;
  std::string error_;
  int missing_ = 0;
  bool finished_ = false;
};

// Where the form goes on a sheet of paper of the given size (points): scaled
// the same way both ways to fit inside margins of a quarter inch, and
// centred. The form's top left corner and its scale.
struct FormPlacement {
  double left = 0;
  double top = 0;
  double scale = 1;
  double column_width() const { return column_width_points * scale; }
  double line_height() const { return line_height_points * scale; }
  // Where a character of the column starts, from the paper's left edge.
  double column_left(int column) const { return left + column * column_width(); }
  // The baseline of a line, from the paper's top edge, for a font whose
  // ascent and descent (points) are given: its characters centred in the
  // line's height.
  double baseline(int line, double ascent, double descent) const {
    return top + line * line_height() + (line_height() + ascent - descent) / 2;
  }
};
FormPlacement place_form(double paper_width, double paper_height);

// The stream as plain text, for a screen or a text file: a line feed ends a
// line ("\n"), a carriage return is dropped, tab and form feed stay, the
// other controls go as on the printer, and characters become UTF-8.
class StreamText {
 public:
  explicit StreamText(CodePage page) : page_(page) {}
  void put(std::uint8_t byte, std::string& utf8);

 private:
  CodePage page_;
  PrinterControls controls_;
};

}  // namespace platform
