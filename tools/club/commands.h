// club's commands besides the import: each takes its operands and options
// and returns the exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/club/import.h"

namespace club {

// Every member in name order as CSV (UTF-8) into FILE (`-`: standard output);
// a text a spreadsheet would read as a formula behind an apostrophe
// (formula_guarded), which import drops again.
int export_club(const std::string& dir, const std::string& file, const ImportOptions& options, std::ostream& out,
                std::ostream& err);
// Why the export's list did not reach standard output (an errno), 0 while
// it did: the reason for the program's one line at its end.
int export_write_error();

// One member at a time. FIELD=VALUE names a field as a list's title does.
int add_member(const std::string& dir, const std::string& number, const std::string& surname,
               const std::vector<std::string>& assignments, const ImportOptions& options, std::ostream& out,
               std::ostream& err);
int set_member(const std::string& dir, const std::string& number, const std::vector<std::string>& assignments,
               const ImportOptions& options, std::ostream& out, std::ostream& err);
int remove_member(const std::string& dir, const std::string& number, const ImportOptions& options, std::ostream& out,
                  std::ostream& err);

// 0 sound, 1 problems (one line each on `out`), 2 the files cannot be read.
int check_club(const std::string& dir, const ImportOptions& options, std::ostream& out, std::ostream& err);

// `rekey`: every key by club's rule, instead of the stored ones.
int reindex_club(const std::string& dir, bool all_records, bool rekey, const ImportOptions& options, std::ostream& out,
                 std::ostream& err);

int recover_club(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace club
