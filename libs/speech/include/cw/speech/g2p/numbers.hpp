// Written numbers as English words, for the phonemizer: whole numbers over
// the range of an unsigned 64-bit integer, decimals, clock times, four-digit
// years, ordinals (21st), plurals (1990s), percentages and "times". Plain
// lowercase words; a tens-and-units number is one word with "-"
// (twenty-one). No "and", currency, negatives or fractions.
//
// Pure functions; none fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cw::speech {

using NumberWords = std::vector<std::string>;

// The words of a written word that begins with an ASCII digit (lowercased by
// the caller): its number part (digits, ",", "." and ":") read as a number
// or a clock time, then its suffix: "%", "s", "x" or "×", an ordinal ending,
// or any other suffix kept as one more word.
NumberWords expand_number_word(std::string_view word);
// A digit text, with a decimal part after "."; a four-digit year reads as
// one (1984: nineteen eighty-four); a text that is not a number that fits
// 64 bits is read digit by digit. No digits: no words.
NumberWords number_words(std::string_view digits);
// 123: one hundred twenty-three; scales up to trillion, repeated beyond.
NumberWords cardinal_words(std::uint64_t n);
// One word for 0 to 99. `n` must not exceed 99.
NumberWords two_digit_words(unsigned n);

}  // namespace cw::speech
