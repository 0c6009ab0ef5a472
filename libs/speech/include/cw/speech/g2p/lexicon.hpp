// The pronunciation lexicon of the on-device voice and how one English word
// gets its phonemes from it: the word in three letter cases, short capital
// abbreviations read letter by letter, inflections of a known stem, splits
// at case changes or into a known beginning and a derivable rest, and
// spelling from the letter entries. There is no letter-to-sound rule.
//
// The lexicon is built once when the voice loads and is read-only after
// that: any number of threads may look words up at the same time. The word
// operations keep no state; "nothing" (std::nullopt) is an ordinary result.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cw/speech/error.hpp"

namespace cw::speech {

// The two dictionaries of the voice model's folder.
inline constexpr std::string_view gold_dictionary_name = "us_gold.json";
inline constexpr std::string_view silver_dictionary_name = "us_silver.json";

// Words longer than this (in characters) are not split: a pasted link or key
// goes straight to spelling instead of costing work that grows with the cube
// of its length. No word of a real text is that long.
inline constexpr std::size_t max_split_word_length = 64;

// Written form (exact text, case kept) -> phoneme text.
class Lexicon {
 public:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

  Lexicon() = default;
  Lexicon(std::initializer_list<Map::value_type> entries) : map_(entries) {}

  // The phonemes of exactly this written form, or nullptr.
  [[nodiscard]] const std::string* find(std::string_view written) const;
  // Sets the form's phonemes, replacing an earlier value.
  void set(std::string written, std::string phonemes);
  [[nodiscard]] std::size_t size() const { return map_.size(); }

  // From now on every find() adds one to `counter` (nullptr stops it): how
  // tests and benchmarks see the work a text costs. A copy counts into the
  // same counter, which must outlive the counting.
  void count_lookups(std::atomic<std::uint64_t>* counter) { lookups_ = counter; }

 private:
  Map map_;
  std::atomic<std::uint64_t>* lookups_ = nullptr;
};

// Builds the lexicon from the two dictionary texts. Each is one JSON object
// whose members map a written form to a text, or to an object whose text
// member "DEFAULT" is taken; other values and empty texts are skipped.
// Silver is read first, then gold, so gold wins, and inside one text a later
// member wins. A text that is not a JSON object fails with the JSON reader's
// message alone. Linear in the texts' length; keys and values are only text.
std::expected<Lexicon, SpeechError> build_lexicon(std::string_view gold_text, std::string_view silver_text);

// Reads us_gold.json, then us_silver.json, from the voice model's folder and
// builds the lexicon. A file that cannot be read whole as UTF-8 fails with
// "reading <file name>" over the cause.
std::expected<Lexicon, SpeechError> load_lexicon(const std::filesystem::path& folder);

// The phonemes of a word at split depth `depth` (0 at the top): its letter
// cases, capital abbreviations of 2 to 5 letters spelled, inflections, then
// (below depth 2, for words of at most max_split_word_length characters)
// case-change and compound splits.
std::optional<std::string> lookup_word(const Lexicon& lexicon, std::string_view word, int depth = 0);
// The word as written, lowercased, and lowercased with an ASCII capital first.
std::optional<std::string> lookup_cases(const Lexicon& lexicon, std::string_view word);
// The word derived from a stem: 's, plurals, -ed, -ing and -ly.
std::optional<std::string> lookup_inflected(const Lexicon& lexicon, std::string_view word);
// Every word character (letter or digit) upper-cased and looked up exactly;
// nothing when one is missing, the empty text when there is none.
std::optional<std::string> spell_letters(const Lexicon& lexicon, std::string_view word);

// The phonemes with the ending of a plural or 's ("ᵻz", "s" or "z") and of a
// past tense ("ᵻd", "t" or "d"), chosen by their last character.
std::string add_s_suffix(std::string_view phonemes);
std::string add_ed_suffix(std::string_view phonemes);

// A letter or digit: an ASCII one, or any alphabetic or numeric character.
bool is_word_character(char32_t c);

}  // namespace cw::speech
