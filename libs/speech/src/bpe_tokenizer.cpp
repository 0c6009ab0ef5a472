/*
 * Turns text into token ids by byte-level pair merging, driven by a tokenizer.json. Loading parses
 * the vocabulary, the ranked merges and the added tokens, and gives either a filled tokenizer or
 * an error, so encoding needs no checks of its own. Encoding first cuts the text at added tokens;
 * the stretches between them are split into pieces, spelled byte by byte in printable characters,
 * merged by rank and looked up in the vocabulary. Encoding is const and only reads the loaded
 * tables.
 */
#include "cw/speech/bpe_tokenizer.hpp"

#include <algorithm>
#include <limits>

#include "cw/core/unicode.hpp"

namespace cw::speech {
namespace {

constexpr std::string_view kEndOfText = "<|endoftext|>";

enum class CharClass : std::uint8_t { WhiteSpace, Letter, Digit, Other };

// The order of the tests settles a character that several accept: white space wins over letter,
// and letter over digit.
CharClass class_of(char32_t c) {
  if (unicode::is_white_space(c)) return CharClass::WhiteSpace;
  if (unicode::is_alphabetic(c)) return CharClass::Letter;
  if (unicode::is_numeric(c)) return CharClass::Digit;
  return CharClass::Other;
}

// A JSON number without fraction or exponent that fits a signed 64-bit integer.
std::optional<std::int64_t> integer_of(const json::Value& value) {
  if (value.kind() == json::Kind::Int) return value.as_int();
  if (value.kind() == json::Kind::UInt &&
      value.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(value.as_uint());
  return std::nullopt;
}

// Gives nullptr for a non-object as well as for an absent key, so callers test one result before
// going deeper.
const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

// A non-string half of a merge pair becomes empty. Symbols are never empty, so such a pair matches
// nothing, yet it keeps its place in the ranking.
const std::string& text_or_empty(const json::Value& value) {
  static const std::string empty;
  return value.is_string() ? value.as_string() : empty;
}

// Bytes 33..126, 161..172 and 174..255 stand for themselves; the other 68,
// in ascending order, for U+0100 onwards.
std::array<std::string, 256> make_byte_table() {
  std::array<std::string, 256> table{};
  // The first 33 bytes (0 to 32) are all remapped, so a space, byte 32, becomes 256 + 32 = 288,
  // U+0120. Vocabulary and merges must be spelled with the same mapping to be found.
  char32_t next = 256;
  for (unsigned b = 0; b < 256; ++b) {
    const bool visible = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
    unicode::append_utf8(table[b], visible ? static_cast<char32_t>(b) : next++);
  }
  return table;
}

}  // namespace

// A missing or non-array list gives no tokens, and an entry without string content or an integer
// id is skipped. File order is kept.
std::vector<AddedToken> read_added_tokens(const json::Value* added_tokens) {
  std::vector<AddedToken> tokens;
  if (added_tokens == nullptr || !added_tokens->is_array()) return tokens;
  for (const auto& entry : added_tokens->as_array()) {
    const json::Value* content = member(entry, "content");
    const json::Value* id = member(entry, "id");
    if (content == nullptr || !content->is_string() || id == nullptr) continue;
    if (auto value = integer_of(*id)) tokens.push_back({content->as_string(), *value});
  }
  return tokens;
}

// The pieces are views into the text and cover it without gaps or overlap, so the text must
// outlive them. Each branch below takes at least one character, which ends the loop.
std::vector<std::string_view> pre_tokenize(std::string_view text) {
  struct Char {
    std::size_t at;
    char32_t c;
    CharClass kind;
  };
  std::vector<Char> chars;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t at = text.size() - rest.size();
    const char32_t c = unicode::pop_front(rest);
    chars.push_back({at, c, class_of(c)});
  }
  // One past the last character maps to the text's size, so the final piece reaches the end.
  const auto offset = [&](std::size_t i) { return i < chars.size() ? chars[i].at : text.size(); };
  const auto run_end = [&](std::size_t i, CharClass kind) {
    while (i < chars.size() && chars[i].kind == kind) ++i;
    return i;
  };
  static constexpr std::array<std::string_view, 7> kContractions{"'s", "'t", "'re", "'ve", "'m", "'ll", "'d"};

  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < chars.size()) {
    const std::string_view here = text.substr(chars[i].at);
    std::size_t end = i;
    // Tried before the class runs, but only where a piece starts: "don't" gives "don" and "'t".
    // The match is case-sensitive, so "'T" falls through and splits into "'" and "T".
    if (const auto* found = std::ranges::find_if(kContractions, [&](auto c) { return here.starts_with(c); });
        found != kContractions.end()) {
      end = i + found->size();  // ASCII only: one character a byte
    } else if (chars[i].c == U' ' && i + 1 < chars.size() && chars[i + 1].kind != CharClass::WhiteSpace) {
      // A single U+0020 is joined to the run after it, so "a b" gives "a" and " b". Tabs and
      // newlines do not join.
      end = run_end(i + 1, chars[i + 1].kind);
    } else if (chars[i].kind == CharClass::WhiteSpace) {
      end = run_end(i, CharClass::WhiteSpace);
      // Leaves the last white space of a run for the next piece: "a", two spaces, "b" gives "a", "
      // " and " b". A run that ends the text stays whole.
      if (end - i > 1 && end < chars.size()) --end;
    } else {
      end = run_end(i, chars[i].kind);
    }
    pieces.push_back(text.substr(chars[i].at, offset(end) - chars[i].at));
    i = end;
  }
  return pieces;
}

std::expected<BpeTokenizer, SpeechError> BpeTokenizer::load(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(SpeechError{"reading tokenizer.json", {root.error().to_string()}});
  const json::Value* model = member(*root, "model");
  const json::Value* vocab = model != nullptr ? member(*model, "vocab") : nullptr;
  if (vocab == nullptr || !vocab->is_object())
    return std::unexpected(SpeechError{"tokenizer.json has no vocab"});
  BpeTokenizer tokenizer;
  tokenizer.vocab_.reserve(vocab->as_object().size());
  for (const auto& [token, id] : vocab->as_object())
    if (auto value = integer_of(id)) tokenizer.vocab_.insert_or_assign(token, *value);

  const json::Value* merges = member(*model, "merges");
  if (merges == nullptr || !merges->is_array())
    return std::unexpected(SpeechError{"tokenizer.json has no merges"});
  const auto& list = merges->as_array();
  tokenizer.ranks_.reserve(list.size());
  // The rank is the entry's position in the list, and skipped entries still use theirs up. Lower
  // ranks merge first.
  for (std::size_t rank = 0; rank < list.size(); ++rank) {
    const json::Value& entry = list[rank];
    std::pair<std::string, std::string> pair;
    if (entry.is_string()) {
      const std::string& both = entry.as_string();
      const std::size_t space = both.find(' ');
      if (space == std::string::npos) continue;
      pair = {both.substr(0, space), both.substr(space + 1)};
    } else if (entry.is_array() && entry.as_array().size() >= 2) {
      pair = {text_or_empty(entry.as_array()[0]), text_or_empty(entry.as_array()[1])};
    } else {
      continue;
    }
    // A pair listed again takes its later rank.
    tokenizer.ranks_.insert_or_assign(std::move(pair), rank);
  }

  tokenizer.added_ = read_added_tokens(member(*root, "added_tokens"));
  // An empty content would match at every position and never advance.
  if (std::ranges::any_of(tokenizer.added_, [](const AddedToken& t) { return t.content.empty(); }))
    return std::unexpected(SpeechError{"tokenizer.json has an empty added token"});
  // Longest first, with equal lengths in file order; encode relies on this to settle matches at
  // the same start.
  std::ranges::stable_sort(tokenizer.added_, std::ranges::greater{},
                           [](const AddedToken& t) { return t.content.size(); });

  // The added token's id takes precedence over a vocabulary entry of the same text.
  if (const auto eot = std::ranges::find(tokenizer.added_, kEndOfText, &AddedToken::content);
      eot != tokenizer.added_.end()) {
    tokenizer.end_of_text_ = eot->id;
  } else if (auto found = tokenizer.vocab_.find(kEndOfText); found != tokenizer.vocab_.end()) {
    tokenizer.end_of_text_ = found->second;
  } else {
    return std::unexpected(SpeechError{"no <|endoftext|> token"});
  }
  tokenizer.byte_table_ = make_byte_table();
  return tokenizer;
}

std::vector<std::int64_t> BpeTokenizer::encode(std::string_view text) const {
  std::vector<std::int64_t> ids;
  std::string_view rest = text;
  while (!rest.empty()) {
    const AddedToken* chosen = nullptr;
    std::size_t chosen_at = std::string_view::npos;
    // Sorted longest first: at one start the first found is the longest.
    for (const auto& token : added_) {
      const std::size_t at = rest.find(token.content);
      // Strictly less keeps the earlier list entry on a tie, and a token that is absent (npos) is
      // never chosen.
      if (at < chosen_at) {
        chosen_at = at;
        chosen = &token;
      }
    }
    if (chosen == nullptr) {
      encode_plain(rest, ids);
      break;
    }
    // The stretch before the token is encoded on its own, so no merge crosses an added token.
    if (chosen_at > 0) encode_plain(rest.substr(0, chosen_at), ids);
    ids.push_back(chosen->id);
    rest.remove_prefix(chosen_at + chosen->content.size());
  }
  // The end token is appended twice in every case, so empty text gives exactly two ids.
  ids.push_back(end_of_text_);
  ids.push_back(end_of_text_);
  return ids;
}

std::optional<std::size_t> BpeTokenizer::merge_rank(const std::vector<std::string>& symbols,
                                                    std::size_t i) const {
  if (i + 1 >= symbols.size()) return std::nullopt;
  // Looked up by views, so no strings are copied for each pair tested.
  const auto found = ranks_.find(std::pair<std::string_view, std::string_view>(symbols[i], symbols[i + 1]));
  if (found == ranks_.end()) return std::nullopt;
  return found->second;
}

void BpeTokenizer::encode_plain(std::string_view text, std::vector<std::int64_t>& ids) const {
  std::vector<std::string> symbols;
  for (const std::string_view piece : pre_tokenize(text)) {
    symbols.clear();
    // The cast matters where char is signed: a byte from 128 up would otherwise be a negative
    // index.
    for (const char byte : piece) symbols.push_back(byte_table_[static_cast<std::uint8_t>(byte)]);
    // Each pass joins the one pair of lowest rank, the leftmost on a tie. With "l o" at rank 0 and
    // "lo w" at rank 1, l, o, w becomes lo, w and then low. Joining can create a new pair, so the
    // ranks are looked up afresh each pass.
    while (symbols.size() >= 2) {
      std::optional<std::size_t> best;
      std::size_t best_at = 0;
      for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
        const auto rank = merge_rank(symbols, i);
        if (rank && (!best || *rank < *best)) {
          best = rank;
          best_at = i;
        }
      }
      if (!best) break;
      symbols[best_at] += symbols[best_at + 1];
      symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best_at) + 1);
    }
    // A symbol that is not in the vocabulary is dropped without an id or an error.
    for (const auto& symbol : symbols)
      if (auto found = vocab_.find(symbol); found != vocab_.end()) ids.push_back(found->second);
  }
}

}  // namespace cw::speech
