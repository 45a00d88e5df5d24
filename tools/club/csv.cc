/*
 * Turns the text of a member list into rows of fields, noting the line each row and the column
 * each field starts at. Parsing drops a byte-order mark, settles the separator and then walks the
 * text with a cursor that counts lines and characters as it takes them; only a quote that is never
 * closed sends the cursor back. A faulty row is recorded and skipped to its line end, so reading
 * goes on with the next one, while too many rows end the reading at once.
 */
#include "tools/club/csv.h"

namespace club {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// In UTF-8 the bytes of the form 10xxxxxx follow the first byte of a character, so a two-byte
// letter moves the column by one and not by two.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view without_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Reads a text as rows, keeping count of lines and columns.
class Reader {
 public:
  Reader(std::string_view text, char separator) : text_(text), separator_(separator) {}

  bool at_end() const { return i_ >= text_.size(); }
  bool at_line_end() const { return !at_end() && (text_[i_] == '\n' || text_[i_] == '\r'); }
  bool at_separator() const { return !at_end() && text_[i_] == separator_; }
  char peek() const { return text_[i_]; }
  int line() const { return line_; }
  int column() const { return column_; }

  // The cursor moves only through here, which keeps line and column right. The CR of a CR LF pair
  // counts nothing and leaves the count to its LF, so the pair is one line. There must be a
  // character left: callers test at_end first.
  char take() {
    char c = text_[i_++];
    if (c == '\n' || (c == '\r' && (at_end() || text_[i_] != '\n'))) {
      ++line_;
      column_ = 1;
    } else if (c != '\r' && !is_continuation(c)) {
      ++column_;
    }
    return c;
  }

  // Blanks that are not the separator.
  void skip_blanks() {
    while (!at_end() && is_blank(text_[i_]) && text_[i_] != separator_) take();
  }

 private:
  std::string_view text_;
  char separator_;
  std::size_t i_ = 0;
  int line_ = 1;
  int column_ = 1;
};

std::string trimmed(const std::string& s, char separator) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b]) && s[b] != separator) ++b;
  while (e > b && is_blank(s[e - 1]) && s[e - 1] != separator) --e;
  return s.substr(b, e - b);
}

}  // namespace

char csv_separator(std::string_view text) {
  text = without_bom(text);
  // The header is the first line that holds anything.
  std::size_t start = text.find_first_not_of(" \t\r\n");
  text.remove_prefix(start == std::string_view::npos ? text.size() : start);
  int counts[3] = {};
  const char candidates[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : text) {
    // A doubled quote flips this twice and leaves it as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    for (int k = 0; k < 3; ++k) counts[k] += c == candidates[k];
  }
  // Only a larger count displaces the best so far, so a tie goes to the earlier candidate: two
  // commas and two semicolons give a comma.
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (counts[k] > counts[best]) best = k;
  return candidates[best];
}

std::string separator_name(char separator) {
  switch (separator) {
    case ',': return "comma";
    case ';': return "semicolon";
    case '\t': return "tab";
    default: return std::string("\"") + separator + "\"";
  }
}

CsvResult csv_parse(std::string_view text, char separator) {
  text = without_bom(text);
  CsvResult result;
  result.separator = separator ? separator : csv_separator(text);
  Reader in(text, result.separator);
  // A bad row is told and skipped to the end of its line, so that every
  // bad row of the list is told at once (up to csv_bad_row_limit).
  auto bad_row = [&](int line, const char* why) {
    if (result.error.empty()) {
      result.error = why;
      result.error_line = line;
    }
    if (result.bad_rows.size() < csv_bad_row_limit) result.bad_rows.push_back({line, why});
    ++result.bad_row_count;
    while (!in.at_end() && !in.at_line_end()) in.take();
  };
  while (!in.at_end()) {
    CsvRow row;
    row.line = in.line();
    bool row_has_text = false;
    bool bad = false;
    for (;;) {  // one field
      int start_column = in.column();
      std::string raw;
      while (!in.at_end() && !in.at_separator() && !in.at_line_end() && in.peek() != '"') raw += in.take();
      std::string field;
      if (!in.at_end() && in.peek() == '"' && trimmed(raw, result.separator).empty()) {
        start_column = in.column();
        int quote_line = in.line();
        // The copy keeps position, line and column at the opening quote, since only the end of the
        // text shows that the quote is never closed.
        Reader at_quote = in;
        in.take();
        bool closed = true;
        for (;;) {
          if (in.at_end()) {
            closed = false;
            break;
          }
          char c = in.take();
          if (c == '"') {
            if (!in.at_end() && in.peek() == '"') {
              field += in.take();
              continue;
            }
            break;
          }
          field += c;
        }
        if (!closed) {
          // The rest of the text is no field: the quote's own line is the
          // bad row, and reading goes on after it.
          in = at_quote;
          bad_row(quote_line, "a quoted field that is never closed");
          bad = true;
          break;
        }
        in.skip_blanks();
        if (!in.at_end() && !in.at_separator() && !in.at_line_end()) {
          // This is the line on which the quoted field ended, which lies below row.line when the
          // field holds line breaks.
          bad_row(in.line(), "text after a closing quote");
          bad = true;
          break;
        }
      } else {
        // A quote inside an unquoted field is an ordinary character.
        while (!in.at_end() && !in.at_separator() && !in.at_line_end()) raw += in.take();
        std::size_t lead = 0;
        while (lead < raw.size() && is_blank(raw[lead]) && raw[lead] != result.separator) ++lead;
        // The column is that of the first character kept: in "a,  b" the second field begins at
        // column 3, two blanks lead, and b is told at column 5.
        start_column += static_cast<int>(lead);
        field = trimmed(raw, result.separator);
      }
      if (!field.empty()) row_has_text = true;
      row.fields.push_back(std::move(field));
      row.columns.push_back(start_column);
      // After a separator one more field is read even if nothing follows, so "a," has two fields,
      // the second empty.
      if (in.at_separator()) {
        in.take();
        continue;
      }
      break;
    }
    if (!in.at_end()) {
      char c = in.take();  // the line end
      if (c == '\r' && !in.at_end() && in.peek() == '\n') in.take();
    }
    // A bad row may have filled some fields already, so it takes the flag to keep it out.
    if (row_has_text && !bad) result.rows.push_back(std::move(row));
    // The header counts as a row here, so a million members pass and one more stops the reading.
    // The message replaces that of an earlier bad row in error; bad_rows still holds it.
    if (result.rows.size() > csv_row_limit) {
      result.error = "more than " + std::to_string(csv_row_limit - 1) +
                     " rows after the header, which no member list holds (ten times the largest club)";
      result.error_line = in.line();
      return result;
    }
  }
  return result;
}

}  // namespace club
