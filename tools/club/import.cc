#include "tools/club/import.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "index/index.h"
#include "platform/dos_name.h"
#include "tools/club/csv.h"

namespace fs = std::filesystem;

namespace club {

namespace {

constexpr std::size_t roster_limit = 2001;  // records the roster visits at most

struct Column {
  const char* title;
  std::vector<std::string_view> names;  // as the header may spell it, normalised
  std::string Member::*field;
  member_layout::Field span;
  bool required;
};

const Column columns[] = {
    {"number", {"number", "no", "member number", "member no", "membership number"}, &Member::number,
     member_layout::column3_text, true},
    {"surname", {"surname", "last name", "family name"}, &Member::surname, member_layout::column1_text, true},
    {"first name", {"first name", "forename", "given name"}, &Member::first_name, member_layout::column2_text,
     false},
    {"class", {"class", "member class", "membership class"}, &Member::member_class, member_layout::member_class,
     true},
    {"sex", {"sex", "gender"}, &Member::sex, member_layout::sex, true},
    {"handicap", {"handicap", "hcp"}, &Member::handicap, member_layout::handicap_text, false},
    {"index", {"index", "handicap index", "hcp index"}, &Member::index, member_layout::index_text, false},
};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = ascii_upper(c);
  return u;
}

// Lower case, one blank between words, "_" and "-" as blanks, no final dot.
std::string normal_title(std::string_view s) {
  std::string n;
  for (char c : s) {
    if (c == '_' || c == '-' || c == '\t') c = ' ';
    if (c == ' ' && (n.empty() || n.back() == ' ')) continue;
    n += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  while (!n.empty() && (n.back() == ' ' || n.back() == '.')) n.pop_back();
  return n;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The texts end up in a file read in DOS text mode, where byte 13 is
// dropped and byte 26 ends the data, and on a printer: no control bytes.
std::string control_byte_in(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return std::to_string(c);
  return {};
}

void check_member(Member& m, std::vector<Problem>& problems) {
  auto problem = [&](const std::string& text) { problems.push_back({m.line, text}); };
  for (const Column& c : columns) {
    std::string& value = m.*c.field;
    if (std::string byte = control_byte_in(value); !byte.empty()) {
      problem(std::string(c.title) + " holds a control character (byte " + byte + ")");
      continue;
    }
    if (c.required && value.empty()) {
      problem(std::string(c.title) + " is empty");
      continue;
    }
    if (c.field == &Member::member_class || c.field == &Member::sex) value = upper(value);
    if ((c.field == &Member::handicap || c.field == &Member::index) && !value.empty() && value[0] == '+')
      value[0] = '-';
    std::size_t room = static_cast<std::size_t>(c.span.span) - 1;
    if (value.size() > room)
      problem(std::string(c.title) + " " + in_quotes(value) + " is " + std::to_string(value.size()) +
              " bytes long; at most " + std::to_string(room) + " fit");
  }
  if (!m.member_class.empty() && m.member_class != "R" && m.member_class != "J")
    problem("class must be R (regular) or J (junior), not " + in_quotes(m.member_class));
  if (!m.sex.empty() && m.sex != "F" && m.sex != "M") problem("sex must be F or M, not " + in_quotes(m.sex));
}

}  // namespace

MemberList members_from_csv(std::string_view csv) {
  MemberList list;
  CsvResult parsed = csv_parse(csv);
  if (!parsed.error.empty()) {
    list.problems.push_back({parsed.error_line, parsed.error});
    return list;
  }
  if (parsed.rows.empty()) {
    list.problems.push_back({1, "no header line naming the columns"});
    return list;
  }
  const CsvRow& header = parsed.rows.front();
  std::map<const Column*, std::size_t> where;  // column -> field number
  for (std::size_t f = 0; f < header.fields.size(); ++f) {
    std::string title = normal_title(header.fields[f]);
    for (const Column& c : columns)
      for (std::string_view name : c.names)
        if (title == name) {
          if (where.count(&c))
            list.problems.push_back({header.line, "two columns for " + std::string(c.title)});
          where[&c] = f;
        }
  }
  for (const Column& c : columns)
    if (c.required && !where.count(&c))
      list.problems.push_back({header.line, "no column for " + std::string(c.title) + " in the header"});
  if (!list.problems.empty()) return list;

  std::map<std::string, int> numbers;  // number -> line
  for (std::size_t r = 1; r < parsed.rows.size(); ++r) {
    const CsvRow& row = parsed.rows[r];
    if (row.fields.size() != header.fields.size()) {
      list.problems.push_back({row.line, std::to_string(row.fields.size()) + " fields where the header has " +
                                             std::to_string(header.fields.size())});
      continue;
    }
    Member m;
    m.line = row.line;
    for (const auto& [column, field] : where) m.*column->field = row.fields[field];
    check_member(m, list.problems);
    if (auto [it, fresh] = numbers.emplace(m.number, m.line); !fresh && !m.number.empty())
      list.problems.push_back({m.line, "number " + in_quotes(m.number) + " is already on line " +
                                           std::to_string(it->second)});
    list.members.push_back(std::move(m));
  }
  if (list.members.size() > static_cast<std::size_t>(INT32_MAX / member_layout::record_size))
    list.problems.push_back({parsed.rows.back().line, "more members than one data file can address"});
  return list;
}

std::string name_key(const Member& m) {
  std::string key = upper(m.surname);
  if (!m.first_name.empty()) key += " " + upper(m.first_name);
  if (key.size() > 24) key.resize(24);
  return key;
}

MemberRecord member_record(const Member& m) {
  MemberRecord record;
  for (const Column& c : columns) member_set_text(record, c.span, m.*c.field);
  return record;
}

namespace {

// The temporary directory of an import under way, removed however the
// program ends (the index library ends it with exit() on a failed file).
std::string pending_directory;
std::vector<fs::path> created_directories;  // those this import made for DIR, innermost first

void remove_pending_directory() {
  std::error_code ec;
  if (!pending_directory.empty()) fs::remove_all(pending_directory, ec);
  pending_directory.clear();
  for (const fs::path& made : created_directories) fs::remove(made, ec);  // only while empty
  created_directories.clear();
}

bool make_pending_directory(const fs::path& dir, std::string& error) {
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    std::atexit(remove_pending_directory);
    cleanup_registered = true;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".club-import-";
    for (int i = 0; i < 8; ++i) name += letters[random() % 36];
    std::error_code ec;
    fs::path p = dir / name;
    if (fs::create_directory(p, ec)) {
      pending_directory = p.string();
      return true;
    }
    if (ec) {
      error = "cannot write in " + dir.string() + ": " + ec.message();
      return false;
    }
  }
  error = "cannot find a free temporary name in " + dir.string();
  return false;
}

// Builds an index of the members through the library, in the current directory.
void write_index(const char* name, std::int16_t dups, const std::vector<Member>& members,
                 std::string (*key_of)(const Member&)) {
  IndexFile ix{};
  index_create(name, ix, dups);
  for (std::size_t i = 0; i < members.size(); ++i) {
    KeyEntry entry = *make_key_entry(key_of(members[i]), static_cast<std::int32_t>(i * member_layout::record_size));
    index_insert(entry, ix);  // numbers are unique: checked with the rows
  }
  index_close(ix);
}

std::string number_key(const Member& m) { return m.number; }

bool write_members(const fs::path& path, const std::vector<Member>& members) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Member& m : members) {
    MemberRecord r = member_record(m);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
  }
  out.close();
  return static_cast<bool>(out);
}

bool read_all(const std::string& path, std::string& text, std::string& error) {
  std::ostringstream s;
  if (path == "-") {
    s << std::cin.rdbuf();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::error_code ec(errno, std::generic_category());
      error = "cannot read " + path + ": " + ec.message();
      return false;
    }
    s << in.rdbuf();
    if (in.bad()) {
      error = "cannot read " + path;
      return false;
    }
  }
  text = s.str();
  return true;
}

int write_club(const std::vector<Member>& members, const std::string& dir_name, std::ostream& err) {
  auto fail = [&](const std::string& text) {
    err << "club: " << text << "\n";
    remove_pending_directory();
    return 1;
  };
  std::error_code ec;
  fs::path dir = fs::absolute(dir_name, ec);
  if (ec) return fail(dir_name + ": " + ec.message());
  for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p)); p = p.parent_path())
    created_directories.push_back(p);
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) return fail(dir_name + " is not a directory" + (ec ? ": " + ec.message() : ""));

  // Each file replaces the one the programs would open, whatever its case.
  const char* const names[] = {"number.inx", "name.inx", "members.dta"};
  fs::path destination[3];
  for (int i = 0; i < 3; ++i) {
    destination[i] = platform::dos_host_name(names[i], dir.string()).path;
    if (fs::exists(fs::symlink_status(destination[i])) && !fs::is_regular_file(fs::symlink_status(destination[i])))
      return fail(destination[i].string() + " is there and is not a plain file; it is left as it is");
  }

  std::string error;
  if (!make_pending_directory(dir, error)) return fail(error);
  fs::path work = pending_directory;
  if (!write_members(work / "members.dta", members)) return fail("cannot write " + (work / "members.dta").string());
  fs::path cwd = fs::current_path(ec);
  fs::current_path(work, ec);
  if (ec) return fail("cannot enter " + work.string() + ": " + ec.message());
  write_index("number.inx", 0, members, number_key);
  write_index("name.inx", 1, members, name_key);
  fs::current_path(cwd, ec);

  for (int i = 0; i < 3; ++i) {
    fs::rename(work / names[i], destination[i], ec);
    if (ec) return fail("cannot put " + destination[i].string() + " in place: " + ec.message());
  }
  created_directories.clear();
  remove_pending_directory();
  return 0;
}

}  // namespace

int import_club(const std::string& csv_path, const std::string& dir, std::ostream& out, std::ostream& err) {
  std::string text, error;
  if (!read_all(csv_path, text, error)) {
    err << "club: " << error << "\n";
    return 1;
  }
  std::string shown = csv_path == "-" ? "standard input" : csv_path;
  MemberList list = members_from_csv(text);
  if (!list.problems.empty()) {
    for (const Problem& p : list.problems) err << "club: " << shown << ":" << p.line << ": " << p.text << "\n";
    err << "club: nothing was written; mend the rows above and import again\n";
    return 1;
  }
  if (int code = write_club(list.members, dir, err); code != 0) return code;
  out << "club: " << list.members.size() << " members imported into " << dir << "\n";
  if (list.members.size() > roster_limit)
    err << "club: note: the roster lists only the first " << roster_limit << " members in name order\n";
  return 0;
}

}  // namespace club
