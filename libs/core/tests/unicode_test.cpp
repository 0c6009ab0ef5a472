/*
 * Checks the UTF-8 and character functions against tables of written-out bytes and, for white
 * space, against ICU's own property over the whole code point range. Malformed input runs through
 * most of the tests: decoding, counting, cutting, trimming and case mapping each have to cope with
 * stray or cut-off bytes. The conversion test ties validity, replacement and counting together, so
 * a change to how faults are grouped has to be made in all three.
 */
#include "cw/core/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

namespace cw::unicode {
namespace {

// `count` is the number of scalars after conversion, where each replacement character counts as
// one; it must hold for `input` and `expected` alike.
struct Lossy {
  std::string input;
  std::string expected;
  std::size_t count;
};

TEST(Unicode, LossyConversionReplacesEachMaximalSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x9F" and
  // "e" written as one would read as a single escape too large for a char.
  const std::vector<Lossy> cases = {
      {"", "", 0},
      {"plain", "plain", 5},
      {"Stra\xC3\x9F"
       "e \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
       "Stra\xC3\x9F"
       "e \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
       11},
      // Unicode's own example: a truncated 4-byte, a truncated 3-byte and a
      // lone lead each give one U+FFFD; stray continuations one each.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d", 10},
      {"\xC0\xAF", fffd + fffd, 2},                        // overlong "/"
      {"\xE0\x80\xAF", fffd + fffd + fffd, 3},             // overlong, second byte out of range
      {"\xED\xA0\x80", fffd + fffd + fffd, 3},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 4},  // past U+10FFFF
      {"\xF5", fffd, 1},
      {"ok\xE4\xB8", "ok" + fffd, 3},  // cut off at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Input is valid exactly when conversion leaves it unchanged, so the table needs no separate
    // flag.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    EXPECT_EQ(to_valid_utf8(c.input), c.expected);
    EXPECT_EQ(scalar_count(c.input), c.count);
    EXPECT_EQ(scalar_count(c.expected), c.count);
    // Converted text must itself be valid, or converting it again could change it.
    EXPECT_TRUE(is_valid_utf8(c.expected));
  }
}

TEST(Unicode, DecodesFromEitherEnd) {
  std::string_view s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  EXPECT_EQ(decode_last(s).scalar, U'\U0001F600');
  EXPECT_EQ(decode_last(s).length, 4u);
  EXPECT_EQ(decode_last("x\xA9").length, 1u);  // a stray continuation is one fault
  EXPECT_FALSE(decode_last("x\xA9").well_formed);
  // The last byte follows a complete two-byte character and belongs to nothing, so the fault is
  // that byte alone.
  EXPECT_EQ(decode_last("\xC3\xA9\xA9").length, 1u);
  // A lead with one of its two continuations is a single fault of both bytes, as in the forward
  // conversion above.
  EXPECT_EQ(decode_last("\xE4\xB8").length, 2u);
  // pop_front shortens `s` itself, which ends the loop; checks that need the whole text come
  // before it.
  std::vector<char32_t> seen;
  while (!s.empty()) seen.push_back(pop_front(s));
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'é', U'中', U'\U0001F600'}));

  std::string out;
  // The last two values, a surrogate and one past U+10FFFF, cannot be encoded; each is appended as
  // U+FFFD.
  for (char32_t c : {U'a', U'é', U'中', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}})
    append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, FirstScalarsCutsBetweenCharacters) {
  // The limit counts characters, not bytes: these four take five bytes.
  EXPECT_EQ(first_scalars("caf\xC3\xA9 au lait", 4), "caf\xC3\xA9");
  EXPECT_EQ(first_scalars("\xE4\xB8\xAD\xE6\x96\x87", 1), "\xE4\xB8\xAD");
  EXPECT_EQ(first_scalars("abc", 10), "abc");
  EXPECT_EQ(first_scalars("abc", 0), "");
}

TEST(Unicode, FirstBytesCutsBeforeTheCharacterThatWouldNotFit) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
  struct Case {
    std::string text;
    std::size_t max;
    std::string out;
  };
  // The limit is in bytes: with 7, the second emoji would end at byte 8, so only the first four
  // bytes stay; with 8 both fit.
  const std::vector<Case> cases{
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {emoji + emoji, 7, emoji},
      {emoji + emoji, 8, emoji + emoji},
      {"a" + emoji, 4, "a"},
      {"\xE4\xB8\xAD\xE6\x96\x87", 5, "\xE4\xB8\xAD"},
      {emoji, 0, ""},
      // A cut-off character at the end counts as one.
      {"ab\xF0\x9F", 3, "ab"},
      {"ab\xF0\x9F", 4, "ab\xF0\x9F"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_bytes(c.text, c.max), c.out) << c.text << " " << c.max;
}

TEST(Unicode, WhiteSpaceTableMatchesUnicodeProperty) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // ASSERT stops at the first mismatch, where EXPECT could print a failure for each of over a
    // million values. Surrogates are checked too.
    ASSERT_EQ(is_white_space(static_cast<char32_t>(c)), u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0) << c;
  }
}

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 \t word \xC2\xA0\n"), "word");  // ideographic space, NBSP
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // zero-width space is not white space
  // A malformed byte is not white space: it stays as it is, neither trimmed nor replaced.
  EXPECT_EQ(trim_white_space(" \x80 "), "\x80");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Unicode, Classes) {
  struct Class {
    char32_t c;
    bool alphabetic;
    bool numeric;
    bool uppercase;
    bool lowercase;
  };
  // The classes are not exclusive: a Roman numeral character is both alphabetic and numeric, and
  // also has case. The titlecase U'ǅ' is alphabetic but neither upper nor lower case, so not being
  // one does not imply the other.
  const std::vector<Class> cases = {
      {U'a', true, false, false, true},   {U'Z', true, false, true, false},
      {U'é', true, false, false, true},   {U'É', true, false, true, false},
      {U'ß', true, false, false, true},   {U'中', true, false, false, false},
      {U'ا', true, false, false, false},  {U'ー', true, false, false, false},
      {U'7', false, true, false, false},  {U'٣', false, true, false, false},
      {U'Ⅻ', true, true, true, false},    {U'ⅻ', true, true, false, true},
      {U'½', false, true, false, false},  {U'-', false, false, false, false},
      {U'#', false, false, false, false}, {U'😀', false, false, false, false},
      {U' ', false, false, false, false}, {U'ª', true, false, false, true},
      {U'ǅ', true, false, false, false},  {U'Σ', true, false, true, false},
      {U'ς', true, false, false, true},   {U'ⓐ', true, false, false, true},
      {U'Ⓐ', true, false, true, false},
  };
  for (const auto& c : cases) {
    // Cast to an integer so that a failure names the code point as a number.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_uppercase(c.c), c.uppercase);
    EXPECT_EQ(is_lowercase(c.c), c.lowercase);
  }
}

TEST(Unicode, FullCaseMapping) {
  struct Case {
    std::string text;
    std::string upper;
    std::string lower;
  };
  // Mapping can change the length, as one sharp s becomes two letters, and can depend on position,
  // as a capital sigma at the end of a word gets its own lower-case form. Upper and lower are both
  // made from `text`, since neither undoes the other. A malformed byte becomes U+FFFD in both
  // directions.
  const std::vector<Case> cases = {
      {"Stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"\xEF\xAC\x81le", "FILE", "\xEF\xAC\x81le"},                             // ligature fi
      {"\xC4\xB0stanbul", "\xC4\xB0STANBUL", "i\xCC\x87stanbul"},               // dotted capital I
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",  // final sigma
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"\xE4\xB8\xAD\xE6\x96\x87 mp4", "\xE4\xB8\xAD\xE6\x96\x87 MP4", "\xE4\xB8\xAD\xE6\x96\x87 mp4"},
      {"a\xFF"
       "b",
       "A\xEF\xBF\xBD"
       "B",
       "a\xEF\xBF\xBD"
       "b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_upper(c.text), c.upper);
    EXPECT_EQ(to_lower(c.text), c.lower);
  }
}

}  // namespace
}  // namespace cw::unicode
