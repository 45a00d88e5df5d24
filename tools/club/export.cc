// club export: the club's members back into a member list.
#include <cerrno>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/files/output_file.h"
#include "roster/member_files.h"
#include "tools/club/commands.h"
#include "tools/club/csv.h"
#include "tools/club/plan.h"
#include "platform/files/host_path.h"

namespace club {

namespace {

// A field as a spreadsheet reads it back: quoted when it holds the
// separator, a quote, a line end or blanks at either end.
std::string csv_field(const std::string& text, char separator) {
  // Blanks at either end get quotes because a reader may drop them from a bare field; an empty
  // text has no front or back to look at and stays bare.
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t');
  for (char c : text) quote = quote || c == separator || c == '"' || c == '\n' || c == '\r';
  if (!quote) return text;
  std::string q = "\"";
  // A quote inside is doubled, so the text 5" putter is written as "5"" putter".
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Why import would not take the member back as the record holds it, or "".
std::string import_refusal(const Member& m, const std::string utf8[field_count], const TextOptions& options) {
  for (int f = 0; f < field_count; ++f) {
    auto field = static_cast<Field>(f);
    if (field_info(field).required && m.text[f].empty()) return std::string(field_info(field).title) + " is empty";
    Problem p;
    std::optional<std::string> back = stored_value(field, utf8[f], options, 0, p);
    if (!back) return p.text;
    if (*back != m.text[f])
      return std::string(field_info(field).title) + " " + in_quotes(utf8[f]) + " would be stored as " +
             in_quotes(options.page, *back);
  }
  return {};
}

}  // namespace

namespace {
int write_error = 0;
}  // namespace

int export_write_error() { return write_error; }

int export_club(const std::string& dir, const std::string& file, const ImportOptions& options, std::ostream& out,
                std::ostream& err) {
  std::error_code ec;
  if (file.empty()) {
    err << "club: no file name to export to (- is standard output)\n";
    return 1;
  }
  fs::path target = file == "-" ? fs::path() : fs::absolute(platform::host_path(file), ec);
  if (ec) {
    err << "club: " << fs_error(file, ec) << "\n";
    return 1;
  }
  Change change;
  ClubFiles files;
  if (!read_club_files(change, dir, Change::Mode::read, files, err)) return 1;
  if (!files.data_present && !files.numbers.present && !files.names.present) {
    err << "club: " << shown(change.dir()) << ": no club here (none of members.dta, number.inx, name.inx)\n";
    return 1;
  }
  if (!files.names.report.sound() || !files.whole_records()) {
    err << "club: " << shown(change.dir() / member_files::name_index)
        << ": cannot be walked safely; `club check` says why, `club reindex` mends it\n";
    return 1;
  }
  // Names read under the wrong code page would be written as other letters.
  if (std::optional<std::string> wrong = wrong_code_page(files, options.page)) {
    err << "club: " << shown(change.dir() / member_files::name_index) << ": " << *wrong
        << "; nothing was exported\n";
    return 1;
  }
  char separator = options.separator ? options.separator : ',';
  std::ostringstream csv;
  if (!target.empty()) csv << "\xEF\xBB\xBF";  // so spreadsheets read the file as UTF-8
  for (int f = 0; f < field_count; ++f)
    csv << (f ? std::string(1, separator) : "") << field_info(static_cast<Field>(f)).title;
  csv << "\r\n";
  std::set<std::int32_t> done;
  long count = 0;
  for (const Entry& e : files.names.entries) {
    if (!files.record_boundary(e.address) || !done.insert(e.address).second) continue;
    Member m = member_of(files.record_at(e.address));
    std::string utf8[field_count];
    for (int f = 0; f < field_count; ++f) utf8[f] = platform::codepage_to_utf8(options.page, m.text[f]);
    if (std::string why = import_refusal(m, utf8, options); !why.empty())
      err << "club: note: the member at " << e.address << " (" << shown_member(m, options.page)
          << ") would not import as the record holds it: " << why << "\n";
    for (int f = 0; f < field_count; ++f) {
      // A text a spreadsheet would take for a formula goes behind an apostrophe, which import drops.
      bool guard = guarded_field(static_cast<Field>(f));
      csv << (f ? std::string(1, separator) : "") << csv_field(guard ? formula_guarded(utf8[f]) : utf8[f], separator);
    }
    csv << "\r\n";
    ++count;
  }
  if (target.empty()) {
    errno = 0;
    out << csv.str();
    out.flush();
    if (out) return 0;
    write_error = errno ? errno : EIO;
    return 1;
  }
  // The output rule: never one of the club's own files, whatever the name.
  std::vector<std::string> inputs;
  for (const char* name : {member_files::members_data, member_files::number_index, member_files::name_index})
    inputs.push_back(change.current(name).string());
  platform::OutputFile output;
  std::string why = output.open(target.string(), inputs, "club");
  if (why.empty()) why = output.write(csv.str());
  if (why.empty()) why = output.commit();
  if (why.rfind("it is also an input", 0) == 0) why = "it is one of the club's own files";
  if (!why.empty()) {
    err << "club: " << shown(file) << ": " << why << "; nothing exported\n";
    return 1;
  }
  out << "club: " << count << " members exported to " << shown(file) << "\n";
  return 0;
}

}  // namespace club
