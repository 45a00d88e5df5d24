#include "tools/club/csv.h"

namespace club {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

CsvResult csv_parse(std::string_view text) {
  CsvResult result;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    bool row_has_text = false;
    for (;;) {  // one field
      std::size_t start = i;
      while (i < text.size() && is_blank(text[i])) ++i;
      std::string field;
      if (i < text.size() && text[i] == '"') {
        int quote_line = line;
        ++i;
        for (;;) {
          if (i == text.size()) {
            result.error = "a quoted field that is never closed";
            result.error_line = quote_line;
            return result;
          }
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && text.substr(i, 2) == "\r\n")) {
          result.error = "text after a closing quote";
          result.error_line = line;
          return result;
        }
        row_has_text = true;
      } else {
        i = start;
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text.substr(i, 2) != "\r\n") ++i;
        field = trimmed(text.substr(start, i - start));
        if (!field.empty()) row_has_text = true;
      }
      row.fields.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        row_has_text = true;
        continue;
      }
      break;
    }
    if (text.substr(i, 2) == "\r\n") ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
    if (row_has_text) result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace club
