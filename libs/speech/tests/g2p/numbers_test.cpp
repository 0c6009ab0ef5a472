/*
 * Pins how written numbers are turned into the English words to be spoken. The first test covers
 * whole tokens with their suffixes, clock times, decimals and years through expand_number_word;
 * the second covers the functions for bare digit texts and for plain values. Each result is a list
 * of words in which a compound such as "eighty-four" is a single element.
 */
#include "cw/speech/g2p/numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw::speech {
namespace {

// Used by both tests: a text as written and the exact list of words expected for it.
struct Case {
  std::string written;
  NumberWords words;
};

// Four-digit numbers from 1100 to 2099 are read as years in two halves: 1984 is 19 and 84, and
// 1905 gets an "oh" before its single digit. 2000 and 2005 are plain cardinals, as is 2100.
// Ordinals and plurals change only the last word, so 100th gives "one", "hundredth". A time with
// seconds keeps its first part as a number and says the rest digit by digit. Trillion is the
// largest unit, so 10 to the 15th is "one thousand trillion".
TEST(Numbers, ExpandsWrittenNumbers) {
  const std::vector<Case> cases = {
      {"0", {"zero"}},
      {"007", {"seven"}},
      {"0800", {"eight", "hundred"}},  // four characters, but below 1100
      {"2000", {"two", "thousand"}},
      {"2005", {"two", "thousand", "five"}},
      {"2010", {"twenty", "ten"}},
      {"1100", {"eleven", "hundred"}},
      {"2100", {"two", "thousand", "one", "hundred"}},
      {"1984", {"nineteen", "eighty-four"}},
      {"1905", {"nineteen", "oh", "five"}},
      {"1900", {"nineteen", "hundred"}},
      {"2024", {"twenty", "twenty-four"}},
      {"1,500", {"fifteen", "hundred"}},  // commas go before the year test
      {"1,234,567",
       {"one", "million", "two", "hundred", "thirty-four", "thousand", "five", "hundred", "sixty-seven"}},
      {"123", {"one", "hundred", "twenty-three"}},
      {"1000001", {"one", "million", "one"}},
      {"2500", {"two", "thousand", "five", "hundred"}},
      {"21st", {"twenty-first"}},
      {"1st", {"first"}},
      {"1th", {"first"}},
      {"2nd", {"second"}},
      {"3rd", {"third"}},
      {"4th", {"fourth"}},
      {"5th", {"fifth"}},
      {"8th", {"eighth"}},
      {"9th", {"ninth"}},
      {"11th", {"eleventh"}},
      {"20th", {"twentieth"}},
      {"100th", {"one", "hundredth"}},
      {"1000000th", {"one", "millionth"}},
      {"12th", {"twelfth"}},
      {"1990s", {"nineteen", "nineties"}},
      {"80s", {"eighties"}},
      {"5s", {"fives"}},
      {"10s", {"tens"}},
      {"50%", {"fifty", "percent"}},
      {"2x", {"two", "times"}},
      {"2\u00D7", {"two", "times"}},
      {"3\u00D74", {"three", "\u00D74"}},  // only a lone x or × reads as "times"
      {"3pm", {"three", "pm"}},
      {"12:30pm", {"twelve", "thirty", "pm"}},
      {"10:30:45", {"ten", "three", "zero", "four", "five"}},
      {"10:00", {"ten", "o'clock"}},
      {"9:05", {"nine", "oh", "five"}},
      {"10:30", {"ten", "thirty"}},
      {"3.14", {"three", "point", "one", "four"}},
      {"3.50", {"three", "point", "five", "zero"}},
      {"1.2.3", {"one", "point", "two", "three"}},  // after the first ".", digits only
      {"1,000.5", {"one", "thousand", "point", "five"}},
      {"3d", {"three", "d"}},
      // The largest unsigned 64-bit value: 18,446,744 trillion 73 billion 709 million 551 thousand 615.
      {"18446744073709551615",
       {"eighteen",   "million",  "four",          "hundred",  "forty-six", "thousand", "seven",  "hundred",
        "forty-four", "trillion", "seventy-three", "billion",  "seven",     "hundred",  "nine",   "million",
        "five",       "hundred",  "fifty-one",     "thousand", "six",       "hundred",  "fifteen"}},
      // One more does not fit: digit by digit.
      {"18446744073709551616",
       {"one",   "eight", "four", "four", "six",  "seven", "four", "four", "zero", "seven",
        "three", "seven", "zero", "nine", "five", "five",  "one",  "six",  "one",  "six"}},
      {"1000000000000000", {"one", "thousand", "trillion"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_number_word(c.written), c.words) << c.written;
}

// Texts that do not parse as an unsigned number are read character by character: digits and points
// are spoken and the rest is dropped, so "12a3" gives three words and "abc" none. 2099 and 1099
// stand at the edges of the year range, the first read as a year and the second as a cardinal.
TEST(Numbers, ReadsDigitTexts) {
  const std::vector<Case> cases = {
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"+12", {"twelve"}},
      {"-12", {"one", "two"}},  // no negatives: digit by digit
      {"12a3", {"one", "two", "three"}},
      {"abc", {}},
      {".5", {"point", "five"}},
      {"7.", {"seven", "point"}},
      {"+1984", {"one", "thousand", "nine", "hundred", "eighty-four"}},  // five characters: not a year
      {"2099", {"twenty", "ninety-nine"}},
      {"1099", {"one", "thousand", "ninety-nine"}},
  };
  for (const auto& c : cases) EXPECT_EQ(number_words(c.written), c.words) << c.written;
  // Zero has a word of its own only when it is the whole number: 100 ends after "hundred".
  EXPECT_EQ(cardinal_words(0), NumberWords{"zero"});
  EXPECT_EQ(cardinal_words(99), NumberWords{"ninety-nine"});
  EXPECT_EQ(cardinal_words(100), (NumberWords{"one", "hundred"}));
  // Tens and units join with a hyphen into one element. A round ten such as 90 has no unit part,
  // and the teens have words of their own.
  EXPECT_EQ(two_digit_words(42), NumberWords{"forty-two"});
  EXPECT_EQ(two_digit_words(90), NumberWords{"ninety"});
  EXPECT_EQ(two_digit_words(13), NumberWords{"thirteen"});
}

}  // namespace
}  // namespace cw::speech
