/*
 * Cuts text into chunks near a length limit and estimates when each word of a text is spoken.
 * Lengths are counted in Unicode scalars, not bytes.
 */
#include "cw/speech/clone_text.hpp"

#include <cstdint>

#include "cw/core/unicode.hpp"
#include "words.hpp"

namespace cw::speech {

namespace {

// Halves the text at a word gap and recurses until a piece fits or is a single word, which stays
// whole however long. Each side gets at least one word, so the recursion ends.
void split_into(std::string_view text, std::vector<std::string>& chunks) {
  const std::size_t n = unicode::scalar_count(text);
  const auto words = detail::split_words(text);
  if (n <= kCloneChunkChars || words.size() < 2) {
    chunks.emplace_back(text);
    return;
  }
  const auto half = static_cast<std::int64_t>(n / 2);
  std::int64_t cum = 0;
  std::size_t best = 0;
  std::int64_t best_distance = -1;
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    cum += static_cast<std::int64_t>(unicode::scalar_count(words[k])) + 1;
    std::int64_t d = half > cum ? half - cum : cum - half;
    const char last = words[k].back();
    // A comma or semicolon makes a gap look four times closer. In "aa bb, cc dd" half is 6, and
    // the gap after "bb," has cum 7, so its distance 1 becomes 0 and wins.
    if (last == ',' || last == ';') d /= 4;
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = k;
    }
  }
  auto join = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) out += ' ';
      out += words[i];
    }
    return out;
  };
  split_into(join(0, best + 1), chunks);
  split_into(join(best + 1, words.size()), chunks);
}

}  // namespace

std::vector<std::string> split_clone_text(std::string_view text) {
  std::vector<std::string> chunks;
  split_into(text, chunks);
  return chunks;
}

// Shares the span by length plus one for the gap: "ab cde" over 0 to 7 gives 0–2 and 3–6.
std::vector<WordTime> estimate_word_times(std::string_view text, double start, double end) {
  const auto words = detail::split_words(text);
  std::vector<std::size_t> lengths;
  lengths.reserve(words.size());
  std::size_t total = 0;
  for (const auto word : words) {
    lengths.push_back(unicode::scalar_count(word));
    total += lengths.back() + 1;
  }
  const double t = static_cast<double>(total == 0 ? 1 : total);
  const double span = end - start;
  std::vector<WordTime> times;
  times.reserve(words.size());
  std::size_t before = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    times.push_back({std::string(words[k]), start + static_cast<double>(before) * span / t,
                     start + static_cast<double>(before + lengths[k]) * span / t});
    before += lengths[k] + 1;
  }
  return times;
}

}  // namespace cw::speech
