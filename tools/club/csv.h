// Member lists as spreadsheets write them: fields separated by a comma, a
// semicolon or a tab (the one that the header line uses, unless the caller
// names it), rows by LF, CR LF or CR alone; a field in double quotes may
// hold separators, line breaks and doubled quotes (""); blanks around an
// unquoted field are not part of it. A byte-order mark at the start is
// skipped, and rows whose cells are all empty (blank lines, ",,,") are no
// rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace club {

struct CsvRow {
  int line = 0;  // the line the row starts on, counting from 1
  std::vector<std::string> fields;
  std::vector<int> columns;  // where each field starts on its line, in characters from 1
};

struct CsvBadRow {
  int line = 0;
  std::string why;
};

// Bad rows told at most (a list that is no CSV at all would be all bad).
inline constexpr std::size_t csv_bad_row_limit = 100;

struct CsvResult {
  std::vector<CsvRow> rows;  // the rows that could be read
  char separator = ',';
  std::string error;  // the first bad row, or why the text was not read to its end; empty when all was read
  int error_line = 0;
  std::vector<CsvBadRow> bad_rows;  // every bad row, up to csv_bad_row_limit
  std::size_t bad_row_count = 0;
};

// The separator the first line that holds anything uses most of (outside
// quotes): comma, semicolon or tab; a comma when it holds none.
char csv_separator(std::string_view text);

// A text of more rows than this is refused (with the header: a million
// members, ten times the largest club there is).
inline constexpr std::size_t csv_row_limit = 1000001;

// `separator` 0: found from the first line.
CsvResult csv_parse(std::string_view text, char separator = 0);

// How a separator is named in messages: "comma", "semicolon", "tab".
std::string separator_name(char separator);

}  // namespace club
