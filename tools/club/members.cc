/*
 * Turns a member list's bytes, or single values typed by a user, into the texts a member record
 * stores, and copies those texts into and out of records. A list is decoded to UTF-8, split into
 * CSV rows and matched to fields by its header; stored_value then trims, checks and encodes each
 * cell of a matched column. Both tables at the top are indexed by Field, and parsing, messages and
 * record access share them. Row faults are collected so that one run can report many, while a
 * header fault ends the reading before any member is built.
 */
#include "tools/club/members.h"

#include <cstdint>
#include <map>
#include <span>

#include "platform/text/shown_text.h"
#include "tools/club/csv.h"

namespace club {

namespace {

using namespace member_layout;

// The rows must stay in the order of enum Field, since lookups are by fields[f]; two rows swapped
// would put one text in the other's place. The last number is compared with the encoded size, so a
// surname of 15 bytes fits and one of 16 is refused.
const FieldInfo fields[field_count] = {
    {"number", column3_text, true, 7},      {"surname", column1_text, true, 15},
    {"first name", column2_text, false, 13}, {"class", member_class, true, 1},
    {"sex", sex, true, 1},                   {"handicap", handicap_text, false, 3},
    {"index", index_text, false, 10},  // the roster's line has room for 10
};

// Titles as normal_title() leaves them.
const std::vector<std::string_view> titles[field_count] = {
    {"number", "no", "nr", "memberno", "membernumber", "membernr", "membershipnumber", "membershipno"},
    {"surname", "lastname", "familyname"},
    {"firstname", "forename", "givenname", "christianname"},
    {"class", "memberclass", "membershipclass"},
    {"sex", "gender"},
    {"handicap", "hcp"},
    {"index", "handicapindex", "hcpindex"},
};

// Words in a title that may stand for a first name or a handicap.
const std::string_view first_name_hints[] = {"first", "fore", "given", "christian"};
// "index" is not among these words: "Price index" becomes "priceindex", matches no hint and is
// ignored with a note, while "HCP date" becomes "hcpdate" and is an error.
const std::string_view handicap_hints[] = {"handicap", "hcp"};

// Changes A to Z alone, whatever the locale, so bytes from 0x80 up pass through and UTF-8 or
// code-page letters stay whole.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The call in the loop takes a char and so picks the overload above; this function does not call
// itself.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Lower case, without blanks, "_", "-" and a final dot.
std::string normal_title(std::string_view s) {
  // "Member No." gives "memberno". Every dot at the end goes, also one that had a blank behind it,
  // but an inner dot stays: "h.c.p." gives "h.c.p", which no table entry matches.
  std::string n;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '_' && c != '-') n += ascii_lower(c);
  while (!n.empty() && n.back() == '.') n.pop_back();
  return n;
}

// Compares letter for letter, so s must already be in the form normal_title gives.
bool contains_any(const std::string& s, std::span<const std::string_view> words) {
  for (std::string_view w : words)
    if (s.find(w) != std::string::npos) return true;
  return false;
}

// Strips blanks and tabs alone; a carriage return at either end stays and meets the control check
// in stored_value. A text of blanks ends with b equal to e and gives an empty string.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Four digits are the least, not the most: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600. The buffer
// holds the prefix with all eight digits of a 32-bit value.
std::string hex_code(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// A number as a handicap or an index is written: an optional sign, digits,
// and a fraction after a point or a comma. Stored with a point, a plus as
// the package's minus.
std::optional<std::string> stored_number(const std::string& value) {
  // The text is rebuilt while it is read: "+3,5" gives "-3.5" and "12" stays "12". Leading zeros
  // are kept, as no arithmetic is done.
  std::string out;
  std::size_t i = 0;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    out += '-';
    ++i;
  }
  std::size_t digits = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') out += value[i++], ++digits;
  // A digit must come before any point, so ".5" and a sign alone are refused.
  if (digits == 0) return std::nullopt;
  if (i < value.size() && (value[i] == '.' || value[i] == ',')) {
    out += '.';
    ++i;
    std::size_t fraction = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') out += value[i++], ++fraction;
    // A point needs a digit behind it: "3." is refused, not read as 3.
    if (fraction == 0) return std::nullopt;
  }
  // Anything left over refuses the whole value, as with "12a" or the second point of "1.2.3".
  if (i != value.size()) return std::nullopt;
  return out;
}

// Lowers the value but not the words, so the words passed in must be lower case. The whole value
// must match: "jun" is not "junior".
std::optional<std::string> one_of(const std::string& value,
                                  std::initializer_list<std::pair<std::string_view, const char*>> words) {
  std::string v = lower(value);
  for (const auto& [word, letter] : words)
    if (v == word) return std::string(letter);
  return std::nullopt;
}

}  // namespace

// f must be a real field; field_count is one past the table's end.
const FieldInfo& field_info(Field f) { return fields[f]; }

// No name stands under two fields, so the order of the search does not matter. A new name must
// keep to that, or the earlier field would take it.
std::optional<Field> field_named(std::string_view title) {
  std::string n = normal_title(title);
  for (int f = 0; f < field_count; ++f)
    for (std::string_view name : titles[f])
      if (n == name) return static_cast<Field>(f);
  return std::nullopt;
}

std::string in_quotes(std::string_view utf8) {
  if (utf8.size() <= 40) return "\"" + platform::shown_text(utf8) + "\"";
  // Steps back while the first byte left out is a UTF-8 continuation byte. With a two-byte letter
  // at offsets 39 and 40 the cut moves to 39, and the letter is dropped whole.
  std::size_t cut = 40;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return "\"" + platform::shown_text(utf8.substr(0, cut)) + "...\"";
}

// Converts before quoting, because the cut to 40 bytes looks for UTF-8 character bounds.
std::string in_quotes(platform::CodePage page, std::string_view text) {
  return in_quotes(platform::codepage_to_utf8(page, text));
}

// The order matters: controls are refused first, words and numbers then take their stored form,
// and the length is measured last, on the encoded bytes. An empty value skips the class, sex and
// number checks; whether it may be empty is for check_member to say.
std::optional<std::string> stored_value(Field f, std::string_view utf8, const TextOptions& options, int column,
                                        Problem& problem) {
  const FieldInfo& info = fields[f];
  std::string value = trimmed(utf8);
  // Sets the text alone, so the caller's line and column stand unless the code-page step below
  // sets a column.
  auto fail = [&](const std::string& text) {
    problem.text = text;
    return std::nullopt;
  };
  // The loop variable is unsigned because a signed char would make UTF-8 bytes from 0x80 up
  // negative, and they would count as controls. A tab at either end was trimmed before; one inside
  // is refused.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F)
      return fail(std::string(info.title) + " holds a control character (byte " + std::to_string(c) + ")");
  // The letter is returned at once: it is one ASCII character, which is all the field holds, so
  // encoding and the length check have nothing to add.
  if (f == f_class && !value.empty()) {
    auto letter = one_of(value, {{"r", "R"}, {"regular", "R"}, {"j", "J"}, {"junior", "J"}});
    if (!letter) return fail("class must be R (regular) or J (junior), not " + in_quotes(value));
    return letter;
  }
  if (f == f_sex && !value.empty()) {
    auto letter = one_of(value, {{"f", "F"}, {"female", "F"}, {"lady", "F"}, {"m", "M"}, {"male", "M"}, {"man", "M"}});
    if (!letter) return fail("sex must be F (female, lady) or M (male, man), not " + in_quotes(value));
    return letter;
  }
  // The stored form replaces the value before the length check. "+12,5" becomes "-12.5", five
  // characters: too long for a handicap, with its 3, but not for an index, with its 10.
  if ((f == f_handicap || f == f_index) && !value.empty()) {
    std::optional<std::string> number = stored_number(value);
    if (!number) return fail(std::string(info.title) + " " + in_quotes(value) + " is not a number");
    value = *number;
  }
  // Decoded to code points so that a character the code page lacks can be named by its position
  // among characters, not bytes.
  platform::DecodedText decoded = platform::decode_text(value, platform::InputEncoding::utf8);
  if (!decoded.ok) return fail(std::string(info.title) + " " + in_quotes(value) + " is not UTF-8");
  platform::EncodedText encoded = platform::codepage_encode(options.page, decoded.text, options.translit);
  if (!encoded.ok) {
    char32_t c = decoded.text[encoded.failed_index];
    std::string shown;
    platform::append_utf8(shown, c);
    problem.column = column + static_cast<int>(encoded.failed_index);
    return fail("\"" + platform::shown_text(shown) + "\" (" + hex_code(c) + ") in " + info.title + " " + in_quotes(value) +
                " has no place in code page " + std::to_string(static_cast<int>(options.page)) +
                (platform::base_letters(c).empty() ? "" : "; --translit writes it as \"" +
                                                              std::string(platform::base_letters(c)) + "\""));
  }
  // The encoded size counts, not the UTF-8 size: a "ü" takes two bytes in UTF-8 but one in code
  // page 437.
  if (encoded.bytes.size() > info.longest)
    return fail(std::string(info.title) + " " + in_quotes(value) + " is " + std::to_string(encoded.bytes.size()) +
                " characters long; at most " + std::to_string(info.longest) + " fit");
  return encoded.bytes;
}

// Fields whose entry in `given` is false are passed over. members_from_csv clears the entry of a
// value already refused, so that value is not reported a second time as empty.
void check_member(const Member& m, const std::array<bool, field_count>& given, std::vector<Problem>& problems) {
  for (int f = 0; f < field_count; ++f)
    if (fields[f].required && given[f] && m.text[f].empty())
      problems.push_back({m.line, 0, std::string(fields[f].title) + " is empty"});
}

// With the limit of 15, surnames of 14 and 15 get the note; one of 13 still leaves a blank of
// padding before the first name.
std::optional<std::string> layout_note(const Member& m, platform::CodePage page) {
  // The roster pads the surname to 14 columns before the first name.
  if (m.text[f_surname].size() >= 14 && !m.text[f_first_name].empty())
    return "the surname " + in_quotes(page, m.text[f_surname]) + " is " + std::to_string(m.text[f_surname].size()) +
           " characters long: on the roster it runs into the first name";
  return std::nullopt;
}

std::string name_key(std::string_view surname, std::string_view first_name, platform::CodePage page) {
  std::string text(surname);
  if (!first_name.empty()) text += " " + std::string(first_name);
  std::string key;
  for (char c : text) {
    // Through an unsigned type, since a plain char may be signed and would then never reach 0x80.
    auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x80) {
      // A letter with an accent is keyed by its base letter, so it sorts where a reader looks.
      std::string_view base = platform::base_letters(platform::codepage_to_unicode(page, byte));
      // Takes a base of exactly one letter, so each byte of the name gives one byte of the key; a
      // byte with a longer base or none stays as it is.
      if (base.size() == 1) c = base[0];
    }
    key += c;
  }
  // Upper-casing comes after the folding: "ü" first becomes "u" and then "U". The other way round
  // its byte would pass unchanged and leave a small "u" in the key.
  key = ascii_upper(key);
  // A surname of 15, a space and a first name of 13 make 29 bytes, so the last 5 can be lost and
  // two members can share a key.
  if (key.size() > 24) key.resize(24);
  return key;
}

std::string name_key(const Member& m, platform::CodePage page) {
  return name_key(m.text[f_surname], m.text[f_first_name], page);
}

// Writes the texts without checking their lengths, so they should have come through stored_value.
MemberRecord member_record(const Member& m) {
  MemberRecord record;
  for (int f = 0; f < field_count; ++f) member_set_text(record, fields[f].where, m.text[f]);
  return record;
}

// Leaves line at 0. The index is exempt from the cut to its field's span and keeps the length
// member_text gives it.
Member member_of(const MemberRecord& record) {
  Member m;
  for (int f = 0; f < field_count; ++f) {
    std::string_view text = member_text(record, fields[f].where);
    // A text that runs on into the next field is that field's room only.
    if (text.size() >= static_cast<std::size_t>(fields[f].where.span) && f != f_index)
      text = text.substr(0, static_cast<std::size_t>(fields[f].where.span));
    m.text[f] = std::string(text);
  }
  return m;
}

// Compares all the record's bytes, not the text alone, so clearing leftovers behind an unchanged
// text also counts as a change.
bool set_member_text(MemberRecord& record, Field f, std::string_view text) {
  MemberRecord before = record;
  member_change_text(record, fields[f].where, text);
  return record.bytes != before.bytes;
}

bool set_member_texts(MemberRecord& record, const Member& m, const std::array<bool, field_count>& given) {
  bool changed = false;
  // A text the record already holds is skipped, leftovers behind it included. The call stands left
  // of the || so that it still runs once changed is true; with the operands swapped, the fields
  // after the first change would not be written.
  for (int f = 0; f < field_count; ++f)
    if (given[f] && member_text(record, fields[f].where) != m.text[f])
      changed = set_member_text(record, static_cast<Field>(f), m.text[f]) || changed;
  return changed;
}

// Looks past all leading apostrophes to the first other character: "'=x" counts, "'t Hooft" does
// not, and an empty text or apostrophes alone do not.
bool formula_like(std::string_view text) {
  std::size_t quotes = 0;
  while (quotes < text.size() && text[quotes] == '\'') ++quotes;
  return quotes < text.size() && std::string_view("=+-@\t\r").find(text[quotes]) != std::string_view::npos;
}

// Puts on one apostrophe even where the text has its own, so "'=x" is written "''=x" and taking
// off one gives the member's text back.
std::string formula_guarded(std::string_view text) {
  return formula_like(text) ? "'" + std::string(text) : std::string(text);
}

namespace {

// Where the text decoded so far ends: its line and the column after it.
void position_after(std::u32string_view decoded, Problem& problem) {
  // Counts from 1, in characters. The result is the place of the failing character as long as
  // `decoded` holds just what came before it.
  problem.line = 1;
  problem.column = 1;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    char32_t c = decoded[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= decoded.size() || decoded[i + 1] != '\n'))) {
      ++problem.line;
      problem.column = 1;
    } else if (c != '\r') {
      ++problem.column;
    }
  }
}

std::string hex_byte(char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(byte));
  return hex;
}

enum class ByteOrder { none, little, big };

// The byte order of a list in UTF-16: its byte-order mark's, or, without
// one, the one its first character's NUL byte shows (a title row, a blank
// line: ASCII).
ByteOrder utf16_order(std::string_view bytes) {
  // One byte is not a whole UTF-16 unit, so no order can be told.
  if (bytes.size() < 2) return ByteOrder::none;
  auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
  // "n" and then NUL is little-endian, NUL and then "n" is big-endian. Two NULs, or two other
  // bytes that are no mark, give none.
  if ((b0 == 0xFF && b1 == 0xFE) || (b0 != 0 && b1 == 0)) return ByteOrder::little;
  if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 != 0)) return ByteOrder::big;
  return ByteOrder::none;
}

// UTF-16 (little-endian unless the bytes say otherwise) into code points,
// without its byte-order mark; false at a half character.
bool decode_utf16(std::string_view bytes, std::u32string& text, std::size_t& error_offset) {
  // An order of none falls to little-endian here, which matters when the caller named UTF-16 and
  // the first character is not ASCII.
  bool big = utf16_order(bytes) == ByteOrder::big;
  auto unit = [&](std::size_t at) {
    auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(big ? a << 8 | b : b << 8 | a);
  };
  std::size_t at = 0;
  // Read in its own order the mark is 0xFEFF either way round, so one test serves both.
  if (bytes.size() >= 2 && unit(0) == 0xFEFF) at = 2;
  for (; at + 1 < bytes.size(); at += 2) {
    char32_t c = unit(at);
    // Joins a high and a low half, provided that the second unit lies wholly inside the list. D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
      text.push_back(0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00));
      at += 2;
      continue;
    }
    // A half without its partner, of either kind, stops the loop with `at` on it, which becomes
    // the error offset.
    if (c >= 0xD800 && c < 0xE000) break;
    text.push_back(c);
  }
  error_offset = at;
  // Also false when an odd byte is left at the end, as the loop takes two at a time. An empty list
  // decodes to an empty text.
  return at == bytes.size();
}

}  // namespace

std::optional<std::string> list_text(std::string_view bytes, const TextOptions& options, Problem& problem,
                                     std::string& note) {
  ListEncoding encoding = ListEncoding::utf8;
  // A named encoding wins without any test. Otherwise UTF-16 is tried before UTF-8, because ASCII
  // letters with NULs between them are valid UTF-8 as well and would be taken for it.
  if (options.encoding) {
    encoding = *options.encoding;
  } else if (utf16_order(bytes) != ByteOrder::none) {
    encoding = ListEncoding::utf16;
  } else if (!platform::is_utf8(bytes)) {
    encoding = ListEncoding::windows1252;
    note = "the list is not UTF-8; it is read as Windows-1252 (--input-encoding names another)";
  }
  std::u32string decoded;
  std::size_t error_offset = 0;
  bool ok = true;
  if (encoding == ListEncoding::utf16) {
    ok = decode_utf16(bytes, decoded, error_offset);
  } else {
    platform::DecodedText d = platform::decode_text(
        bytes, encoding == ListEncoding::utf8 ? platform::InputEncoding::utf8 : platform::InputEncoding::windows1252);
    decoded = std::move(d.text);
    ok = d.ok;
    error_offset = d.error_offset;
  }
  if (!ok) {
    position_after(decoded, problem);
    // The UTF-16 decoder stops either at a single last byte or at a lone half. Testing the offset
    // plus one tells them apart and keeps the second byte read inside the list.
    if (encoding == ListEncoding::utf16)
      problem.text = error_offset + 1 >= bytes.size()
                         ? std::string("the list ends in half a UTF-16 character")
                         : "bytes " + hex_byte(bytes[error_offset]) + " " + hex_byte(bytes[error_offset + 1]) +
                               " are half a UTF-16 character";
    else if (encoding == ListEncoding::windows1252)
      problem.text = "byte " + hex_byte(bytes[error_offset]) + " stands for no character in Windows-1252";
    else
      problem.text = "byte " + hex_byte(bytes[error_offset]) + " is not UTF-8 here";
    return std::nullopt;
  }
  // All encodings meet here as UTF-8, the one form that csv_parse and stored_value are given.
  std::string text;
  text.reserve(decoded.size());
  for (char32_t c : decoded) platform::append_utf8(text, c);
  return text;
}

// Works in stages: decode, split, match the header, read the rows. It returns early where the next
// stage would have nothing sound to work on, with what was found so far in problems.
MemberList members_from_csv(std::string_view bytes, const ListOptions& options) {
  MemberList list;
  Problem decode_problem;
  std::string encoding_note;
  std::optional<std::string> text = list_text(bytes, options, decode_problem, encoding_note);
  if (!text) {
    list.problems.push_back(decode_problem);
    return list;
  }
  if (!encoding_note.empty()) list.notes.push_back({0, 0, encoding_note});
  CsvResult parsed = csv_parse(*text, options.separator);
  for (const CsvBadRow& bad : parsed.bad_rows) list.problems.push_back({bad.line, 0, bad.why});
  if (parsed.bad_row_count > parsed.bad_rows.size())
    list.problems.push_back({0, 0, std::to_string(parsed.bad_row_count - parsed.bad_rows.size()) +
                                       " more bad rows not told (the first " + std::to_string(csv_bad_row_limit) +
                                       " are)"});
  // Beyond the bad rows, the text was not read to its end (too many rows).
  if (parsed.bad_rows.empty() && !parsed.error.empty()) {
    list.problems.push_back({parsed.error_line, 0, parsed.error});
    return list;
  }
  if (parsed.rows.empty()) {
    list.problems.push_back({1, 0, "no header line naming the columns"});
    return list;
  }
  CsvRow& header = parsed.rows.front();
  // A bad row before the first that could be read: that was the header.
  if (!parsed.bad_rows.empty() && parsed.bad_rows.front().line < header.line) return list;
  // Remembers the count before the header is judged, so that bad rows reported above do not pass
  // for header faults below.
  const std::size_t told = list.problems.size();
  // A byte-order mark that a spreadsheet read as Windows-1252 or Latin-1
  // and saved back as text, often quoted, is no part of the first title.
  for (std::string_view mark : {"\xEF\xBB\xBF", "\xC3\xAF\xC2\xBB\xC2\xBF"})
    if (header.fields.front().starts_with(mark)) header.fields.front().erase(0, mark.size());
  std::array<std::optional<std::size_t>, field_count> where;  // field -> column of the list
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string& title = header.fields[c];
    // A column without a title is dropped without a note, and so are its cells.
    if (title.empty()) continue;
    // The exact names come before the hints, because "firstname" itself contains "first" and would
    // otherwise be called unclear.
    if (std::optional<Field> f = field_named(title)) {
      if (where[*f])
        list.problems.push_back({header.line, header.columns[c],
                                 "two columns for " + std::string(fields[*f].title) + ": " +
                                     in_quotes(header.fields[*where[*f]]) + " and " + in_quotes(title)});
      else
        where[*f] = c;
      continue;
    }
    std::string n = normal_title(title);
    if (contains_any(n, first_name_hints) || contains_any(n, handicap_hints)) {
      bool first = contains_any(n, first_name_hints);
      list.problems.push_back({header.line, header.columns[c],
                               "the column " + in_quotes(title) + " could be the " +
                                   (first ? "first name" : "handicap or the index") +
                                   ", but its title does not say: title it " +
                                   (first ? "\"first name\"" : "\"handicap\" or \"index\"") +
                                   ", or give it a title of its own (\"note\", say) to have it ignored"});
      continue;
    }
    list.notes.push_back({header.line, header.columns[c], "the column " + in_quotes(title) + " is ignored"});
  }
  // When a needed column is missing, the count of columns and the separator are told as well: a
  // header read as a single column points to a wrong separator.
  bool missing = false;
  for (int f = 0; f < field_count; ++f)
    if (fields[f].required && !where[f]) {
      list.problems.push_back({header.line, 0, "no column for " + std::string(fields[f].title) + " in the header"});
      missing = true;
    }
  if (missing)
    list.problems.push_back({header.line, 0,
                             "the header was read as " + std::to_string(header.fields.size()) + " column" +
                                 (header.fields.size() == 1 ? "" : "s") + " separated by " +
                                 separator_name(parsed.separator) +
                                 "s; if the list is separated otherwise, name the separator with --separator"});
  // Stops for header faults alone; with bad rows only, the good rows are still read and checked.
  if (list.problems.size() > told) return list;
  for (int f = 0; f < field_count; ++f) list.present[f] = where[f].has_value();

  std::map<std::string, int> numbers;  // number -> line
  for (std::size_t r = 1; r < parsed.rows.size(); ++r) {
    const CsvRow& row = parsed.rows[r];
    // Drops surplus cells alone. Under a header of 5, the row "1,Smith,,R,M,," has 7 cells and
    // comes down to 5; a row shorter than the header is refused.
    std::size_t used = row.fields.size();
    while (used > header.fields.size() && row.fields[used - 1].empty()) --used;  // trailing empty cells
    if (used != header.fields.size()) {
      list.problems.push_back({row.line, 0,
                               std::to_string(used) + " fields where the header has " +
                                   std::to_string(header.fields.size())});
      continue;
    }
    Member m;
    m.line = row.line;
    std::array<bool, field_count> sound = list.present;  // given, and without a problem
    for (int f = 0; f < field_count; ++f) {
      if (!where[f]) continue;
      Problem p{row.line, 0, {}};
      std::string_view given = row.fields[*where[f]];
      int column = row.columns[*where[f]];
      // Takes off one apostrophe, and just where export would have put it: "'=x" loses it, "'t
      // Hooft" keeps it. The column moves along so that it still points at the value's first
      // character.
      if (guarded_field(static_cast<Field>(f)) && given.starts_with('\'') && formula_like(given.substr(1))) {
        given.remove_prefix(1);  // export's guard against a formula
        ++column;
      }
      std::optional<std::string> value = stored_value(static_cast<Field>(f), given, options, column, p);
      if (value)
        m.text[f] = *value;
      else
        list.problems.push_back(p), sound[f] = false;
    }
    check_member(m, sound, list.problems);
    // emplace keeps the first line for a number, so a third use also names the first. Empty
    // numbers get no message, since rows whose number was refused all share the empty key.
    if (auto [it, fresh] = numbers.emplace(m.number(), m.line); !fresh && !m.number().empty())
      list.problems.push_back(
          {m.line, 0, "number " + in_quotes(m.number()) + " is already on line " + std::to_string(it->second)});
    if (std::optional<std::string> note = layout_note(m, options.page)) list.notes.push_back({m.line, 0, *note});
    // The member is kept even when its row had problems, with the refused texts empty; members may
    // be used only when problems is empty.
    list.members.push_back(std::move(m));
  }
  // Dividing the limit keeps members times record_size within a signed 32-bit number without
  // forming a product that might overflow.
  if (list.members.size() > static_cast<std::size_t>(INT32_MAX / record_size))
    list.problems.push_back({parsed.rows.back().line, 0, "more members than one data file can address"});
  return list;
}

}  // namespace club
