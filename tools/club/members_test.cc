// Member lists read in memory, on every host (the program's own runs are in
// the club tests): the encodings and forms spreadsheets save lists in.
#include "tools/club/members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using club::members_from_csv;

// Names all seven fields, so a row built on it needs seven cells, empty ones included.
const std::string header = "number,surname,first name,class,sex,handicap,index\r\n";

// The braces build a string of exactly two chars, so the NUL byte of an ASCII character is kept;
// appended as a C string it would be lost.
std::string utf16le(const std::u16string& text, bool mark) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (char16_t u : text) bytes += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return bytes;
}

std::string utf16be(const std::u16string& text) {
  std::string bytes = "\xFE\xFF";
  for (char16_t u : text) bytes += std::string{static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
  return bytes;
}

// One member is written in several encodings and with commas, tabs and semicolons. The separator
// is left unset, so it too must be found from each header.
TEST(ClubMembers, ListsInTheFormsSpreadsheetsSaveThemAreReadAlike) {
  // The double quotes belong to the CSV and the apostrophe inside them is the guard, so the first
  // name must come out as @SUM(A1).
  const std::u16string tabbed = u"number\tsurname\tfirst name\tclass\tsex\r\n1\tM\u00fcller\t\"'@SUM(A1)\"\tR\tM\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<club::ListEncoding> encoding;
  } cases[] = {
      {"UTF-8", "number,surname,first name,class,sex\n1,M\xc3\xbcller,'@SUM(A1),R,M\n", {}},
      {"UTF-16LE with a mark", utf16le(tabbed, true), {}},
      {"UTF-16LE without one", utf16le(tabbed, false), {}},
      {"UTF-16BE with a mark", utf16be(tabbed), {}},
      {"UTF-16 named", utf16le(tabbed, true), club::ListEncoding::utf16},
      {"UTF-8, the mark read as Windows-1252 and saved as UTF-8",
       "\"\xc3\xaf\xc2\xbb\xc2\xbfnumber\";surname;first name;class;sex\n1;M\xc3\xbcller;'@SUM(A1);R;M\n", {}},
      {"Windows-1252, the mark read as text and saved as it was",
       "\"\xEF\xBB\xBFnumber\";surname;first name;class;sex\n1;M\xfcller;'@SUM(A1);R;M\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    club::ListOptions options;
    options.encoding = c.encoding;
    club::MemberList list = members_from_csv(c.bytes, options);
    // The message is evaluated only when the assertion fails, and then problems has a front.
    ASSERT_TRUE(list.problems.empty()) << list.problems.front().text;
    ASSERT_EQ(list.members.size(), 1u);
    EXPECT_EQ(list.members[0].text[club::f_surname], "M\x81ller");  // code page 437
    EXPECT_EQ(list.members[0].text[club::f_first_name], "@SUM(A1)");
  }
}

// Checks the export form first and then reads it back through a whole list, so a change to one
// side alone shows up here.
TEST(ClubMembers, AFormulaGuardIsTakenOffAsItWasPutOn) {
  struct Case {
    std::string text, exported;
  } cases[] = {
      {"=1+1", "'=1+1"}, {"+Al", "'+Al"},     {"-Smith", "'-Smith"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},   {"\rx", "'\rx"},     {"'=x", "''=x"},       {"''-x", "'''-x"},
      {"'t Hooft", "'t Hooft"}, {"O'Neil", "O'Neil"}, {"'", "'"},    {"", ""},
      {"Smith=", "Smith="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(club::formula_guarded(c.text), c.exported);
    // A leading tab would be trimmed and a carriage return refused as a control, so these texts
    // are checked on the export side alone.
    if (c.text.find_first_of("\t\r") != std::string::npos) continue;  // no text import takes
    club::MemberList list = members_from_csv(header + "1,\"" + c.exported + "\",,R,M,,\r\n");
    // An empty surname is allowed a problem, since the field is needed; the other texts must read
    // without one.
    ASSERT_TRUE(list.problems.empty() || c.text.empty());
    if (!c.text.empty()) {
      EXPECT_EQ(list.members.at(0).text[club::f_surname], c.text);
    }
  }
}

}  // namespace
