/*
 * Derives the phonemes of a written word from the lexicon, going from the most direct evidence to
 * the least. lookup_word() tries the word in several cases, then spells short runs of capitals,
 * then strips English endings, and last splits the word at case changes or into a compound. The
 * splitting helpers call lookup_word() again for their pieces with a greater depth, which is what
 * bounds the recursion. An empty optional means that nothing was derived, and the caller may then
 * fall back on spell_letters().
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/unicode.hpp"
#include "cw/speech/g2p/lexicon.hpp"

namespace cw::speech {
namespace {

bool is_ascii(std::string_view text) {
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Nearly every word is ASCII: those are lowered without ICU, which would give
// the same text.
std::string lowercase(std::string_view word) {
  if (!is_ascii(word)) return unicode::to_lower(word);
  std::string out(word);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool is_ascii_capital(char ch) {
  return ch >= 'A' && ch <= 'Z';
}

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

struct Ending {
  std::u32string_view after;  // the last characters it follows
  std::string_view added;
};

// The phonemes with the first ending whose characters hold their last one,
// else with `otherwise` (also for empty phonemes).
std::string with_ending(std::string_view phonemes, Ending first, Ending second, std::string_view otherwise) {
  // Empty phonemes give 0, which is in neither set, so they take the last choice.
  const char32_t last = phonemes.empty() ? 0 : unicode::decode_last(phonemes).scalar;
  std::string out(phonemes);
  if (one_of(last, first.after)) {
    out += first.added;
  } else if (one_of(last, second.after)) {
    out += second.added;
  } else {
    out += otherwise;
  }
  return out;
}

std::optional<std::string> found(std::optional<std::string_view> phonemes) {
  if (!phonemes) return std::nullopt;
  return std::string(*phonemes);
}

// Ends in two equal ASCII characters (stopp, runn): the doubled consonant of
// an inflection.
bool ends_doubled(std::string_view stem) {
  const std::size_t n = stem.size();
  // Three bytes at least, so that undoubling leaves two or more. The ASCII test keeps equal
  // trailing bytes of a multibyte character from counting as a doubled letter.
  return n >= 3 && static_cast<unsigned char>(stem[n - 1]) < 0x80 && stem[n - 1] == stem[n - 2];
}

// The stem of -ed and -ing: as it is, with an "e" (making), or undoubled (stopped).
std::optional<std::string> lookup_stem(const Lexicon& lexicon, std::string_view stem) {
  // The order matters: "falling" finds "fall" before it could be undoubled to "fal", while
  // "stopped" goes through "stopp" and "stoppe" to reach "stop".
  if (auto p = lookup_cases(lexicon, stem)) return p;
  if (auto p = lookup_cases(lexicon, std::string(stem) + "e")) return p;
  if (ends_doubled(stem)) return lookup_cases(lexicon, stem.substr(0, stem.size() - 1));
  return std::nullopt;
}

// The word as written cut before each case change: before an uppercase letter
// after a lowercase one (iPhone), and before an uppercase letter between an
// uppercase and a lowercase one (HTML|Parser).
std::vector<std::string_view> case_parts(std::string_view word) {
  struct Character {
    std::size_t offset;
    bool upper;
    bool lower;
  };
  std::vector<Character> chars;
  for (std::string_view rest = word; !rest.empty();) {
    const std::size_t offset = word.size() - rest.size();
    const char32_t c = unicode::pop_front(rest);
    chars.push_back({offset, unicode::is_uppercase(c), unicode::is_lowercase(c)});
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 1; i < chars.size(); ++i) {
    if (!chars[i].upper) continue;
    const bool after_lower = chars[i - 1].lower;
    // In "HTMLParser" the P follows a capital and precedes a lowercase letter, so the cut falls
    // before it. The last capital of "HTML" alone has nothing after it and stays with the rest.
    const bool starts_word = chars[i - 1].upper && i + 1 < chars.size() && chars[i + 1].lower;
    if (!after_lower && !starts_word) continue;
    parts.push_back(word.substr(start, chars[i].offset - start));
    start = chars[i].offset;
  }
  // A word without a case change comes back as a single part, the word itself.
  parts.push_back(word.substr(start));
  return parts;
}

std::optional<std::string> lookup_case_parts(const Lexicon& lexicon, std::string_view word, int depth) {
  const auto parts = case_parts(word);
  // A single part is the same word again, and looking it up once more would only repeat the
  // search.
  if (parts.size() < 2) return std::nullopt;
  std::string joined;
  for (const auto part : parts) {
    auto phonemes = lookup_word(lexicon, part, depth + 1);
    // One unknown part fails the whole word, so no phonemes are returned with a piece missing.
    if (!phonemes) return std::nullopt;
    joined += *phonemes;
  }
  return joined;
}

// A known beginning of at least three characters and a rest of at least three
// that can be derived; the longest beginning first.
std::optional<std::string> lookup_compound(const Lexicon& lexicon, std::string_view word, int depth) {
  // Offsets are taken from the lowered text, whose byte length can differ from the word's.
  // Lowering also keeps a tail of capitals from being spelled letter by letter.
  const std::string lower = lowercase(word);
  std::vector<std::size_t> offsets;  // where each character begins, then the end
  for (std::string_view rest = lower; !rest.empty(); unicode::pop_front(rest))
    offsets.push_back(lower.size() - rest.size());
  offsets.push_back(lower.size());
  const std::size_t d = offsets.size() - 1;
  // Two pieces of three characters need six. The check also keeps d - 3 below from wrapping
  // around, as the type is unsigned.
  if (d < 6) return std::nullopt;
  const std::string_view whole = lower;
  // For "keyboard", d is 8 and the beginnings tried are "keybo", "keyb" and "key", the last
  // leaving "board".
  for (std::size_t p = d - 3; p >= 3; --p) {
    const std::string_view prefix = whole.substr(0, offsets[p]);
    auto head = lookup_cases(lexicon, prefix);
    // The beginning may be inflected but is not split itself; only the tail can be split further.
    if (!head) head = lookup_inflected(lexicon, prefix);
    if (!head) continue;
    if (auto tail = lookup_word(lexicon, whole.substr(offsets[p]), depth + 1)) return *head + *tail;
  }
  return std::nullopt;
}

}  // namespace

bool is_word_character(char32_t c) {
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::optional<std::string> lookup_cases(const Lexicon& lexicon, std::string_view word) {
  // "PARIS" is tried as written, then as "paris", then as "Paris". A form equal to the word is not
  // looked up twice.
  if (auto p = found(lexicon.find(word))) return p;
  std::string form = lowercase(word);
  if (form != word)
    if (auto p = found(lexicon.find(form))) return p;
  if (!form.empty() && form[0] >= 'a' && form[0] <= 'z') {
    form[0] = static_cast<char>(form[0] - 'a' + 'A');
    if (form != word) return found(lexicon.find(form));
  }
  return std::nullopt;
}

std::optional<std::string> lookup_inflected(const Lexicon& lexicon, std::string_view word) {
  std::string w = lowercase(word);
  constexpr std::string_view right_quote = "\u2019";
  for (std::size_t at = w.find(right_quote); at != std::string::npos; at = w.find(right_quote, at + 1))
    w.replace(at, right_quote.size(), "'");
  // Taken after the quotes are replaced, since each replacement shortens the text by two bytes.
  // The views below point into w, which must not change from here on.
  const std::size_t n = w.size();
  const std::string_view v = w;
  const auto without = [&](std::size_t cut) { return v.substr(0, n - cut); };
  const auto with_y = [&](std::size_t cut) { return std::string(without(cut)) + "y"; };

  if (n < 2) return std::nullopt;
  if (v.ends_with("'s")) {
    if (auto p = lookup_cases(lexicon, without(2))) return add_s_suffix(*p);
    // A possessive ends here: the plain "s" rule below would only look for a word with a trailing
    // apostrophe.
    return std::nullopt;
  }
  // A miss falls through to the next rule: "cities" is found as "city", but "movies" fails as
  // "movy" and is then found as "movie".
  if (n >= 5 && v.ends_with("ies"))
    if (auto p = lookup_cases(lexicon, with_y(3))) return add_s_suffix(*p);
  // A word in "ss" such as "glass" is no plural. "boxes" is tried as "boxe" first and then as
  // "box".
  if (n >= 3 && v.ends_with("s") && !v.ends_with("ss")) {
    if (auto p = lookup_cases(lexicon, without(1))) return add_s_suffix(*p);
    if (v[n - 2] == 'e')
      if (auto p = lookup_cases(lexicon, without(2))) return add_s_suffix(*p);
  }
  if (n >= 4 && v.ends_with("ed")) {
    if (auto p = lookup_stem(lexicon, without(2))) return add_ed_suffix(*p);
    // "tried" gets here only after "tri" and "trie" were not found.
    if (v.ends_with("ied"))
      if (auto p = lookup_cases(lexicon, with_y(3))) return add_ed_suffix(*p);
  }
  // The length keeps short words such as "king" from being cut to a single letter.
  if (n >= 5 && v.ends_with("ing"))
    if (auto p = lookup_stem(lexicon, without(3))) return *p + "ɪŋ";
  if (n >= 5 && v.ends_with("ly"))
    if (auto p = lookup_cases(lexicon, without(2))) return *p + "li";
  return std::nullopt;
}

std::optional<std::string> lookup_word(const Lexicon& lexicon, std::string_view word, int depth) {
  if (word.empty()) return std::nullopt;
  depth = std::max(depth, 0);  // a depth below 0 would split without end
  if (auto p = lookup_cases(lexicon, word)) return p;
  // Capitals are spelled only after the lexicon was asked, so a known acronym keeps its own
  // reading. A letter that is missing ends the search here, with no ending stripped and no split
  // tried.
  if (word.size() >= 2 && word.size() <= 5 && std::ranges::all_of(word, is_ascii_capital))
    return spell_letters(lexicon, word);
  if (auto p = lookup_inflected(lexicon, word)) return p;
  // The word at depth 0 and its pieces at depth 1 may be split; pieces at depth 2 must be found
  // directly or by their ending.
  if (depth >= 2) return std::nullopt;
  // A text never has more characters than bytes, so the cheap byte test comes first and characters
  // are counted only for long words.
  if (word.size() > max_split_word_length && unicode::scalar_count(word) > max_split_word_length)
    return std::nullopt;
  if (auto p = lookup_case_parts(lexicon, word, depth)) return p;
  return lookup_compound(lexicon, word, depth);
}

std::optional<std::string> spell_letters(const Lexicon& lexicon, std::string_view word) {
  std::string spelled;
  std::string letter;
  for (std::string_view rest = word; !rest.empty();) {
    const char32_t c = unicode::pop_front(rest);
    // Other characters are skipped, so a word made of nothing else gives an empty text, not an
    // empty optional.
    if (!is_word_character(c)) continue;
    letter.clear();
    if (c >= 'a' && c <= 'z') {
      letter += static_cast<char>(c - 'a' + 'A');
    } else if (c < 0x80) {
      letter += static_cast<char>(c);
    } else {
      unicode::append_utf8(letter, c);
      letter = unicode::to_upper(letter);
    }
    // Letters are looked up as capitals, digits as they are. One without an entry fails the whole
    // spelling.
    const auto phonemes = lexicon.find(letter);
    if (!phonemes) return std::nullopt;
    spelled += *phonemes;
  }
  return spelled;
}

std::string add_s_suffix(std::string_view phonemes) {
  // Phonemes ending in "s" get the extra syllable, those in "t" a plain "s", and those in a vowel
  // fall to "z".
  return with_ending(phonemes, {U"szʃʒʧʤ", "ᵻz"}, {U"ptkfθ", "s"}, "z");
}

std::string add_ed_suffix(std::string_view phonemes) {
  // Phonemes ending in "t" or "d" get the extra syllable, those in "p" a "t", and those in a vowel
  // a "d".
  return with_ending(phonemes, {U"td", "ᵻd"}, {U"pkfθʃsʧ", "t"}, "d");
}

}  // namespace cw::speech
