#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "base/text_case.h"

namespace {

TEST(FormatTimeStamp, PadsTheDayWithABlankAndTheTimeWithZeros) {
  struct Case {
    platform::LocalTime time;
    const char* expected;
  };
  const Case cases[] = {
      {{3, 5, 7, 9, 3}, "Mar  5 07:09:03"},
      {{1, 2, 15, 4, 5}, "Jan  2 15:04:05"},
      {{12, 31, 23, 59, 59}, "Dec 31 23:59:59"},
      {{10, 10, 0, 0, 0}, "Oct 10 00:00:00"},
      {{2, 9, 12, 30, 1}, "Feb  9 12:30:01"},
  };
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const Case& c : cases) EXPECT_EQ(platform::formatTimeStamp(c.time), c.expected);
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(platform::formatTimeStamp({month, 15, 1, 2, 3}), std::string(months[month - 1]) + " 15 01:02:03");
  }
}

TEST(ToUpperCase, UpperCasesEveryLetterThatHasAnUpperCaseForm) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"driver path does not exist", "DRIVER PATH DOES NOT EXIST"},
      {"open /tmp/x: 123 _-[]", "OPEN /TMP/X: 123 _-[]"},
      {"caf\xC3\xA9 \xC3\xBC" "ber", "CAF\xC3\x89 \xC3\x9C" "BER"},                 // é ü
      {"stra\xC3\x9F" "e", "STRASSE"},                                              // ß has a two-letter form
      {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},                     // Greek
      {"\xD0\xBF\xD1\x83\xD1\x82\xD1\x8C", "\xD0\x9F\xD0\xA3\xD0\xA2\xD0\xAC"},     // Cyrillic
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},                     // no case: unchanged
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},                                     // Deseret, outside the BMP
      {"bad \xFF\xC3 byte", "BAD \xFF\xC3 BYTE"},                                   // invalid UTF-8 passes through
      {"line\nbreak", "LINE\nBREAK"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::toUpperCase(c.input), c.expected) << c.input;
}

// The type-ahead's test: the same answer as upper-casing the whole name and comparing, for ASCII,
// letters with other forms, a prefix that ends inside one, and bytes that are not UTF-8.
TEST(StartsWithIgnoringCase, AnswersAsUpperCasingTheWholeTextWould) {
  struct Case {
    const char* text;
    const char* upperPrefix;
    bool starts;
  };
  const Case cases[] = {
      {"d15000", "D15", true},
      {"D15000", "D15", true},
      {"d14999", "D15", false},
      {"d1", "D15", false},  // shorter than the prefix
      {"anything", "", true},
      {"", "A", false},
      {"caf\xC3\xA9s", "CAF\xC3\x89", true},                 // é
      {"caf\xC3\xA9s", "CAFE", false},
      {"stra\xC3\x9F" "e", "STRASS", true},                    // ß is SS
      {"stra\xC3\x9F" "e", "STRAS", true},                     // the prefix ends inside it
      {"stra\xC3\x9F" "e", "STRASE", false},
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92", true},         // Greek
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5", true},     // no case
      {"bad\xFFname", "BAD\xFF", true},                        // invalid UTF-8 as it is
      {"bad\xFFname", "BAD?", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::startsWithIgnoringCase(c.text, c.upperPrefix), c.starts) << c.text << " / " << c.upperPrefix;
    EXPECT_EQ(base::toUpperCase(c.text).starts_with(c.upperPrefix), c.starts) << "the table itself: " << c.text;
  }
}

}  // namespace
