/*
 * Short streams are laid out and the resulting sheets compared with expected text, so the rules of
 * the printer can be read from the tables of cases. One helper runs the layout and turns each
 * sheet into its non-empty lines plus a separate list of overstruck cells. Placing the form on
 * paper and converting a stream to plain text are checked directly, without that helper. Lines and
 * columns in the expected values count from 0.
 */
#include "platform/print/print_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using platform::CodePage;
using platform::FormLayout;
using platform::FormSheet;

namespace {

// A sheet as text: each line that holds anything, with the first character
// struck in each column; overstrikes listed apart.
struct SheetText {
  std::map<int, std::string> lines;
  std::vector<std::string> overstrikes;  // "line,column:characters"
  bool operator==(const SheetText&) const = default;
};

// Lets GoogleTest print a sheet readably when a comparison fails.
std::ostream& operator<<(std::ostream& o, const SheetText& s) {
  for (const auto& [n, l] : s.lines) o << n << ":[" << l << "] ";
  for (const std::string& x : s.overstrikes) o << x << " ";
  return o;
}

std::vector<SheetText> lay_out(const std::string& stream, CodePage page = CodePage::cp437) {
  std::vector<SheetText> sheets;
  // The layout reuses its sheet after this callback, so the content is turned into text here and
  // not kept by reference.
  FormLayout layout(page, [&](const FormSheet& sheet) {
    SheetText t;
    for (int line = 0; line < platform::form_lines; ++line) {
      std::string text;
      for (int column = 0; column < platform::form_columns; ++column) {
        const std::u32string& cell = sheet.at(line, column);
        if (cell.empty()) {
          // Unstruck columns become spaces to keep later characters in their place; those at the
          // end of the line are cut off below.
          text += ' ';
          continue;
        }
        platform::append_utf8(text, cell[0]);
        // The line shows just the first character of such a cell, so the whole cell is recorded
        // here, in the order struck.
        if (cell.size() > 1) {
          std::string all;
          for (char32_t c : cell) platform::append_utf8(all, c);
          t.overstrikes.push_back(std::to_string(line) + "," + std::to_string(column) + ":" + all);
        }
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (!text.empty()) t.lines[line] = text;
    }
    // Printed spaces are not struck, so a sheet of nothing but spaces must count as blank too.
    EXPECT_EQ(sheet.blank(), t.lines.empty());
    sheets.push_back(t);
  });
  for (char c : stream) layout.put(static_cast<std::uint8_t>(c));
  layout.finish();
  // The layout's own count must agree with the number of sheets handed over.
  EXPECT_EQ(layout.sheets(), static_cast<int>(sheets.size()));
  return sheets;
}

SheetText lines(std::map<int, std::string> l) { return {std::move(l), {}}; }

std::string numbered_lines(int count) {
  std::string s;
  // The line feed comes before the carriage return, as in the roster streams below; either order
  // ends at column 0 of the next line.
  for (int i = 1; i <= count; ++i) s += "line " + std::to_string(i) + "\n\r";
  return s;
}

TEST(FormLayout, ControlsMoveTheHeadAndPrintNothing) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<SheetText> sheets;
  };
  const std::string eighty(80, 'x');
  // The strings with control bytes give their length where a zero byte would otherwise cut them
  // short. Some literals are split after a hex escape because a following letter such as E or e
  // would be read as another hex digit. In the tab case, 78 dashes and a tab put the head at
  // column 80, so the X wraps. In the ESC case, the bytes swallowed are E, a line feed and the
  // second ESC; the last ESC has nothing to take.
  const Case cases[] = {
      {"the roster's line ends", "\n\rListing\n\n\rAdams  Ann\n\r", {lines({{1, "Listing"}, {3, "Adams  Ann"}})}},
      {"line feed alone keeps the column", "AB\nCD", {lines({{0, "AB"}, {1, "  CD"}})}},
      {"carriage return then line feed", "AB\r\nCD", {lines({{0, "AB"}, {1, "CD"}})}},
      {"tab stops every 8 columns", "A\tB\tC\r\n12345678\tD", {lines({{0, "A       B       C"}, {1, "12345678        D"}})}},
      {"a tab past the last stop ends the line", std::string(78, '-') + "\tX", {lines({{0, std::string(78, '-')}, {1, "X"}})}},
      {"other controls and DEL print nothing",
       std::string("A\x01\x07\x08\x0B\x0E\x1A\x7F", 8) + "B" + std::string("\0C", 2),
       {lines({{0, "ABC"}})}},
      {"ESC takes the byte after it", "A\x1B" "EB\x1B\nC\x1B\x1B" "D\x1B", {lines({{0, "ABCD"}})}},
      {"a character past column 80 starts the next line", eighty + "yz", {lines({{0, eighty}, {1, "yz"}})}},
      {"exactly 80 columns stay on their line", eighty + "\n\rz", {lines({{0, eighty}, {1, "z"}})}},
      {"code page 437 bytes", "M\x81ller \xA5u\xA4" "ez \xE0\xC9\xCD\xBB", {lines({{0, "Müller Ñuñez α╔═╗"}})}},
  };
  for (const Case& c : cases) EXPECT_EQ(lay_out(c.stream), c.sheets) << c.name;
  // The same byte E0 gives α in code page 437 above and Ó here, so the page given to the layout
  // really decides.
  EXPECT_EQ(lay_out("\xE0 Briain \x9B", CodePage::cp850), std::vector<SheetText>{lines({{0, "Ó Briain ø"}})});
}

TEST(FormLayout, ACarriageReturnPrintsOverTheLine) {
  // The third pass strikes the letters again, after the underline, and must add nothing to the
  // cells.
  std::vector<SheetText> sheets = lay_out("Total\r_____\rTotal");
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].lines, (std::map<int, std::string>{{0, "Total"}}));
  // The same letter struck twice is one; the underline is a second.
  EXPECT_EQ(sheets[0].overstrikes,
            (std::vector<std::string>{"0,0:T_", "0,1:o_", "0,2:t_", "0,3:a_", "0,4:l_"}));
}

TEST(FormLayout, SixtySixLinesASheetAndFormFeedsStartNewOnes) {
  // 67 lines: the 67th is the first of the second sheet.
  std::vector<SheetText> sheets = lay_out(numbered_lines(67));
  // Stops the test when the second sheet isn't there, since it is indexed below.
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].lines.size(), 66u);
  EXPECT_EQ(sheets[0].lines.at(0), "line 1");
  EXPECT_EQ(sheets[0].lines.at(65), "line 66");
  EXPECT_EQ(sheets[1].lines, (std::map<int, std::string>{{0, "line 67"}}));
  // 66 lines fill one sheet, and the paper moved on leaves no blank one.
  EXPECT_EQ(lay_out(numbered_lines(66)).size(), 1u);

  struct Case {
    const char* name;
    std::string stream;
    std::vector<SheetText> sheets;
  };
  // A sheet is fed out by a form feed even when blank, but at the end of the stream a blank one
  // comes out only if no other has. So "A\f" gives one sheet, while "A\f\fB" gives three with a
  // blank in the middle. In "AB\f\nC" the C lands in column 0, which shows that the form feed
  // moved the head back.
  const Case cases[] = {
      {"nothing printed is one blank sheet", "", {lines({})}},
      {"only moves of the paper", "\n\n\r\t", {lines({})}},
      {"a form feed brings the sheet out", "AB\fC", {lines({{0, "AB"}}), lines({{0, "C"}})}},
      {"a form feed returns the head too", "AB\f\nC", {lines({{0, "AB"}}), lines({{1, "C"}})}},
      {"a final form feed leaves no blank sheet", "A\f", {lines({{0, "A"}})}},
      {"two form feeds feed a blank sheet", "A\f\fB", {lines({{0, "A"}}), lines({}), lines({{0, "B"}})}},
  };
  for (const Case& c : cases) EXPECT_EQ(lay_out(c.stream), c.sheets) << c.name;
}

TEST(FormLayout, TheFormFitsThePaperInsideQuarterInchMargins) {
  struct Case {
    const char* paper;
    double width, height;
    double scale, left, top;
  };
  // The form is 576 by 792 points and the margins take 36 from each direction. A4 gives 559.2756 /
  // 576, about 0.971, with 18 points left at the sides and about 36.4 at the top. Letter gives 756
  // / 792, about 0.955, with about 31.1 at the sides and 18 at the top.
  const Case cases[] = {
      // A4 is too narrow for 8 inches and a half: the width decides.
      {"A4", 595.2756, 841.8898, (595.2756 - 36) / 576, 18, (841.8898 - 792 * (595.2756 - 36) / 576) / 2},
      // Letter is as wide as the form and the margins, but not as high.
      {"Letter", 612, 792, 756.0 / 792, (612 - 576 * 756.0 / 792) / 2, 18},
  };
  for (const Case& c : cases) {
    platform::FormPlacement p = platform::place_form(c.width, c.height);
    EXPECT_NEAR(p.scale, c.scale, 1e-9) << c.paper;
    EXPECT_NEAR(p.left, c.left, 1e-9) << c.paper;
    EXPECT_NEAR(p.top, c.top, 1e-9) << c.paper;
    // Centred: the same room either side.
    EXPECT_NEAR(p.left + 80 * p.column_width(), c.width - p.left, 1e-9) << c.paper;
    EXPECT_NEAR(p.top + 66 * p.line_height(), c.height - p.top, 1e-9) << c.paper;
  }
}

TEST(StreamText, LinesEndInLineFeedsAndControlsGo) {
  struct Case {
    const char* name;
    std::string stream;
    CodePage page;
    std::string text;
  };
  // A carriage return adds nothing, so a lone one joins "AB" and "CD" instead of overprinting. In
  // the controls case the ESC takes the line feed with it, which is why no line end stands between
  // A and B.
  const Case cases[] = {
      {"the roster's line ends", "\n\rListing\n\n\rM\x81ller\n\r", CodePage::cp437, "\nListing\n\nMüller\n"},
      {"a lone carriage return", "AB\rCD", CodePage::cp437, "ABCD"},
      {"tab and form feed stay", "A\tB\fC", CodePage::cp437, "A\tB\fC"},
      {"controls, DEL and ESC with its byte go", std::string("A\x01\x7F\x1B\nB\x1B", 7), CodePage::cp437, "AB"},
      {"code page 850", "\xE0 Briain, Nu\xA4" "ez", CodePage::cp850, "Ó Briain, Nuñez"},
  };
  for (const Case& c : cases) {
    // A new converter for each case, because an ESC at the end of one stream would otherwise
    // swallow the first byte of the next.
    platform::StreamText text(c.page);
    std::string out;
    for (char b : c.stream) text.put(static_cast<std::uint8_t>(b), out);
    EXPECT_EQ(out, c.text) << c.name;
  }
}

}  // namespace
