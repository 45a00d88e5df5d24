/*
 * Checks the listing functions and the record's text access in memory, with no files or printer.
 * The record helper fills a MemberRecord through member_set_text, and most checks compare a line,
 * a type number or a list of passing types with a table of expected values. Where a text must lack
 * its NUL, which member_set_text cannot produce, the test copies bytes into the record itself.
 */
#include "roster/listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace member_layout;

// A text that does not fit is reported as a failure here, and the record is still returned with
// that field left as zeros.
MemberRecord record(std::string col1, std::string col2, std::string col3, std::string sex_text,
                    std::string class_text, std::string handicap, std::string index) {
  MemberRecord r;
  EXPECT_TRUE(member_set_text(r, column1_text, col1));
  EXPECT_TRUE(member_set_text(r, column2_text, col2));
  EXPECT_TRUE(member_set_text(r, column3_text, col3));
  EXPECT_TRUE(member_set_text(r, sex, sex_text));
  EXPECT_TRUE(member_set_text(r, member_class, class_text));
  EXPECT_TRUE(member_set_text(r, handicap_text, handicap));
  EXPECT_TRUE(member_set_text(r, index_text, index));
  return r;
}

// 32768 sets bit 15 and so reads as -32768. In "- 3" the space after the sign ends the number
// before a digit is seen, which gives 0.
TEST(ListingType, ReadsLikeA32BitNumberWhoseLow16BitsCount) {
  struct Case {
    const char* argument;
    std::int16_t type;
  } cases[] = {
      {"1", 1},      {"7", 7},           {"0", 0},       {"8", 8},         {"-1", -1},
      {"abc", 0},    {"3abc", 3},        {"65539", 3},   {"65536", 0},     {" \t\n+7", 7},
      {"-65533", 3}, {"32768", -32768},  {"", 0},        {"+", 0},         {"- 3", 0},
      {"3 4", 3},    {"0003", 3},        {"4294967299", 3},  // 2^32 + 3 wraps to 3
      {"x7", 0},     {"\v\f\r 2", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(listing_type_from(c.argument), c.type) << '"' << c.argument << '"';
}

TEST(ListingLine, TheExampleLineHas67CharactersInItsColumns) {
  std::string line = build_line(record("ABCDE", "FGHIJ", "123", "F", "J", "-3", "-1.5"));
  EXPECT_EQ(line, "ABCDE         FGHIJ         123 F J   -Handicap-> +3  -Index-> +1.5");
  ASSERT_EQ(line.size(), 67u);
  // Columns counted from 1.
  EXPECT_EQ(line.substr(5, 9), std::string(9, ' '));
  // FGHIJ starts at offset 14 and ends before 19; nine spaces bring column3_text to offset 28.
  EXPECT_EQ(line.substr(19, 9), std::string(9, ' '));
  EXPECT_EQ(line.substr(28, 3), "123");
  EXPECT_EQ(line.substr(34, 5), "J   -") << "three spaces between class and the label's dash";
  EXPECT_EQ(line.substr(36, 14), "  -Handicap-> ");
  EXPECT_EQ(line.substr(50, 2), "+3");
  EXPECT_EQ(line.substr(52, 11), "  -Index-> ");
  EXPECT_EQ(line.substr(63, 4), "+1.5");
}

// A 15-character first text leaves no space before "Ann" and takes one from the gap after it, so
// column3_text stays at offset 28. With empty texts the 33 spaces are 28 of filling, three
// separators and the label's own two.
TEST(ListingLine, SpacesFillUpToAColumnNotAFieldWidth) {
  struct Case {
    const char* name;
    MemberRecord r;
    std::string line;
  } cases[] = {
      {"15-character column1_text", record("ABCDEFGHIJKLMNO", "Ann", "7", "F", "R", "12", "11.9"),
       "ABCDEFGHIJKLMNOAnn          7 F R   -Handicap-> 12  -Index-> 11.9"},
      {"14-character column1_text", record("ABCDEFGHIJKLMN", "Ann", "7", "F", "R", "12", "11.9"),
       "ABCDEFGHIJKLMNAnn           7 F R   -Handicap-> 12  -Index-> 11.9"},
      {"first two texts reach 28", record("ABCDEFGHIJKLMNO", "PQRSTUVWXYZab", "7", "M", "J", "0", "0"),
       "ABCDEFGHIJKLMNOPQRSTUVWXYZab7 M J   -Handicap-> 0  -Index-> 0"},
      {"empty texts", record("", "", "", "", "", "", ""),
       std::string(33, ' ') + "-Handicap->   -Index-> "},
      {"every minus turned", record("Smith-Jones", "Mary-Ann", "1-2", "F", "R", "-3-", "-1-2-"),
       "Smith-Jones   Mary-Ann      1-2 F R   -Handicap-> +3+  -Index-> +1+2+"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_line(c.r), c.line) << c.name;
}

TEST(ListingLine, TextsRunToTheirNulButNeverPastTheRecord) {
  MemberRecord r;
  // column3_text fills its 8 bytes without a NUL and runs on into column1_text.
  std::memcpy(r.bytes.data(), "12345678", 8);
  ASSERT_TRUE(member_set_text(r, column1_text, "Lee"));
  ASSERT_TRUE(member_set_text(r, column2_text, "Al"));
  ASSERT_TRUE(member_set_text(r, sex, "M"));
  ASSERT_TRUE(member_set_text(r, member_class, "R"));
  ASSERT_TRUE(member_set_text(r, handicap_text, "5"));
  // index_text without a NUL up to the record's last byte: printed whole.
  std::string long_index(record_size - index_text.offset, '9');
  // Overwrites the zeros up to the end, so member_text finds no NUL and has to stop at the
  // record's size.
  std::memcpy(r.bytes.data() + index_text.offset, long_index.data(), long_index.size());
  std::string line = build_line(r);
  EXPECT_EQ(line, "Lee           Al            12345678Lee M R   -Handicap-> 5  -Index-> " + long_index);
  // 70 is 28 for the first two columns, 11 for 12345678Lee, 5 for sex and class with their spaces,
  // 14 and 11 for the labels and 1 for the handicap.
  EXPECT_EQ(line.size(), 70u + 1146u);
}

TEST(ListingFilter, ComparisonsAreExactAndCaseSensitive) {
  struct Case {
    const char* sex;
    const char* member_class;
    const char* passes;  // the types 1..7 that list the record
  } cases[] = {
      {"F", "R", "1 3 7"}, {"F", "J", "1 5 7"}, {"M", "R", "2 4 7"}, {"M", "J", "2 6 7"},
      {"f", "R", "7"},     {"FF", "R", "7"},    {"F", "r", "1 7"},
      {"M", "", "2 7"},    {"X", "Q", "7"},     {"", "", "7"},
  };
  for (const Case& c : cases) {
    MemberRecord r = record("A", "B", "1", c.sex, c.member_class, "1", "1");
    std::string passes;
    // -1, 0 and 8 lie outside the table; if one passed, its number would show up in the list.
    for (std::int16_t type : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8})
      if (passes_filter(type, r)) passes += (passes.empty() ? "" : " ") + std::to_string(type);
    EXPECT_EQ(passes, c.passes) << "sex \"" << c.sex << "\" class \"" << c.member_class << '"';
  }
}

TEST(MemberRecord, TextsMustFitTheirSpansWithTheirNul) {
  MemberRecord r;
  EXPECT_TRUE(member_set_text(r, column1_text, std::string(15, 'a')));
  EXPECT_FALSE(member_set_text(r, column1_text, std::string(16, 'b')));
  // The explicit length keeps the NUL inside the string; from the bare literal the string would be
  // just "a" and fit.
  EXPECT_FALSE(member_set_text(r, column2_text, std::string("a\0b", 3)));
  EXPECT_EQ(member_text(r, column1_text), std::string(15, 'a')) << "a refused text leaves the record alone";
  EXPECT_TRUE(member_set_text(r, index_text, std::string(1145, 'x')));
  EXPECT_FALSE(member_set_text(r, index_text, std::string(1146, 'x')));
}

}  // namespace
