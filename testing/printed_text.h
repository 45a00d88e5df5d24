// Reading back a printer's PDF in tests, through poppler's command-line
// tools: where each word stands on the page, the text as pdftotext lays it
// out, and the fonts inside. The grid the words are put back on serves any
// back-end's drawing (a Windows metafile's text too).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace print_testing {

// One page of the PDF seen as the printer's form: 66 lines of 80 columns,
// each line the UTF-8 text standing on it with trailing blanks left off.
struct FormPageText {
  double width = 0;  // the paper, in points
  double height = 0;
  std::vector<std::string> lines;
};

struct FormText {
  std::vector<FormPageText> pages;
  // Words that stand off the form's grid of columns and lines (as the
  // form's placement on the paper says they should stand), named with
  // where they are; empty when all stand on it.
  std::string off_grid;
};
using PdfText = FormText;

// Puts words found on pages back on the form's grid, as the form sits on
// each page's paper (8 by 11 inches, scaled to fit within margins of a
// quarter inch, and centred).
class FormGridReader {
 public:
  // The form's place on a paper of this size: the left edge of column 1,
  // the top of line 1, a column's width and a line's height (points).
  struct Grid {
    Grid(double width, double height);
    double left, top, column, line;
  };

  // A page of this size (points) begins.
  void start_page(double width, double height);
  // A word (UTF-8) whose first character's left edge is at `x` and whose
  // height is at `y`, points from the paper's top left corner. It stands
  // on the grid when x is within 0.05 of a column's left edge and y lies
  // between `low` and `high` of the way down a line; where y lies depends
  // on what the reader has: the middle of the word's box, or its baseline.
  void word(double x, double y, const std::string& word, double low, double high);
  FormText finish();

 private:
  void end_page();
  FormText text_;
  std::optional<Grid> grid_;
  std::vector<std::u32string> lines_;
};

// From `pdftotext -bbox`: every word put back on the grid of the form, as
// the form sits on that page's paper (scaled to fit within margins of a
// quarter inch, and centred).
PdfText pdf_form_text(const std::string& pdf_path);

// `pdftotext -layout` at the form's pitch, the margin's indent taken off:
// each page a list of lines, blank lines left out.
std::vector<std::vector<std::string>> pdf_layout_lines(const std::string& pdf_path);

// `pdffonts`' names of the fonts in the PDF, each once (a subset's tag
// taken off).
std::vector<std::string> pdf_font_names(const std::string& pdf_path);

// The lines of a text printed with "\n\r" ends, carriage returns left out,
// cut into pages of 66 lines (the last one filled up with blank lines).
std::vector<std::vector<std::string>> pages_of_lines(const std::string& text);

// A test page of a code page: a heading, then each of its 224 bytes from
// 32 on, 16 to a row, a space between them. The page's 66 lines as they
// should be read back, DEL (a control) printing nothing; `no_break_space`
// stands for the code page's no-break space (a reader may see a space).
struct CodePageTestPage {
  std::string stream;
  std::vector<std::string> lines;
};
CodePageTestPage code_page_test_page(platform::CodePage page, char32_t no_break_space = U'\u00A0');

// Copies the demo club the build made (its demo_club target) into `dir`;
// false when it is not there.
bool copy_demo_club(const std::string& dir);

// A page's lines with the blank ones left out.
std::vector<std::string> without_blank_lines(const std::vector<std::string>& lines);

}  // namespace print_testing
