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
#include <cstring>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
//
// One open-addressing table over one buffer of texts: a lookup reads a slot
// and the bytes of one key and its value, which keeps the phonemizer's
// lookups cheap over a table of some hundred thousand forms.
class Lexicon {
 public:
  Lexicon() = default;
  Lexicon(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

  // The phonemes of exactly this written form, or nothing. The view lives as
  // long as the lexicon is not changed.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view written) const;
  // The same with the form's hash() already known. Inline: the phonemizer
  // looks up every word of a text.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view written, std::uint64_t hash) const {
    if (lookups_) lookups_->fetch_add(1, std::memory_order_relaxed);
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slot_of(written, hash)];
    if (slot.hash == 0) return std::nullopt;
    return entry_at(slot.entry).value;
  }

  // For callers that look up many forms in a row, so that the loads overlap:
  // start loading the form's slot, and later (once the slot is likely loaded)
  // the form's texts. Neither changes a result.
  [[nodiscard]] static std::uint64_t hash(std::string_view written) {
    // Every word of a text is hashed: its bytes are read eight at a time (a
    // shorter form in two overlapping reads), each read mixed in with
    // splitmix64's finaliser.
    const auto mix = [](std::uint64_t x) {
      x ^= x >> 30;
      x *= 0xBF58476D1CE4E5B9ULL;
      x ^= x >> 27;
      x *= 0x94D049BB133111EBULL;
      return x ^ (x >> 31);
    };
    const auto read = [](const char* at, auto bytes) {
      decltype(bytes) value = 0;
      std::memcpy(&value, at, sizeof value);
      return std::uint64_t{value};
    };
    const char* at = written.data();
    const std::size_t n = written.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    if (n >= 8) {
      std::size_t i = 0;
      for (; i + 8 <= n; i += 8) h = mix(h ^ read(at + i, std::uint64_t{}));
      if (i < n) h = mix(h ^ read(at + n - 8, std::uint64_t{}));
    } else if (n >= 4) {
      h = mix(h ^ (read(at, std::uint32_t{}) << 32 | read(at + n - 4, std::uint32_t{})));
    } else if (n > 0) {
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
      h = mix(h ^ (byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1)));
    }
    // The top bit marks a used slot.
    return h | (std::uint64_t{1} << 63);
  }
  void prefetch_slot(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  void prefetch_entry(std::uint64_t hash) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[hash & (slots_.size() - 1)];
    if (slot.hash == hash) __builtin_prefetch(bytes_.data() + slot.entry);
  }

  // Sets the form's phonemes, replacing an earlier value. Phonemes are kept
  // as valid UTF-8: an ill-formed sequence becomes U+FFFD.
  void set(std::string_view written, std::string_view phonemes);
  [[nodiscard]] std::size_t size() const { return size_; }

  // From now on every find() adds one to `counter` (nullptr stops it): how
  // tests and benchmarks see the work a text costs. A copy counts into the
  // same counter, which must outlive the counting.
  void count_lookups(std::atomic<std::uint64_t>* counter) { lookups_ = counter; }

 private:
  // 16 bytes, so that the table of a full dictionary stays small.
  struct Slot {
    std::uint64_t hash = 0;  // 0: empty; the top bit is set in every used slot
    std::size_t entry = 0;   // offset in bytes_ of the entry: sizes, key, value
  };
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  // Sizes are written as base-128 digits, low first, the high bit on all
  // but the last: one byte for any word.
  static std::size_t read_size(const char*& at) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*at++);
      n |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return n;
    }
  }
  [[nodiscard]] Entry entry_at(std::size_t offset) const {
    const char* at = bytes_.data() + offset;
    const std::size_t key_size = read_size(at);
    const std::size_t value_size = read_size(at);
    return {{at, key_size}, {at + key_size, value_size}};
  }
  [[nodiscard]] std::size_t slot_of(std::string_view written, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.hash == 0) return i;
      if (slot.hash == hash && entry_at(slot.entry).key == written) return i;
    }
  }
  void grow();

  std::string bytes_;
  std::vector<Slot> slots_;  // a power of two in size, at most 7/10 used
  std::size_t size_ = 0;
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
