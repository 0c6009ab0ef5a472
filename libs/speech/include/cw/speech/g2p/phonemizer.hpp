// English text to the phoneme text the on-device voice reads, with the
// stretch of phonemes each written word became (the voice cuts long
// sentences into chunks along them).
//
// Pure computation over an immutable lexicon: call it from any thread, at the
// same time on as many as wanted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cw/speech/g2p/lexicon.hpp"

namespace cw::speech {

struct WordSpan {
  // The word as written, followed by the punctuation marks attached to it.
  std::string text;
  // Where its phonemes begin and end in Phonemized::phonemes, counted in
  // Unicode scalar values; a following mark is not included.
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const WordSpan&, const WordSpan&) = default;
};

struct Phonemized {
  // The words' phonemes separated by one space, each kept mark written right
  // after what precedes it and one space between a mark and a next word.
  std::string phonemes;
  // One span for each written word that gave phonemes, in text order.
  std::vector<WordSpan> words;
  friend bool operator==(const Phonemized&, const Phonemized&) = default;
};

// Cuts the text into words and marks (".,!?;:—…" are kept, a lone "-"
// becomes "—", brackets and quotes are dropped), writes numbers out as words,
// finds each word's phonemes through lookup_word() or else spell_letters()
// (a word that gives neither is left out), and reads "a", "the" and "to" by
// the sound that follows. Never fails: a text without a word that gives
// phonemes gives empty phonemes and no spans.
Phonemized phonemize(const Lexicon& lexicon, std::string_view text);
// The same written into `out`, whatever it held before replaced; its storage
// is used again, for callers that read many sentences in a row.
void phonemize(const Lexicon& lexicon, std::string_view text, Phonemized& out);

}  // namespace cw::speech
