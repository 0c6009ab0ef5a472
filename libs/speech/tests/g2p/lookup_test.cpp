#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cw/speech/g2p/lexicon.hpp"
#include "cw/speech/g2p/phonemizer.hpp"

namespace cw::speech {
namespace {

using Lookup = std::optional<std::string> (*)(const Lexicon&, std::string_view);

struct Case {
  std::string word;
  std::optional<std::string> phonemes;
};

void expect_lookups(const Lexicon& lexicon, Lookup lookup, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(lookup(lexicon, c.word), c.phonemes) << c.word;
}

std::optional<std::string> top_word(const Lexicon& lexicon, std::string_view word) {
  return lookup_word(lexicon, word, 0);
}

// Letter names as the dictionaries hold them: the capital letter as the key.
Lexicon with_letters(Lexicon lexicon, std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ") {
  for (const char letter : letters) lexicon.set(std::string(1, letter), std::string("<") + letter + ">");
  return lexicon;
}

TEST(WordLookup, LetterCases) {
  expect_lookups(
      {{"hello", "həlˈO"}}, top_word,
      {{"hello", "həlˈO"}, {"Hello", "həlˈO"}, {"HELLO", "həlˈO"}, {"hellO", "həlˈO"}, {"help", {}}});
  // As written first; then lowercased; then with an ASCII capital first.
  expect_lookups({{"Polish", "pˈOlɪʃ"}, {"polish", "pˈɑlɪʃ"}, {"John", "ʤˈɑn"}, {"Émile", "ˈAmil"}},
                 lookup_cases,
                 {{"Polish", "pˈOlɪʃ"},
                  {"polish", "pˈɑlɪʃ"},
                  {"POLISH", "pˈɑlɪʃ"},
                  {"JOHN", "ʤˈɑn"},
                  {"john", "ʤˈɑn"},
                  {"Émile", "ˈAmil"},
                  {"ÉMILE", {}},  // the first character is not one of a to z
                  {"", {}}});
  // U+2019 is only read as an apostrophe by the inflection rules.
  expect_lookups({{"o'clock", "əklˈɑk"}}, top_word, {{"o'clock", "əklˈɑk"}, {"o\u2019clock", {}}});
  expect_lookups({{"o\u2019clock", "əklˈɑk"}}, top_word, {{"o\u2019clock", "əklˈɑk"}});
}

TEST(WordLookup, ShortCapitalAbbreviationsAreSpelled) {
  const Lexicon letters = with_letters({{"cat", "kˈæt"}}, "ABCDEFGHIJKLMNOPQRSUVWXYZ");  // no T
  expect_lookups(letters, top_word,
                 {{"NASA", "<N><A><S><A>"},
                  {"US", "<U><S>"},
                  {"ABCDE", "<A><B><C><D><E>"},
                  {"ABCDEF", {}},   // six capitals: left to the phonemizer's spelling
                  {"T", {}},        // one capital is not an abbreviation
                  {"CAT", "kˈæt"},  // found as written before spelling
                  {"CATS", {}},     // spelled or nothing: rule 4 is not tried
                  {"cats", "kˈæts"}});
  EXPECT_EQ(spell_letters(letters, "ABCDEF"), "<A><B><C><D><E><F>");
  EXPECT_EQ(phonemize(letters, "ABCDEF").phonemes, "<A><B><C><D><E><F>");
}

TEST(WordLookup, Possessives) {
  struct Reading {
    std::string john;
    std::string possessive;
  };
  const std::vector<Reading> readings = {
      {"ʤˈɑn", "ʤˈɑnz"},
      {"ʤˈɑt", "ʤˈɑts"},
      {"ʤˈɑs", "ʤˈɑsᵻz"},
  };
  for (const auto& r : readings) {
    SCOPED_TRACE(r.john);
    const Lexicon lexicon{{"John", r.john}};
    expect_lookups(lexicon, top_word,
                   {{"John's", r.possessive}, {"John\u2019s", r.possessive}, {"JOHN'S", r.possessive}});
  }
  // Rule 2 decides alone: an unknown stem before 's gives nothing even when
  // the whole word would be a plural.
  expect_lookups({{"it'", "ˈɪt"}}, lookup_inflected, {{"it's", {}}});
}

TEST(WordLookup, Inflections) {
  expect_lookups(
      {{"stop", "stˈɑp"}}, lookup_inflected,
      {{"stopped", "stˈɑpt"}, {"stops", "stˈɑps"}, {"stopping", "stˈɑpɪŋ"}, {"Stopped", "stˈɑpt"}});
  expect_lookups({{"make", "mˈAk"}}, lookup_inflected,
                 {{"making", "mˈAkɪŋ"}, {"makes", "mˈAks"}, {"maked", "mˈAkt"}});
  expect_lookups({{"carry", "kˈɛɹi"}}, lookup_inflected, {{"carried", "kˈɛɹid"}, {"carries", "kˈɛɹiz"}});
  expect_lookups({{"need", "nˈid"}, {"box", "bˈɑks"}, {"quick", "kwˈɪk"}, {"wish", "wˈɪʃ"}}, lookup_inflected,
                 {{"needed", "nˈidᵻd"},
                  {"boxes", "bˈɑksᵻz"},
                  {"wished", "wˈɪʃt"},
                  {"quickly", "kwˈɪkli"},
                  {"needs", "nˈidz"},
                  {"box", {}},  // not derived: the word itself is lookup_cases' business
                  {"s", {}},
                  {"x", {}}});
  // A word that ends in "ss" is never cut to its last "s".
  expect_lookups({{"clas", "klˈæs"}}, top_word, {{"class", {}}, {"clas", "klˈæs"}});
  // Inflections reach only the lexicon's words, never a derived stem.
  expect_lookups({{"stop", "stˈɑp"}}, lookup_inflected, {{"stoppedly", {}}});
}

TEST(WordLookup, Splits) {
  expect_lookups({{"black", "blˈæk"}, {"board", "bˈɔɹd"}, {"room", "ɹˈum"}, {"mate", "mˈAt"}}, top_word,
                 {{"blackboard", "blˈækbˈɔɹd"},
                  {"Blackboard", "blˈækbˈɔɹd"},
                  {"blackboards", "blˈækbˈɔɹdz"},        // the rest is inflected
                  {"blackboardroom", "blˈækbˈɔɹdɹˈum"},  // split, and the rest split once more
                  {"blackboardroommate", {}}});          // a third split is not tried
  expect_lookups({{"black", "blˈæk"}, {"board", "bˈɔɹd"}},
                 [](const Lexicon& l, std::string_view w) { return lookup_word(l, w, 2); },
                 {{"blackboard", {}}});
  // A depth below 0 is the top: no more levels of splitting.
  expect_lookups({{"black", "blˈæk"}, {"board", "bˈɔɹd"}, {"room", "ɹˈum"}, {"mate", "mˈAt"}},
                 [](const Lexicon& l, std::string_view w) { return lookup_word(l, w, -3); },
                 {{"blackboardroom", "blˈækbˈɔɹdɹˈum"}, {"blackboardroommate", {}}});
  expect_lookups({{"i", "ˈI"}, {"phone", "fˈOn"}}, top_word, {{"iPhone", "ˈIfˈOn"}, {"iphone", {}}});
  expect_lookups(with_letters({{"parser", "pˈɑɹsɚ"}}), top_word,
                 {{"HTMLParser", "<H><T><M><L>pˈɑɹsɚ"}, {"htmlParser", {}}});
  // Digits are neither case: no cut at them.
  expect_lookups({{"mp", "ˌɛmpˈi"}, {"3", "θɹˈi"}, {"player", "plˈAɚ"}}, top_word, {{"mp3Player", {}}});
}

TEST(WordLookup, OnlyWordsUpToSixtyFourCharactersAreSplit) {
  const std::string a61(61, 'a');
  const std::string a62(62, 'a');
  const Lexicon lexicon{{a61, "ə"}, {a62, "ə"}, {"bbb", "b"}};
  EXPECT_EQ(lookup_word(lexicon, a61 + "bbb"), "əb");  // 64 characters
  EXPECT_EQ(lookup_word(lexicon, a62 + "bbb"), std::nullopt);
}

TEST(WordLookup, ALongTokenCostsLinearWork) {
  // A pasted link or key of 10,000 characters: split lookups would grow with
  // the cube of its length; it is spelled instead.
  const Lexicon letters = with_letters({{"abc", "ˈAbˌisˈi"}, {"def", "dˈɛf"}});
  std::string token;
  while (token.size() < 10'000) token += "abcdefghij";
  std::string spelled;
  for (const char ch : token) spelled += std::string("<") + static_cast<char>(ch - 'a' + 'A') + ">";
  std::atomic<std::uint64_t> lookups{0};
  Lexicon counted = letters;
  counted.count_lookups(&lookups);
  const Phonemized out = phonemize(counted, token);
  EXPECT_EQ(out.phonemes, spelled);
  EXPECT_LE(lookups.load(), token.size() + 20);
}

TEST(WordLookup, SpellsLettersAndDigits) {
  const Lexicon lexicon = with_letters({{"SS", "<SS>"}, {"2", "tˈu"}, {"É", "<É>"}}, "ABERST");
  expect_lookups(lexicon, spell_letters,
                 {{"ab", "<A><B>"},
                  {"R2", "<R>tˈu"},
                  {"b-a's", "<B><A><S>"},  // not word characters: skipped
                  {"straße", "<S><T><R><A><SS><E>"},
                  {"été", "<É><T><É>"},
                  {"'-\u2019 ?", ""},
                  {"", ""},
                  {"abc", {}},  // no C
                  {"a\xFF"
                   "b",
                   "<A><B>"}});
}

TEST(WordLookup, Endings) {
  struct Ending {
    std::string phonemes;
    std::string s;
    std::string ed;
  };
  const std::vector<Ending> cases = {
      {"bˈʌs", "bˈʌsᵻz", "bˈʌst"},   {"bˈʌz", "bˈʌzᵻz", "bˈʌzd"},
      {"wˈɪʃ", "wˈɪʃᵻz", "wˈɪʃt"},   {"ɡˈɑɹɑʒ", "ɡˈɑɹɑʒᵻz", "ɡˈɑɹɑʒd"},
      {"wˈɑʧ", "wˈɑʧᵻz", "wˈɑʧt"},   {"ʤˈʌʤ", "ʤˈʌʤᵻz", "ʤˈʌʤd"},
      {"stˈɑp", "stˈɑps", "stˈɑpt"}, {"sˈɪt", "sˈɪts", "sˈɪtᵻd"},
      {"lˈʊk", "lˈʊks", "lˈʊkt"},    {"lˈæf", "lˈæfs", "lˈæft"},
      {"bɹˈɛθ", "bɹˈɛθs", "bɹˈɛθt"}, {"nˈid", "nˈidz", "nˈidᵻd"},
      {"plˈA", "plˈAz", "plˈAd"},    {"", "z", "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_s_suffix(c.phonemes), c.s) << c.phonemes;
    EXPECT_EQ(add_ed_suffix(c.phonemes), c.ed) << c.phonemes;
  }
}

}  // namespace
}  // namespace cw::speech
