/*
 * Turns written numbers into English words for the phonemizer. expand_number_word() cuts a word
 * into its number and its suffix, reads the number as a clock time or a plain number, and then
 * lets the suffix add a word or change the last one. number_words() chooses between decimals,
 * year-like pairs, digit-by-digit reading and cardinals, and cardinal_words() builds the last by
 * recursion over the scales. Words such as "twenty-one" stay one entry, which the ordinal ending
 * relies on.
 */
#include "cw/speech/g2p/numbers.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace cw::speech {
namespace {

constexpr std::array<std::string_view, 20> units = {
    "zero",     "one",     "two",     "three",     "four",     "five",     "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
};
// The first two are never used, since numbers below 20 come from the units.
constexpr std::array<std::string_view, 10> tens = {
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety",
};

struct Scale {
  std::uint64_t value;
  std::string_view word;
};
// Must run from largest to smallest: cardinal_words() takes the first scale that is not above the
// number.
constexpr std::array<Scale, 5> scales = {{
    {1'000'000'000'000, "trillion"},
    {1'000'000'000, "billion"},
    {1'000'000, "million"},
    {1'000, "thousand"},
    {100, "hundred"},
}};

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

void append(NumberWords& words, NumberWords more) {
  for (auto& w : more) words.push_back(std::move(w));
}

void append_each_digit(NumberWords& words, std::string_view text) {
  for (const char ch : text)
    if (is_digit(ch)) words.emplace_back(units[static_cast<std::size_t>(ch - '0')]);
}

// The number a text of ASCII digits stands for; false when a character is
// not a digit, the text is empty or the number does not fit.
bool read_decimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char ch : text) {
    if (!is_digit(ch)) return false;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. After
    // 1844674407370955161 a 5 still fits and gives the largest value, but a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

std::string ordinal_part(std::string_view part) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> irregular = {{
      {"one", "first"},
      {"two", "second"},
      {"three", "third"},
      {"five", "fifth"},
      {"eight", "eighth"},
      {"nine", "ninth"},
      {"twelve", "twelfth"},
  }};
  // Whole parts are compared, so "eight" becomes "eighth" here while "eighteen" goes on to the
  // plain "th".
  for (const auto& [cardinal, ordinal] : irregular)
    if (part == cardinal) return std::string(ordinal);
  if (part.ends_with('y')) return std::string(part.substr(0, part.size() - 1)) + "ieth";
  return std::string(part) + "th";
}

// Only the part after the last "-" changes: twenty-one gives twenty-first.
std::string ordinal(std::string_view word) {
  const std::size_t dash = word.rfind('-');
  if (dash == std::string_view::npos) return ordinal_part(word);
  return std::string(word.substr(0, dash + 1)) + ordinal_part(word.substr(dash + 1));
}

std::string plural(std::string_view word) {
  // "1990s" is read as "nineteen ninety", and its last word becomes "nineties".
  if (word.ends_with('y')) return std::string(word.substr(0, word.size() - 1)) + "ies";
  return std::string(word) + "s";
}

// Hours, then "o'clock" for whole hours, "oh" before minutes with a leading zero.
NumberWords clock_words(std::string_view number) {
  // The caller has made sure that there is a colon.
  const std::size_t colon = number.find(':');
  const std::string_view minutes = number.substr(colon + 1);
  NumberWords words = number_words(number.substr(0, colon));
  // Also true when nothing follows the colon. "10:00" gives "ten o'clock", "10:05" gives "ten oh
  // five" and "10:30" gives "ten thirty".
  if (minutes.find_first_not_of('0') == std::string_view::npos) {
    words.emplace_back("o'clock");
  } else {
    if (minutes.front() == '0') words.emplace_back("oh");
    append(words, number_words(minutes));
  }
  return words;
}

}  // namespace

NumberWords expand_number_word(std::string_view word) {
  // The search gives npos when the whole word is a number; the minimum turns that into the word's
  // length and leaves the suffix empty.
  const std::size_t number_length = std::min(word.find_first_not_of("0123456789,.:"), word.size());
  const std::string_view number = word.substr(0, number_length);
  const std::string_view suffix = word.substr(number_length);

  NumberWords words;
  if (number.find(':') != std::string_view::npos) {
    words = clock_words(number);
  } else {
    // Commas only group digits and would make read_decimal() fail: "1,000" is read as "1000".
    std::string plain;
    for (const char ch : number)
      if (ch != ',') plain += ch;
    words = number_words(plain);
  }

  // Suffixes are compared in lowercase, and the phonemizer lowers the word before it calls.
  if (suffix.empty()) return words;
  if (suffix == "%") {
    words.emplace_back("percent");
  } else if (suffix == "x" || suffix == "\u00D7") {
    words.emplace_back("times");
  } else if (suffix == "s") {
    if (!words.empty()) words.back() = plural(words.back());
  } else if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") {
    // Only the last word takes the ending: "121st" gives "one hundred twenty-first".
    if (!words.empty()) words.back() = ordinal(words.back());
  } else {
    // An unknown suffix becomes a word of its own: "10km" gives "ten" and "km".
    words.emplace_back(suffix);
  }
  return words;
}

NumberWords number_words(std::string_view digits) {
  const std::size_t point = digits.find('.');
  if (point != std::string_view::npos) {
    // Digits after the point are read singly, so zeros are kept: "3.05" gives "three point zero
    // five". With nothing before the point, the words begin with "point".
    NumberWords words = number_words(digits.substr(0, point));
    words.emplace_back("point");
    append_each_digit(words, digits.substr(point + 1));
    return words;
  }
  if (digits == "+" || digits == "-") return {};
  const std::string_view unsigned_digits = digits.starts_with('+') ? digits.substr(1) : digits;
  std::uint64_t v = 0;
  // A number too large for 64 bits is read digit by digit.
  if (!read_decimal(unsigned_digits, v)) {
    NumberWords words;
    append_each_digit(words, digits);
    return words;
  }
  // Four digits in this range are read in pairs: 1999 is "nineteen ninety-nine", 1905 "nineteen oh
  // five" and 1900 "nineteen hundred". 2000 to 2009 stay cardinals, as in "two thousand five". The
  // length is that of the written text, so a sign or a leading zero also leads to the cardinal.
  if (digits.size() == 4 && v >= 1100 && v <= 2099 && !(v >= 2000 && v <= 2009)) {
    NumberWords words = two_digit_words(static_cast<unsigned>(v / 100));
    const auto rest = static_cast<unsigned>(v % 100);
    if (rest == 0) {
      words.emplace_back("hundred");
    } else {
      if (rest < 10) words.emplace_back("oh");
      append(words, two_digit_words(rest));
    }
    return words;
  }
  return cardinal_words(v);
}

NumberWords cardinal_words(std::uint64_t n) {
  if (n < 100) return two_digit_words(static_cast<unsigned>(n));
  for (const auto& scale : scales) {
    if (n < scale.value) continue;
    // Quotient and remainder are both smaller than n, so the recursion ends. 2500000 gives "two
    // million" and then the words of 500000, "five hundred thousand". Trillions above 999 are
    // themselves read by scales.
    NumberWords words = cardinal_words(n / scale.value);
    words.emplace_back(scale.word);
    // A remainder of zero is left out, or 100 would end in "zero".
    if (n % scale.value != 0) append(words, cardinal_words(n % scale.value));
    return words;
  }
  return {};  // not reached: every n of 100 or more meets a scale
}

NumberWords two_digit_words(unsigned n) {
  if (n > 99)
    return cardinal_words(n);  // outside the contract: read it whole rather than index past the tables
  if (n < 20) return {std::string(units[n])};
  // 42 joins "forty" and "two" with a hyphen into one entry, while 40 stays "forty".
  std::string word(tens[n / 10]);
  if (n % 10 != 0) {
    word += '-';
    word += units[n % 10];
  }
  return {word};
}

}  // namespace cw::speech
