// A club's members as club reads them from a member list (CSV) or a command
// line: the texts of each member in the package's code page, checked
// against the record's rules.
//
// The columns of a list, named by its header line in any order (before the
// first, a byte-order mark that a spreadsheet read as Windows-1252 and
// saved back as text is passed over); titles are
// matched without regard to case, blanks, underscores, hyphens and a final
// dot, with the usual one-word forms:
//
//   number      1 to 7 characters, unique       (no, member no, member number, membership number)
//   surname     1 to 15 characters              (last name, family name)
//   first name  up to 13 characters             (forename, given name)
//   class       R / Regular, J / Junior         (member class)
//   sex         F / Female / Lady, M / Male / Man  (gender)
//   handicap    a number of up to 3 characters  (hcp)
//   index       a number of up to 10 characters (handicap index, hcp index)
//
// number, surname, class and sex are needed. Class and sex are stored as
// their letter. A plus handicap or index may be written +3 or -3; it is
// stored as -3, as the package keeps it (the roster prints +3); a decimal
// comma is stored as a point. Other columns are ignored with a note; one
// that could be a first name or a handicap without being told apart is an
// error, so that nothing a club meant to import is dropped.
//
// A text field (surname, first name, class, sex) that starts with an
// apostrophe before what a spreadsheet would read as a formula (see
// formula_guarded) is read without that apostrophe, as export writes it.
//
// Texts are converted from the list's encoding (UTF-8, with or without a
// byte-order mark; UTF-16 with a byte-order mark, or without one where the
// first character's NUL byte tells the byte order; Windows-1252 when the
// list is none of these) into the code
// page (437 unless HOLV_CODEPAGE or --codepage says 850); a character the
// code page lacks is an error naming its line and column, or, with
// translit, is written as its plain letters. Lengths count code-page bytes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/text/text_decode.h"
#include "roster/member_record.h"

namespace club {

enum Field { f_number, f_surname, f_first_name, f_class, f_sex, f_handicap, f_index, field_count };

struct FieldInfo {
  const char* title;  // as the export writes it and messages name it
  member_layout::Field where;
  bool required;
  std::size_t longest;  // in code-page bytes
};

const FieldInfo& field_info(Field f);
// The field a title (or a FIELD= of the command line) names, if any.
std::optional<Field> field_named(std::string_view title);

struct Member {
  int line = 0;  // where the row starts in the list (0: the command line)
  std::array<std::string, field_count> text;  // code-page bytes, as stored
  const std::string& number() const { return text[f_number]; }
};

struct Problem {
  int line = 0;
  int column = 0;  // 0: the line as a whole
  std::string text;
};

enum class ListEncoding { utf8, windows1252, utf16 };

struct TextOptions {
  platform::CodePage page = platform::CodePage::cp437;
  std::optional<ListEncoding> encoding;  // none: UTF-16 or UTF-8 when it is, else Windows-1252
  bool translit = false;
};

struct ListOptions : TextOptions {
  char separator = 0;  // 0: found from the header line
};

struct MemberList {
  std::vector<Member> members;
  std::vector<Problem> problems;  // in line order; the list is usable only without any
  std::vector<Problem> notes;     // ignored columns, surnames that run into the first name
  std::array<bool, field_count> present{};  // the columns the list has: the texts it sets
};

MemberList members_from_csv(std::string_view bytes, const ListOptions& options = {});

// One value as a member list or a command line gives it (UTF-8), made into
// the stored text: trimmed, checked and converted. `column` is where the
// value starts on its line, for the position of a character that does not
// convert. On failure, the problem's text (and column) are set.
std::optional<std::string> stored_value(Field f, std::string_view utf8, const TextOptions& options, int column,
                                        Problem& problem);

// The texts of a member that a record must hold, checked together (those
// that each value cannot tell alone): the needed ones given.
void check_member(const Member& m, const std::array<bool, field_count>& given, std::vector<Problem>& problems);

// A note when the surname will run into the first name on the roster.
std::optional<std::string> layout_note(const Member& m, platform::CodePage page);

// The name key by club's rule: surname, a space and the first name (the
// surname alone without one), letters with accents folded to their base
// letters and upper-cased, cut to 24 bytes.
std::string name_key(std::string_view surname, std::string_view first_name, platform::CodePage page);
std::string name_key(const Member& m, platform::CodePage page = platform::CodePage::cp437);

// A record holding only the member's texts (every other byte zero).
MemberRecord member_record(const Member& m);
// The member's texts as a record holds them.
Member member_of(const MemberRecord& record);

// Sets one text in a record as every change of a member does: the text and
// its NUL; behind it the rest of the field's own width is zero-filled for
// every text but sex (the letter and its NUL only) and index (nothing behind
// its NUL is touched). Returns whether any byte changed.
bool set_member_text(MemberRecord& record, Field f, std::string_view text);

// Sets each text of `m` that `given` names and the record does not hold
// already (set_member_text); returns whether any byte changed.
bool set_member_texts(MemberRecord& record, const Member& m, const std::array<bool, field_count>& given);

// ASCII letters upper-cased, every other byte as it is.
std::string ascii_upper(std::string_view text);

// A text quoted for a message: in double quotes, cut to 40 bytes and "...",
// each control shown as \xNN (text/shown_text.h). The first from UTF-8 (a
// list's fields and titles, an argument), the second from the code page (a
// record's texts, an index's keys).
std::string in_quotes(std::string_view utf8);
std::string in_quotes(platform::CodePage page, std::string_view text);

// Whether a field is a text that a spreadsheet would read as a formula or
// otherwise change: it starts with "=", "+", "-", "@", a tab or a carriage
// return, or with an apostrophe before such a text (so that the apostrophe
// export puts before it is told from one of the member's own).
bool formula_like(std::string_view text);
// The fields a formula guard is for: the texts, never the numbers.
inline bool guarded_field(Field f) { return f == f_surname || f == f_first_name || f == f_class || f == f_sex; }
// The text as export writes it: behind an apostrophe when formula_like.
std::string formula_guarded(std::string_view text);

// The list's bytes as UTF-8, decoded as the options say; a byte that does
// not decode is a problem with its line and column. `note` tells when the
// list was taken for Windows-1252.
std::optional<std::string> list_text(std::string_view bytes, const TextOptions& options, Problem& problem,
                                     std::string& note);

}  // namespace club
