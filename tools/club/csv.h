// Comma-separated values as spreadsheets write them: fields separated by
// commas, rows by LF or CR LF; a field in double quotes may hold commas,
// line breaks and doubled quotes (""); blanks around an unquoted field are
// not part of it. A byte-order mark at the start is skipped, and blank lines
// are no rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace club {

struct CsvRow {
  int line = 0;  // the line the row starts on, counting from 1
  std::vector<std::string> fields;
};

struct CsvResult {
  std::vector<CsvRow> rows;
  std::string error;  // empty when the whole text was read
  int error_line = 0;
};

CsvResult csv_parse(std::string_view text);

}  // namespace club
