#include "cw/speech/g2p/phonemizer.hpp"

#include <optional>
#include <utility>

#include "cw/core/unicode.hpp"
#include "cw/speech/g2p/numbers.hpp"

namespace cw::speech {
namespace {

constexpr char32_t em_dash = U'\u2014';

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// A word (a piece of the text) or one punctuation mark.
struct Token {
  std::string_view word;
  char32_t mark = 0;
};

class Tokenizer {
 public:
  std::vector<Token> tokens;

  void run(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const unicode::Decoded here = unicode::decode_first(text.substr(at));
      const std::size_t next_at = at + here.length;
      const bool has_next = next_at < text.size();
      const char32_t next = has_next ? unicode::decode_first(text.substr(next_at)).scalar : 0;
      const char32_t c = here.scalar;
      const bool in_word = word_start_ != npos;
      bool joins = false;
      if (is_word_character(c)) {
        joins = true;
      } else if (c == ',' || c == '.' || c == ':') {
        // 3.14, 1,000 and 10:30 stay one word.
        joins = in_word && is_ascii_digit(last_) && has_next && is_ascii_digit(next);
      } else if (c == '\'' || c == '-' || c == U'\u2019') {
        // don't, well-known
        joins = in_word && has_next && is_word_character(next);
      } else if (c == '%' || c == U'\u00D7') {
        // 50%, 3×
        joins = in_word && is_ascii_digit(last_);
      }
      if (joins) {
        if (!in_word) word_start_ = at;
        last_ = c;
      } else {
        end_word(text, at);
        add_mark(c);
      }
      at = next_at;
    }
    end_word(text, text.size());
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;
  std::size_t word_start_ = npos;
  char32_t last_ = 0;

  void end_word(std::string_view text, std::size_t end) {
    if (word_start_ == npos) return;
    tokens.push_back({text.substr(word_start_, end - word_start_)});
    word_start_ = npos;
  }

  void add_mark(char32_t c) {
    if (one_of(c, U"\"()\u201C\u201D")) return;
    if (c == '-') {
      tokens.push_back({{}, em_dash});
      return;
    }
    if (!one_of(c, U".,!?;:\u2014\u2026")) return;
    // "..." is read as one full stop.
    if (c == '.' && !tokens.empty() && (tokens.back().mark == '.' || tokens.back().mark == U'\u2026')) return;
    tokens.push_back({{}, c});
  }
};

enum class Article { None, A, The, To };

bool same_ascii_letters(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char ch = word[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != lower[i]) return false;
  }
  return true;
}

// No other character lowercases to these ASCII letters, so comparing ASCII
// letters alone is the same as lowercasing first.
Article article_of(std::string_view word) {
  if (same_ascii_letters(word, "a")) return Article::A;
  if (same_ascii_letters(word, "the")) return Article::The;
  if (same_ascii_letters(word, "to")) return Article::To;
  return Article::None;
}

// A word, or a mark when `phonemes` is empty.
struct Entry {
  std::string text;  // the written word, on the first entry made from it
  std::string phonemes;
  Article article = Article::None;
  char32_t mark = 0;
};

// The pieces of a word between its hyphens, each looked up or else spelled;
// pieces that give nothing are left out.
std::string word_phonemes(const Lexicon& lexicon, std::string_view word) {
  std::string out;
  while (!word.empty()) {
    const std::size_t dash = word.find('-');
    const std::string_view piece = word.substr(0, dash);
    word = dash == std::string_view::npos ? std::string_view() : word.substr(dash + 1);
    if (piece.empty()) continue;
    std::optional<std::string> phonemes = lookup_word(lexicon, piece, 0);
    if (!phonemes) phonemes = spell_letters(lexicon, piece);
    if (!phonemes || phonemes->empty()) continue;
    if (!out.empty()) out += ' ';
    out += *phonemes;
  }
  return out;
}

bool begins_with_vowel(std::string_view phonemes) {
  while (!phonemes.empty()) {
    const char32_t c = unicode::pop_front(phonemes);
    if (c == U'ˈ' || c == U'ˌ') continue;
    return one_of(c, U"AIOQWYaiuæɑɒɔəɛɜɪʊʌᵻ");
  }
  return false;
}

std::vector<Entry> make_entries(const Lexicon& lexicon, const std::vector<Token>& tokens) {
  std::vector<Entry> entries;
  entries.reserve(tokens.size());
  // The entry that a following mark attaches to: the last one with a text
  // since the last mark.
  std::optional<std::size_t> attach_to;
  for (const Token& token : tokens) {
    if (token.word.empty()) {
      if (attach_to) unicode::append_utf8(entries[*attach_to].text, token.mark);
      entries.push_back({{}, {}, Article::None, token.mark});
      attach_to.reset();
      continue;
    }
    const std::string_view written = token.word;
    const std::size_t before = entries.size();
    const auto add = [&](std::string_view word) {
      std::string phonemes = word_phonemes(lexicon, word);
      if (!phonemes.empty()) entries.push_back({{}, std::move(phonemes), article_of(word)});
    };
    if (is_ascii_digit(static_cast<unsigned char>(written.front()))) {
      for (const auto& word : expand_number_word(unicode::to_lower(written))) add(word);
    } else {
      add(written);
    }
    if (entries.size() > before) {
      entries[before].text = written;
      attach_to = before;
    }
  }
  return entries;
}

// "a" is always "ɐ"; "the" and "to" take their weak or strong vowel from the
// first sound of the next word, as its own phonemes have it.
void read_articles(std::vector<Entry>& entries) {
  bool next_vowel = false;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->phonemes.empty()) continue;
    const bool vowel = begins_with_vowel(it->phonemes);
    switch (it->article) {
      case Article::None:
        break;
      case Article::A:
        it->phonemes = "ɐ";
        break;
      case Article::The:
        it->phonemes = next_vowel ? "ði" : "ðə";
        break;
      case Article::To:
        it->phonemes = next_vowel ? "tʊ" : "tə";
        break;
    }
    next_vowel = vowel;
  }
}

}  // namespace

Phonemized phonemize(const Lexicon& lexicon, std::string_view text) {
  Tokenizer tokenizer;
  tokenizer.run(text);
  std::vector<Entry> entries = make_entries(lexicon, tokenizer.tokens);
  read_articles(entries);

  Phonemized out;
  std::size_t count = 0;
  for (Entry& entry : entries) {
    if (entry.phonemes.empty()) {
      unicode::append_utf8(out.phonemes, entry.mark);
      ++count;
      continue;
    }
    if (count > 0) {
      out.phonemes += ' ';
      ++count;
    }
    const std::size_t start = count;
    out.phonemes += entry.phonemes;
    count += unicode::scalar_count(entry.phonemes);
    if (!entry.text.empty()) {
      out.words.push_back({std::move(entry.text), start, count});
    } else if (!out.words.empty()) {
      out.words.back().end = count;
    }
  }
  return out;
}

}  // namespace cw::speech
