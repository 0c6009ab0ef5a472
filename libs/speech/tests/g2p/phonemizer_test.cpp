/*
 * Tests phonemize() with a table of texts and their exact results, with a pronunciation that holds
 * a broken byte, and with 3000 generated texts held to general rules. A span's start and end count
 * characters of the phoneme string, not bytes, and the end is one past the word's last character.
 * The table and the generated test both start from words(), which the generated test copies before
 * adding entries.
 */
#include "cw/speech/g2p/phonemizer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cw/core/unicode.hpp"

namespace cw::speech {
namespace {

// Built on the first call and kept, so the pointer that Case takes by default stays valid for the
// whole run.
const Lexicon& words() {
  static const Lexicon lexicon{
      {"wait", "wˈAt"},
      {"what", "wˈʌt"},
      {"hi", "hˈI"},
      {"b", "bˈi"},
      {"well", "wˈɛl"},
      {"known", "nˈOn"},
      {"the", "ðˈi"},
      {"end", "ˈɛnd"},
      {"apple", "ˈæpəl"},
      {"to", "tˈu"},
      {"a", "ˈA"},
      {"go", "ɡˈO"},
      {"three", "θɹˈi"},
      {"point", "pˈYnt"},
      {"one", "wˈʌn"},
      {"four", "fˈɔɹ"},
      {"ten", "tˈɛn"},
      {"thirty", "θˈɜɹti"},
      {"fourteen", "fˌɔɹtˈin"},
      {"hello", "həlˈO"},
      {"don't", "dˈOnt"},
      {"nineteen", "nˌInˈtin"},
      {"eighty", "ˈAti"},
      {"stress", "ˈ"},
  };
  return lexicon;
}

struct Case {
  std::string text;
  std::string phonemes;
  std::vector<WordSpan> spans;
  const Lexicon* lexicon = &words();
};

TEST(Phonemizer, EdgeCases) {
  // The lexicon of the ordinal example: "the" is read by P(twenty)'s first sound.
  static const Lexicon ordinal{{"the", "ðˈi"}, {"twenty", "twˈɛnti"}, {"first", "fˈɜɹst"}};
  // The word is lowercased before its suffix is cut off.
  static const Lexicon suffix{{"three", "θɹˈi"}, {"D", "X"}, {"d", "dˈi"}};
  // Positions can be counted by hand: in "wˈAt. wˈʌt?!" the first word fills 0 to 4, the full stop
  // is at 4 and the space at 5, so the next word starts at 6. Marks lie outside the span, yet the
  // first one joins the word's text. A number keeps one span over its spaces: 3.14 takes
  // 4+1+5+1+4+1+4 = 20. The unknown qqq leaves no span, and its comma goes to hello.
  const std::vector<Case> cases = {
      {"", "", {}},
      {"   \n\t ", "", {}},
      {", .", ",.", {}},
      {"Wait... what?!", "wˈAt. wˈʌt?!", {{"Wait.", 0, 4}, {"what?", 6, 10}}},
      {"Hi!?", "hˈI!?", {{"Hi!", 0, 3}}},
      {"Hi", "hˈI", {{"Hi", 0, 3}}},
      {"(Hi)", "hˈI", {{"Hi", 0, 3}}},
      {"\u201CHi\u201D", "hˈI", {{"Hi", 0, 3}}},
      {"\"Hi\" 'Hi'", "hˈI hˈI", {{"Hi", 0, 3}, {"Hi", 4, 7}}},
      {"a - b", "ɐ— bˈi", {{"a—", 0, 1}, {"b", 3, 6}}},
      {"well-known", "wˈɛl nˈOn", {{"well-known", 0, 9}}},
      {"don't", "dˈOnt", {{"don't", 0, 5}}},
      {"The end", "ði ˈɛnd", {{"The", 0, 2}, {"end", 3, 7}}},
      {"go the", "ɡˈO ðə", {{"go", 0, 3}, {"the", 4, 6}}},
      {"the, apple", "ði, ˈæpəl", {{"the,", 0, 2}, {"apple", 4, 9}}},
      {"the go", "ðə ɡˈO", {{"the", 0, 2}, {"go", 3, 6}}},
      {"To end", "tʊ ˈɛnd", {{"To", 0, 2}, {"end", 3, 7}}},
      {"TO go", "tə ɡˈO", {{"TO", 0, 2}, {"go", 3, 6}}},
      {"A end", "ɐ ˈɛnd", {{"A", 0, 1}, {"end", 2, 6}}},
      {"to a end", "tʊ ɐ ˈɛnd", {{"to", 0, 2}, {"a", 3, 4}, {"end", 5, 9}}},  // P(a), not ɐ, decides
      {"the stress", "ðə ˈ", {{"the", 0, 2}, {"stress", 3, 4}}},  // only stress marks: a consonant
      {"hello qqq, end", "həlˈO, ˈɛnd", {{"hello,", 0, 5}, {"end", 7, 11}}},
      {"The 21st.", "ðə twˈɛnti fˈɜɹst.", {{"The", 0, 2}, {"21st.", 3, 17}}, &ordinal},
      {"3.14", "θɹˈi pˈYnt wˈʌn fˈɔɹ", {{"3.14", 0, 20}}},
      {"10:30", "tˈɛn θˈɜɹti", {{"10:30", 0, 11}}},
      {"3. 14", "θɹˈi. fˌɔɹtˈin", {{"3.", 0, 4}, {"14", 6, 14}}},
      {"1984", "nˌInˈtin ˈAti fˈɔɹ", {{"1984", 0, 18}}},
      {"3D", "θɹˈi dˈi", {{"3D", 0, 8}}, &suffix},
      {"Hi; go: end\u2026 what",
       "hˈI; ɡˈO: ˈɛnd… wˈʌt",
       {{"Hi;", 0, 3}, {"go:", 5, 8}, {"end…", 10, 14}, {"what", 16, 20}}},
      {"end\u2026. Hi", "ˈɛnd… hˈI", {{"end…", 0, 4}, {"Hi", 6, 9}}},
      {"Hi # go & end \u2014 hi",
       "hˈI ɡˈO ˈɛnd— hˈI",
       {{"Hi", 0, 3}, {"go", 4, 7}, {"end—", 8, 12}, {"hi", 14, 17}}},
  };
  // Each also read into one result used again from case to case: nothing
  // of what it held before is left in it.
  Phonemized reused{"ˈOld fˈOnimz, lˈɔŋɡəɹ ðæn ˈɛni", {{"old", 0, 4}, {"phonemes,", 5, 12}, {"longer", 14, 21}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Phonemized out = phonemize(*c.lexicon, c.text);
    EXPECT_EQ(out.phonemes, c.phonemes);
    EXPECT_EQ(out.words, c.spans);
    // The rows without words matter most here: returning early on them without clearing would
    // leave the old words behind.
    phonemize(*c.lexicon, c.text, reused);
    EXPECT_EQ(reused, out);
  }
}

// The literal is broken after the byte because d is a hex digit and would otherwise be read as
// part of the escape.
TEST(Phonemizer, PositionsCountCharactersOfValidText) {
  // Phonemes given with an ill-formed byte are kept as U+FFFD, one character.
  const Lexicon lexicon{{"bad",
                         "b\xFF"
                         "d"},
                        {"hi", "hˈI"}};
  const Phonemized out = phonemize(lexicon, "bad hi");
  EXPECT_EQ(out.phonemes,
            "b\uFFFD"
            "d hˈI");
  // U+FFFD takes three bytes, so counting bytes would start hi at 6; counting characters starts it
  // at 4.
  EXPECT_EQ(out.words, (std::vector<WordSpan>{{"bad", 0, 3}, {"hi", 4, 7}}));
  EXPECT_EQ(unicode::scalar_count(out.phonemes), 7u);
}

bool is_kept_mark(char32_t c) {
  return std::u32string_view(U".,!?;:\u2014\u2026").find(c) != std::u32string_view::npos;
}

TEST(Phonemizer, GeneratedTextKeepsItsSpansInOrder) {
  Lexicon lexicon = words();
  for (const char letter : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXY"))
    lexicon.set(std::string(1, letter), "ˈɛ");
  for (const char* number :
       {"two", "five", "six", "seven", "eight", "nine", "hundred", "thousand", "twenty", "zero"})
    lexicon.set(number, "nˈʌm");
  lexicon.set("Я", "jˈa");
  // Pieces are joined with nothing between them, so words, digits and marks also run together.
  // Among them are broken UTF-8 and 2^64, one more than 64 bits can hold; the space is listed
  // three times to be drawn more often.
  const std::vector<std::string> pieces = {
      "hello",    "The",
      "a",        "to",
      "WAIT",     "wellknown",
      "iPhone",   "NASA",
      "zz",       "Ab'c",
      "x",        "12",
      "3",        "0",
      "1990",     "12:30",
      "3.5",      "1,000",
      "21st",     "50",
      "007",      "18446744073709551616",
      "Я",        "中文",
      "Ωμέγα",    "e\u0301",
      "😀",        "\xFF",
      "\xE2\x80", " ",
      " ",        " ",
      "\n",       "-",
      "'",        "\u2019",
      ",",        ".",
      ":",        "%",
      "\u00D7",   "(",
      ")",        "\"",
      "\u201C",   "\u201D",
      "\u2026",   "\u2014",
      "!",        "?",
      ";",        "#",
      "x",        "s",
  };
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 random(81);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    SCOPED_TRACE(text);
    const Phonemized out = phonemize(lexicon, text);
    ASSERT_TRUE(unicode::is_valid_utf8(out.phonemes));
    const std::size_t total = unicode::scalar_count(out.phonemes);
    std::size_t previous_end = 0;
    std::size_t searched_from = 0;
    for (const WordSpan& span : out.words) {
      ASSERT_LT(span.start, span.end);
      ASSERT_LE(span.end, total);
      ASSERT_LE(previous_end, span.start);
      previous_end = span.end;
      // The written word is the next piece of the text; marks may follow it.
      std::string_view written = span.text;
      // Marks are stripped because they can differ from the input: the hyphen in "a - b" comes out
      // as an em dash. The length is in bytes, so a three-byte mark goes whole.
      while (!written.empty() && is_kept_mark(unicode::decode_last(written).scalar))
        written.remove_suffix(unicode::decode_last(written).length);
      ASSERT_FALSE(written.empty()) << span.text;
      // Searching from the end of the last match pairs a repeated word with its next occurrence
      // and fails a word that is out of order. Pieces that gave no span are skipped over. These
      // are byte offsets in the input, unlike the span's positions.
      const std::size_t at = text.find(written, searched_from);
      ASSERT_NE(at, std::string::npos) << span.text;
      searched_from = at + written.size();
    }
  }
}

}  // namespace
}  // namespace cw::speech
