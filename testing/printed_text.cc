/*
 * Turns printed output back into lines that a test can compare, and builds the lines to expect.
 * For a PDF, the word boxes from pdftotext go through FormGridReader, which cuts the paper into 66
 * lines of 80 cells and sets each word where it starts; a word that misses the grid is reported
 * instead of placed. The reader wants start_page, then that page's words, then finish. The layout
 * reading makes this pass first, because it takes its pitch from the paper size found there.
 */
#include "testing/printed_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/text/codepage.h"
#include "testing/files.h"
#include "testing/process.h"

namespace print_testing {
namespace {

constexpr int columns = 80;
constexpr int lines = 66;

std::string unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  // "&amp;" comes last in the table, so that "&amp;lt;" ends as the text "&lt;" and not as "<".
  for (auto [from, to] : entities)
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}

std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 2, 3 or 4 bytes. E2 82 AC gives
    // 2, then 0x82, then 0x20AC. The input is taken to be well-formed.
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string encode_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) platform::append_utf8(out, c);
  return out;
}

std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string tool_output(const std::vector<std::string>& argv) {
  testing_support::ChildResult r = testing_support::run_program(argv);
  // A failed tool looks like one that printed nothing, so callers return empty results instead of
  // throwing.
  if (r.exit_code != 0) return "";
  return r.out;
}

}  // namespace

// The form, 8 by 11 inches, fitted inside quarter-inch margins and centred.
FormGridReader::Grid::Grid(double width, double height) {
  // The form is 576 by 792 points at full size, and 36 is both margins together. On 612 by 792
  // paper the height decides: 756 / 792 gives a scale of about 0.955, a column of 6.87 points and
  // a top of 18.
  double scale = std::min((width - 36) / (columns * 7.2), (height - 36) / (lines * 12.0));
  column = 7.2 * scale;
  line = 12.0 * scale;
  left = (width - columns * column) / 2;
  top = (height - lines * line) / 2;
}

void FormGridReader::start_page(double width, double height) {
  // Stores the page before, if one is open, so callers never end a page themselves.
  end_page();
  text_.pages.push_back({width, height, {}});
  grid_.emplace(width, height);
  lines_.assign(lines, std::u32string(columns, U' '));
}

void FormGridReader::word(double x_points, double y_points, const std::string& shown, double low, double high) {
  if (!grid_) return;
  double x = (x_points - grid_->left) / grid_->column;
  double y = (y_points - grid_->top) / grid_->line;
  // A left edge should lie on a column boundary, so x is rounded; y should fall inside a line, so
  // it is floored. An x of 12.03 is column 12, while 12.10 is too far off and gets reported.
  int column = static_cast<int>(std::lround(x));
  int line = static_cast<int>(std::floor(y));
  // Decoded to code points so that a character takes one cell however many bytes it has; the width
  // check and the replacement below count cells.
  std::u32string word = decode_utf8(shown);
  double fraction = y - line;
  if (std::abs(x - column) > 0.05 || fraction < low || fraction > high || column < 0 || line < 0 || line >= lines ||
      column + static_cast<int>(word.size()) > columns) {
    text_.off_grid += "page " + std::to_string(text_.pages.size()) + " column " + std::to_string(x + 1) + " line " +
                      std::to_string(y + 1) + ": " + shown + "\n";
    return;
  }
  lines_[line].replace(column, word.size(), word);
}

void FormGridReader::end_page() {
  // With no page open there is nothing to store, which lets both start_page and finish call this
  // freely.
  if (!grid_) return;
  for (const std::u32string& l : lines_) text_.pages.back().lines.push_back(rstrip(encode_utf8(l)));
  grid_.reset();
}

FormText FormGridReader::finish() {
  end_page();
  return std::move(text_);
}

PdfText pdf_form_text(const std::string& pdf_path) {
  std::string xml = tool_output({"/usr/bin/pdftotext", "-bbox", pdf_path, "-"});
  std::regex page_re(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  std::regex word_re(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(.*)</word>)re");
  FormGridReader reader;
  std::istringstream in(xml);
  std::string row;
  std::smatch m;
  while (std::getline(in, row)) {
    // Matching goes row by row, so it relies on each page or word tag standing whole on one row of
    // the tool's output.
    if (std::regex_search(row, m, page_re))
      reader.start_page(std::stod(m[1]), std::stod(m[2]));
    else if (std::regex_search(row, m, word_re))
      // The middle of the word's box in the middle half of its line.
      reader.word(std::stod(m[1]), (std::stod(m[2]) + std::stod(m[4])) / 2, unescape(m[5]), 0.25, 0.75);
  }
  return reader.finish();
}

std::vector<std::vector<std::string>> pdf_layout_lines(const std::string& pdf_path) {
  // The pitch of the first page serves for all: they are all the same paper.
  PdfText bbox = pdf_form_text(pdf_path);
  if (bbox.pages.empty()) return {};
  FormGridReader::Grid g(bbox.pages[0].width, bbox.pages[0].height);
  std::ostringstream pitch;
  pitch << g.column;
  std::string out = tool_output({"/usr/bin/pdftotext", "-layout", "-fixed", pitch.str(), pdf_path, "-"});
  std::vector<std::vector<std::string>> pages(1);
  std::istringstream in(out);
  std::string row;
  while (std::getline(in, row)) {
    // A form feed ends a page but arrives at the front of the next row, so each one opens a new
    // page before the rest of the row is stored.
    while (!row.empty() && row.front() == '\f') {
      pages.emplace_back();
      row.erase(0, 1);
    }
    if (!rstrip(row).empty()) pages.back().push_back(rstrip(row));
  }
  // The form feed after the last page has opened one page too many: "a\n\fb\n\f" gives a, b and an
  // empty page.
  if (pages.back().empty()) pages.pop_back();
  // The left margin shows as the indent that all lines share.
  std::size_t indent = std::string::npos;
  // Stored lines are never blank, so each has a first non-space character. The minimum runs over
  // all pages, which keeps their indents comparable.
  for (const auto& page : pages)
    for (const std::string& l : page) indent = std::min(indent, l.find_first_not_of(' '));
  for (auto& page : pages)
    for (std::string& l : page) l.erase(0, indent);
  return pages;
}

std::vector<std::string> pdf_font_names(const std::string& pdf_path) {
  std::string out = tool_output({"/usr/bin/pdffonts", pdf_path});
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string row;
  for (int n = 0; std::getline(in, row); ++n) {
    if (n < 2) continue;  // the heading and its rule
    std::string name = row.substr(0, row.find(' '));
    // A subset tag is six characters and a plus sign: "ABCDEF+Courier" becomes "Courier".
    if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::vector<std::vector<std::string>> pages_of_lines(const std::string& text) {
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  auto end_line = [&] {
    // A new page waits for a line to put on it, so a text of exactly 66 lines stays one page.
    if (pages.back().size() == lines) pages.emplace_back();
    pages.back().push_back(rstrip(line));
    line.clear();
  };
  for (char c : text) {
    if (c == '\n')
      end_line();
    else if (c != '\r')
      line += c;
  }
  // A last line without a newline still counts.
  if (!line.empty()) end_line();
  for (auto& page : pages) page.resize(lines);
  return pages;
}

CodePageTestPage code_page_test_page(platform::CodePage page, char32_t no_break_space) {
  const std::string heading = "Code page " + std::to_string(static_cast<int>(page));
  // The stream's opening newline, heading and two newlines read back as the three lines listed
  // beside it.
  CodePageTestPage test{"\n\r" + heading + "\n\n\r", {"", heading, ""}};
  for (int row = 2; row < 16; ++row) {
    std::string want;
    for (int column = 0; column < 16; ++column) {
      auto byte = static_cast<std::uint8_t>(row * 16 + column);
      test.stream += static_cast<char>(byte);
      test.stream += ' ';
      char32_t c = platform::codepage_to_unicode(page, byte);
      // The stream still carries byte 0x7F, but a blank is expected for it. As the last byte of
      // its row (7 * 16 + 15), it is then stripped with the trailing spaces.
      platform::append_utf8(want, byte == 0x7F ? U' ' : c == U'\u00A0' ? no_break_space : c);
      want += ' ';
    }
    test.stream += "\n\r";
    test.lines.push_back(rstrip(want));
  }
  // Three heading lines and 14 rows make 17; blank lines fill the page, as in pages_of_lines.
  test.lines.resize(lines);
  return test;
}

// The build's own demo, or the one HOLV_DEMO_DIR names (the Windows build
// takes a Linux build's).
bool copy_demo_club(const std::string& dir) {
  const char* bin_dir = std::getenv("HOLV_BIN_DIR");
  const char* demo_dir = std::getenv("HOLV_DEMO_DIR");
  // An empty HOLV_DEMO_DIR counts as unset.
  std::string demo = demo_dir && *demo_dir ? std::string(demo_dir) + "/club/"
                                           : std::string(bin_dir ? bin_dir : "build/bin") + "/../demo/club/";
  for (const char* name : {"members.dta", "name.inx", "number.inx"}) {
    std::string bytes = testing_support::read_file(demo + name);
    // An empty result counts as a missing file. Files copied before it stay in `dir`.
    if (bytes.empty()) return false;
    testing_support::write_file(dir + "/" + name, bytes);
  }
  return true;
}

std::vector<std::string> without_blank_lines(const std::vector<std::string>& page) {
  std::vector<std::string> out;
  for (const std::string& l : page)
    if (!l.empty()) out.push_back(l);
  return out;
}

}  // namespace print_testing
