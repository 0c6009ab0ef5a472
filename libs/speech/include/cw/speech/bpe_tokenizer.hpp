// The text tokenizer of the voice-cloning model: byte-level byte-pair
// encoding as in the GPT-2 family, read from the model set's tokenizer.json.
// Only what the engine needs: load the file, turn text into ids. No
// decoding, no unknown-token id, no normalisation, no padding.
//
// Threads: a loaded tokenizer is read-only; encode() runs on any number of
// threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/speech/error.hpp"

namespace cw::speech {

// A token matched literally in the text before anything else.
struct AddedToken {
  std::string content;
  std::int64_t id = 0;
  friend bool operator==(const AddedToken&, const AddedToken&) = default;
};

// The (content, id) pairs of an `added_tokens` array, in file order; objects
// without a text content and an integer id are skipped, and anything but
// an array gives none.
std::vector<AddedToken> read_added_tokens(const json::Value* added_tokens);

// How the text is cut before merging: contractions ('s 't 're 've 'm 'll 'd),
// an optional space before a run of letters, digits or other characters,
// and whitespace runs that leave their last character to a following word.
std::vector<std::string_view> pre_tokenize(std::string_view text);

class BpeTokenizer {
 public:
  // The whole text of tokenizer.json. Errors: "reading tokenizer.json" over
  // the reader's message, "tokenizer.json has no vocab", "tokenizer.json has
  // no merges", "tokenizer.json has an empty added token", "no <|endoftext|>
  // token".
  static std::expected<BpeTokenizer, SpeechError> load(std::string_view text);

  // The ids of the text, always ending with the end-of-text id twice.
  [[nodiscard]] std::vector<std::int64_t> encode(std::string_view text) const;
  // Appends the ids of a text that holds no added token; a symbol outside
  // the vocabulary gives no id.
  void encode_plain(std::string_view text, std::vector<std::int64_t>& ids) const;
  // The rank of joining symbols i and i + 1, or none.
  [[nodiscard]] std::optional<std::size_t> merge_rank(const std::vector<std::string>& symbols,
                                                      std::size_t i) const;

  [[nodiscard]] std::int64_t end_of_text() const { return end_of_text_; }
  [[nodiscard]] const std::vector<AddedToken>& added_tokens() const { return added_; }
  // The character (as UTF-8) that stands for a byte inside symbols.
  [[nodiscard]] const std::string& byte_symbol(std::uint8_t byte) const { return byte_table_[byte]; }

 private:
  struct PairHash {
    using is_transparent = void;
    std::size_t operator()(std::pair<std::string_view, std::string_view> pair) const {
      const std::size_t a = std::hash<std::string_view>{}(pair.first);
      return a ^ (std::hash<std::string_view>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
    std::size_t operator()(const std::pair<std::string, std::string>& pair) const {
      return (*this)(std::pair<std::string_view, std::string_view>(pair.first, pair.second));
    }
  };
  struct PairEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return std::string_view(a.first) == std::string_view(b.first) &&
             std::string_view(a.second) == std::string_view(b.second);
    }
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::vector<AddedToken> added_;
  std::array<std::string, 256> byte_table_{};
  std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> vocab_;
  std::unordered_map<std::pair<std::string, std::string>, std::size_t, PairHash, PairEqual> ranks_;
  std::int64_t end_of_text_ = 0;
};

}  // namespace cw::speech
