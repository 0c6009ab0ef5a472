#include "cw/speech/bpe_tokenizer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cw::speech {
namespace {

using Ids = std::vector<std::int64_t>;
using Pieces = std::vector<std::string_view>;

// Byte symbols: "Ġ" is the space, "Ã" and "©" the two bytes of é.
constexpr std::string_view kTokenizer = R"({
  "version": "1.0",
  "model": {
    "type": "BPE",
    "vocab": {"<|endoftext|>": 0, "a": 1, "b": 2, "c": 3, "d": 4, "Ġ": 5, "ab": 6, "Ġb": 7, "abc": 8,
              "'": 9, "t": 10, "'t": 11, "q": 1.5, "z": -3, "Ċ": 12},
    "merges": ["a b", "ab c", "Ġ b", "' t"]
  },
  "added_tokens": [
    {"id": 0, "content": "<|endoftext|>", "special": true},
    {"id": 100, "content": "[X]"},
    {"id": 101, "content": "[X]Y"},
    {"id": 102, "content": "[W]"},
    {"id": 103, "content": "[W]"},
    {"content": "no id"},
    {"id": 1.0, "content": "float id"},
    {"id": 104}
  ]
})";

BpeTokenizer load(std::string_view text) {
  auto tokenizer = BpeTokenizer::load(text);
  EXPECT_TRUE(tokenizer) << tokenizer.error().with_causes();
  return tokenizer ? std::move(*tokenizer) : BpeTokenizer{};
}

TEST(BpeTokenizer, PreTokenisation) {
  const struct {
    std::string_view text;
    Pieces pieces;
  } cases[] = {
      {"don't", {"don", "'t"}},
      {"DON'T", {"DON", "'", "T"}},
      {"a  b", {"a", " ", " b"}},
      {"word  ", {"word", "  "}},
      {"\nword", {"\n", "word"}},
      {" 's", {" '", "s"}},
      {"we'll go, 42 times!?", {"we", "'ll", " go", ",", " 42", " times", "!?"}},
      {"x \t\ny", {"x", " \t", "\n", "y"}},
      {"café 3½", {"café", " 3½"}},
      {" ", {" "}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pre_tokenize(c.text), c.pieces) << c.text;
}

TEST(BpeTokenizer, Encoding) {
  const BpeTokenizer tokenizer = load(kTokenizer);
  EXPECT_EQ(tokenizer.end_of_text(), 0);
  const struct {
    std::string_view text;
    Ids ids;
  } cases[] = {
      {"", {0, 0}},
      {"abc", {8, 0, 0}},
      {"abd", {6, 4, 0, 0}},
      {" b", {7, 0, 0}},
      {"a't", {1, 11, 0, 0}},
      {"\na", {12, 1, 0, 0}},
      // The token inside a word cuts it.
      {"ab<|endoftext|>c", {6, 0, 3, 0, 0}},
      // At one position the longer token wins; of equal ones the first listed.
      {"a[X]Yb", {1, 101, 2, 0, 0}},
      {"a[X]b", {1, 100, 2, 0, 0}},
      {"[W]", {102, 0, 0}},
      // Bytes outside the vocabulary vanish; a value that is not an integer
      // is no entry; negative ids are entries.
      {"a é", {1, 5, 0, 0}},
      {"qz", {-3, 0, 0}},
      // Objects without a text content and an integer id add nothing.
      {"no id", {5, 4, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenizer.encode(c.text), c.ids) << c.text;
  ASSERT_EQ(tokenizer.added_tokens().size(), 5u);
  EXPECT_EQ(tokenizer.added_tokens()[0], (AddedToken{"<|endoftext|>", 0}));
  EXPECT_EQ(tokenizer.added_tokens()[1], (AddedToken{"[X]Y", 101}));
}

TEST(BpeTokenizer, Merges) {
  const auto ranks = [](std::string_view merges) {
    const BpeTokenizer t =
        load(R"({"model":{"vocab":{"<|endoftext|>":0},"merges":)" + std::string(merges) + "}}");
    const std::vector<std::string> symbols{"a", "b", "c", "", "b", "d"};
    std::vector<std::optional<std::size_t>> out;
    for (std::size_t i = 0; i < symbols.size(); ++i) out.push_back(t.merge_rank(symbols, i));
    return out;
  };
  using Ranks = std::vector<std::optional<std::size_t>>;
  // Texts and pairs give the same ranks; skipped elements still count.
  EXPECT_EQ(ranks(R"(["a b", "nospace", "b c", 7, "b d"])"),
            (Ranks{0, 2, std::nullopt, std::nullopt, 4, std::nullopt}));
  EXPECT_EQ(ranks(R"([["a", "b"], ["x"], ["b", "c"], {}, ["b", "d", "more"]])"),
            (Ranks{0, 2, std::nullopt, std::nullopt, 4, std::nullopt}));
  // A pair element that is not a text is the empty text.
  EXPECT_EQ(ranks(R"([["c", 3]])")[2], 0u);
  // A repeated pair keeps its last rank, so "b c" now joins first.
  EXPECT_EQ(ranks(R"(["a b", "b c", "a b"])")[0], 2u);
  const BpeTokenizer repeated =
      load(R"({"model":{"vocab":{"<|endoftext|>":0,"a":1,"bc":2,"ab":3},"merges":["a b","b c","a b"]}})");
  EXPECT_EQ(repeated.encode("abc"), (Ids{1, 2, 0, 0}));
}

TEST(BpeTokenizer, EndOfTextAndBytes) {
  // No added tokens: the vocabulary's id.
  const BpeTokenizer plain = load(R"({"model":{"vocab":{"<|endoftext|>":7},"merges":[]}})");
  EXPECT_EQ(plain.end_of_text(), 7);
  EXPECT_EQ(plain.encode(""), (Ids{7, 7}));
  EXPECT_EQ(plain.encode("abc"), (Ids{7, 7}));
  // An added token is taken before the vocabulary's.
  EXPECT_EQ(
      load(
          R"({"model":{"vocab":{"<|endoftext|>":7},"merges":[]},"added_tokens":[{"id":9,"content":"<|endoftext|>"}]})")
          .end_of_text(),
      9);
  EXPECT_EQ(load(R"({"model":{"vocab":{"<|endoftext|>":7},"merges":[]},"added_tokens":{}})").end_of_text(),
            7);

  EXPECT_EQ(plain.byte_symbol('!'), "!");
  EXPECT_EQ(plain.byte_symbol(0), "\u0100");
  EXPECT_EQ(plain.byte_symbol(' '), "\u0120");
  EXPECT_EQ(plain.byte_symbol(127), "\u0121");
  EXPECT_EQ(plain.byte_symbol(160), "\u0142");
  EXPECT_EQ(plain.byte_symbol(173), "\u0143");
  EXPECT_EQ(plain.byte_symbol(174), "\u00AE");
  EXPECT_EQ(plain.byte_symbol(255), "\u00FF");
}

TEST(BpeTokenizer, LoadErrors) {
  const struct {
    std::string_view text;
    std::string error;
  } cases[] = {
      {"[1, 2]", "tokenizer.json has no vocab"},
      {R"({"model": {}})", "tokenizer.json has no vocab"},
      {R"({"model": {"vocab": []}})", "tokenizer.json has no vocab"},
      {R"({"model": {"vocab": {}}})", "tokenizer.json has no merges"},
      {R"({"model": {"vocab": {}, "merges": {}}})", "tokenizer.json has no merges"},
      {R"({"model": {"vocab": {}, "merges": []}})", "no <|endoftext|> token"},
      {R"({"model": {"vocab": {"<|endoftext|>": 1.5}, "merges": []}})", "no <|endoftext|> token"},
      {R"({"model": {"vocab": {"<|endoftext|>": 0}, "merges": []}, "added_tokens": [{"id": 5, "content": ""}]})",
       "tokenizer.json has an empty added token"},
  };
  for (const auto& c : cases) {
    auto loaded = BpeTokenizer::load(c.text);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_EQ(loaded.error().with_causes(), c.error) << c.text;
  }
  for (const std::string_view broken : {"{", R"({"model": 1} x)", ""}) {
    auto loaded = BpeTokenizer::load(broken);
    ASSERT_FALSE(loaded) << broken;
    EXPECT_EQ(loaded.error().text, "reading tokenizer.json") << broken;
    ASSERT_EQ(loaded.error().causes.size(), 1u) << broken;
    EXPECT_NE(loaded.error().causes[0], "") << broken;
  }
  // Space, tab, line feed and carriage return may surround the value.
  EXPECT_TRUE(BpeTokenizer::load(" \t\r\n{\"model\":{\"vocab\":{\"<|endoftext|>\":0},\"merges\":[]}}\n "));
}

}  // namespace
}  // namespace cw::speech
