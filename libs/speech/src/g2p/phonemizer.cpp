#include "cw/speech/g2p/phonemizer.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "cw/core/unicode.hpp"
#include "cw/speech/g2p/numbers.hpp"

namespace cw::speech {
namespace {

constexpr char32_t em_dash = U'\u2014';
constexpr char32_t ellipsis = U'\u2026';

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

// Comparing ASCII letters alone is the same as lowercasing first: no other
// character lowercases to them.
bool same_ascii_letters(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char ch = word[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != lower[i]) return false;
  }
  return true;
}

// Most kept marks are ASCII: those are one byte, written without a call.
void append_mark(std::string& out, char32_t m) {
  if (m < 0x80) {
    out.push_back(static_cast<char>(m));
  } else {
    unicode::append_utf8(out, m);
  }
}

enum class Article { None, A, The, To };

Article article_of(std::string_view word) {
  if (same_ascii_letters(word, "a")) return Article::A;
  if (same_ascii_letters(word, "the")) return Article::The;
  if (same_ascii_letters(word, "to")) return Article::To;
  return Article::None;
}

// Every text written here is valid UTF-8 (the lexicon keeps its phonemes so),
// so its characters are its bytes other than continuation bytes.
std::size_t count_characters(std::string_view valid) {
  std::size_t count = 0;
  for (const char ch : valid) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

bool begins_with_vowel(std::string_view phonemes) {
  // Most phonemes begin with an ASCII letter or a stress mark and then one.
  for (const std::string_view mark : {"ˈ", "ˌ"})
    if (phonemes.starts_with(mark)) phonemes.remove_prefix(mark.size());
  if (!phonemes.empty() && static_cast<unsigned char>(phonemes.front()) < 0x80)
    return std::string_view("AIOQWYaiu").find(phonemes.front()) != std::string_view::npos;
  while (!phonemes.empty()) {
    const char32_t c = unicode::pop_front(phonemes);
    if (c == U'ˈ' || c == U'ˌ') continue;
    return one_of(c, U"AIOQWYaiuæɑɒɔəɛɜɪʊʌᵻ");
  }
  return false;
}

// A word (a piece of the text, with its hash in the lexicon) or one mark.
struct Token {
  std::string_view word;
  std::uint64_t hash = 0;
  char32_t mark = 0;
  bool dashed = false;  // the word holds a "-"
};

// The phonemes of a word's pieces between hyphens, each looked up or else
// spelled, joined by one space; pieces that give nothing are left out. A
// word found whole as written is viewed in the lexicon, not copied.
std::string_view word_phonemes(const Lexicon& lexicon, std::string_view word, std::uint64_t hash, bool dashed,
                               std::string& buffer) {
  if (!word.empty() && !dashed) {
    // lookup_word()'s first try, without its copy.
    if (const auto direct = lexicon.find(word, hash)) return *direct;
  }
  buffer.clear();
  while (!word.empty()) {
    const std::size_t dash = word.find('-');
    const std::string_view piece = word.substr(0, dash);
    word = dash == std::string_view::npos ? std::string_view() : word.substr(dash + 1);
    if (piece.empty()) continue;
    std::optional<std::string> phonemes = lookup_word(lexicon, piece, 0);
    if (!phonemes) phonemes = spell_letters(lexicon, piece);
    if (!phonemes || phonemes->empty()) continue;
    if (!buffer.empty()) buffer += ' ';
    buffer += *phonemes;
  }
  return buffer;
}

// Writes the entries of the tokens into the result. Only the last word waits,
// with the marks after it, until the next word's first sound decides how "a",
// "the" and "to" are read.
class Writer {
 public:
  // Writes into `out`, emptied first; the storage it has is used again.
  Writer(const Lexicon& lexicon, std::string_view text, Phonemized& out) : lexicon_(lexicon), out_(out) {
    out_.phonemes.clear();
    out_.words.clear();
    // Usually one span per five or six bytes of text, and phonemes about as
    // long as the text. Room for one a word in four bytes, so that a
    // sentence's spans are not moved as they come.
    out_.words.reserve(text.size() / 4 + 1);
    out_.phonemes.reserve(text.size() + text.size() / 2);
  }

  // A written word: its number words (when it begins with a digit) or itself,
  // each one entry when it gives phonemes.
  void word(std::string_view written, std::uint64_t hash, bool dashed) {
    bool first = true;
    const auto add = [&](std::string_view word, std::uint64_t word_hash, bool word_dashed) {
      std::string& buffer = buffers_[1 - pending_buffer_];
      const std::string_view phonemes = word_phonemes(lexicon_, word, word_hash, word_dashed, buffer);
      if (phonemes.empty()) return;
      // Only "the" and "to" ask what follows.
      if (has_pending_) flush(pending_.article != Article::None && begins_with_vowel(phonemes));
      pending_buffer_ = 1 - pending_buffer_;
      pending_.phonemes = phonemes;
      pending_.article = article_of(word);
      pending_.written = first ? written : std::string_view();
      pending_.attached.clear();
      pending_.marks.clear();
      has_pending_ = true;
      if (first) attach_ = Attach::Pending;
      first = false;
    };
    if (is_ascii_digit(static_cast<unsigned char>(written.front()))) {
      for (const auto& number : expand_number_word(unicode::to_lower(written)))
        add(number, Lexicon::hash(number), number.find('-') != std::string::npos);
    } else {
      add(written, hash, dashed);
    }
  }

  // A kept mark: attached to the text of the last word since the last mark,
  // and written after what precedes it.
  void mark(char32_t m) {
    switch (attach_) {
      case Attach::None:
        break;
      case Attach::Pending:
        append_mark(pending_.attached, m);
        break;
      case Attach::LastSpan:
        append_mark(out_.words.back().text, m);
        break;
    }
    attach_ = Attach::None;
    if (has_pending_) {
      append_mark(pending_.marks, m);
    } else {
      append_mark(out_.phonemes, m);
      ++count_;
    }
  }

  void finish() {
    if (has_pending_) flush(false);
  }

 private:
  struct Pending {
    std::string_view phonemes;  // in the lexicon or in buffers_[pending_buffer_]
    Article article = Article::None;
    std::string_view written;  // empty for the later words of a number
    std::string attached;      // marks attached to the written word
    std::string marks;         // marks that follow
  };
  enum class Attach { None, Pending, LastSpan };

  void flush(bool before_vowel) {
    switch (pending_.article) {
      case Article::None:
        break;
      case Article::A:
        pending_.phonemes = "ɐ";
        break;
      case Article::The:
        pending_.phonemes = before_vowel ? "ði" : "ðə";
        break;
      case Article::To:
        pending_.phonemes = before_vowel ? "tʊ" : "tə";
        break;
    }
    // The space, the phonemes and the marks written in one step: the string
    // operations are calls into the standard library, one a word at most.
    const bool spaced = count_ > 0;
    const std::string_view phonemes = pending_.phonemes;
    const std::string_view marks = pending_.marks;
    std::string& out = out_.phonemes;
    // The size is kept here: the library may hand the operation a larger
    // one when the text grows.
    const std::size_t size = out.size() + spaced + phonemes.size() + marks.size();
    out.resize_and_overwrite(size, [&](char* at, std::size_t) {
      char* end = at + size - marks.size();
      if (!marks.empty()) std::memcpy(end, marks.data(), marks.size());
      end -= phonemes.size();
      if (!phonemes.empty()) std::memcpy(end, phonemes.data(), phonemes.size());
      if (spaced) end[-1] = ' ';
      return size;
    });
    count_ += spaced;
    const std::size_t start = count_;
    count_ += count_characters(phonemes);
    if (!pending_.written.empty()) {
      WordSpan& span = out_.words.emplace_back();
      write_joined(span.text, pending_.written, pending_.attached);
      span.start = start;
      span.end = count_;
      if (attach_ == Attach::Pending) attach_ = Attach::LastSpan;
    } else if (!out_.words.empty()) {
      out_.words.back().end = count_;
    }
    count_ += count_characters(marks);
    has_pending_ = false;
  }

  // Sets the (empty) text to the two texts one after the other.
  static void write_joined(std::string& text, std::string_view first, std::string_view second) {
    const std::size_t size = first.size() + second.size();
    text.resize_and_overwrite(size, [&](char* at, std::size_t) {
      if (!first.empty()) std::memcpy(at, first.data(), first.size());
      if (!second.empty()) std::memcpy(at + first.size(), second.data(), second.size());
      return size;
    });
  }

  const Lexicon& lexicon_;
  Phonemized& out_;
  std::size_t count_ = 0;  // characters written to out_.phonemes
  Pending pending_;
  bool has_pending_ = false;
  // The pending word's phonemes and the next word's, when they are not a
  // lexicon entry as it stands; two buffers, so that neither moves.
  std::string buffers_[2];
  int pending_buffer_ = 0;
  Attach attach_ = Attach::None;
};

// Cuts the text into words and marks.
class Tokenizer {
 public:
  std::vector<Token> run(std::string_view text) {
    // A word and a space take some six bytes.
    tokens_.reserve(text.size() / 4 + 1);
    std::size_t at = 0;
    Character here = text.empty() ? Character{} : decode(text, 0);
    while (at < text.size()) {
      if (here.length == 1 && here.word) {
        // A run of ASCII letters and digits joins the word whole.
        if (word_start_ == npos) word_start_ = at;
        std::size_t end = at + 1;
        while (end < text.size() && is_ascii_word_byte(static_cast<unsigned char>(text[end]))) ++end;
        last_ = static_cast<unsigned char>(text[end - 1]);
        at = end;
        if (at < text.size()) here = decode(text, at);
        continue;
      }
      const std::size_t next_at = at + here.length;
      const bool has_next = next_at < text.size();
      const Character next = has_next ? decode(text, next_at) : Character{};
      const char32_t c = here.scalar;
      const bool in_word = word_start_ != npos;
      bool joins = false;
      if (here.word) {
        joins = true;
      } else if (c == ',' || c == '.' || c == ':') {
        // 3.14, 1,000 and 10:30 stay one word.
        joins = in_word && is_ascii_digit(last_) && has_next && is_ascii_digit(next.scalar);
      } else if (c == '\'' || c == '-' || c == U'\u2019') {
        // don't, well-known
        joins = in_word && has_next && next.word;
      } else if (c == '%' || c == U'\u00D7') {
        // 50%, 3×
        joins = in_word && is_ascii_digit(last_);
      }
      if (joins) {
        if (!in_word) word_start_ = at;
        dashed_ = dashed_ || c == '-';
        last_ = c;
      } else {
        end_word(text, at);
        add_mark(c);
      }
      at = next_at;
      here = next;
    }
    end_word(text, text.size());
    return std::move(tokens_);
  }

 private:
  struct Character {
    char32_t scalar = 0;
    std::size_t length = 0;
    bool word = false;
  };
  static bool is_ascii_word_byte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
  }
  // Most characters are ASCII: those are classed here, without a call.
  static Character decode(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return {byte, 1, is_ascii_word_byte(byte)};
    const unicode::Decoded d = unicode::decode_first(text.substr(at));
    return {d.scalar, d.length, is_word_character(d.scalar)};
  }

  static constexpr std::size_t npos = std::string_view::npos;
  std::vector<Token> tokens_;
  std::size_t word_start_ = npos;
  char32_t last_ = 0;  // the current word's last character
  bool dashed_ = false;

  void end_word(std::string_view text, std::size_t end) {
    if (word_start_ == npos) return;
    const std::string_view word = text.substr(word_start_, end - word_start_);
    tokens_.push_back({word, Lexicon::hash(word), 0, dashed_});
    word_start_ = npos;
    dashed_ = false;
  }

  // Called for every character between words, spaces most of all.
  void add_mark(char32_t c) {
    switch (c) {
      case '.':
      case ',':
      case '!':
      case '?':
      case ';':
      case ':':
      case em_dash:
      case ellipsis:
        break;
      case '-':
        c = em_dash;
        break;
      default:  // spaces, quotes, brackets and every other character are dropped
        return;
    }
    // "..." is read as one full stop.
    if (c == '.' && !tokens_.empty() && (tokens_.back().mark == '.' || tokens_.back().mark == ellipsis))
      return;
    tokens_.push_back({{}, 0, c});
  }
};

}  // namespace

Phonemized phonemize(const Lexicon& lexicon, std::string_view text) {
  Phonemized out;
  phonemize(lexicon, text, out);
  return out;
}

void phonemize(const Lexicon& lexicon, std::string_view text, Phonemized& out) {
  // All tokens first; then, while each is written, the lexicon slots of
  // words some tokens ahead and the entries of words half as far ahead start
  // loading, so that the lookups of a long text overlap.
  const std::vector<Token> tokens = Tokenizer().run(text);
  constexpr std::size_t slot_ahead = 16;
  constexpr std::size_t entry_ahead = 8;
  Writer writer(lexicon, text, out);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i + slot_ahead < tokens.size() && tokens[i + slot_ahead].mark == 0)
      lexicon.prefetch_slot(tokens[i + slot_ahead].hash);
    if (i + entry_ahead < tokens.size() && tokens[i + entry_ahead].mark == 0)
      lexicon.prefetch_entry(tokens[i + entry_ahead].hash);
    if (tokens[i].mark == 0) {
      writer.word(tokens[i].word, tokens[i].hash, tokens[i].dashed);
    } else {
      writer.mark(tokens[i].mark);
    }
  }
  writer.finish();
}

}  // namespace cw::speech
