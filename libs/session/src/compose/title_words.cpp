/*
 * Splits title text into words marked as accented or plain, and works out how visible each word is
 * during a word by word reveal. The two functions share no state: the second needs just the number
 * of words and the animation's progress.
 */
#include <algorithm>

#include "cw/core/unicode.hpp"
#include "cw/session/layers.hpp"

namespace cw::session {

std::vector<AccentWord> split_accent_words(std::string_view text) {
  std::vector<AccentWord> out;
  // Kept across words and lines, so an accent opened on one line runs on until a closing asterisk.
  bool open = false;
  std::uint64_t line = 0;
  // Takes a non-empty word. For "*two words*" the first word opens the accent, the second is
  // accented because it is open and then closes it. A lone "*" switches the state and adds no
  // word.
  auto word = [&](std::string_view w) {
    bool opens = w.front() == '*';
    bool closes = w.substr(1).find('*') != std::string_view::npos || (w == "*" && open);
    bool accent = opens || open;
    std::string plain;
    for (char ch : w)
      if (ch != '*') plain += ch;
    if (!plain.empty()) out.push_back({std::move(plain), accent, line});
    open = closes ? false : (opens ? true : open);
  };
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    if (!row.empty() && row.back() == '\r' && end != std::string_view::npos) row.remove_suffix(1);
    // Runs of white space separate words.
    std::size_t start = std::string_view::npos;
    std::string_view rest = row;
    while (true) {
      std::size_t at = row.size() - rest.size();
      bool done = rest.empty();
      bool blank = false;
      std::string_view before = rest;
      if (!done) blank = unicode::is_white_space(unicode::pop_front(rest));
      if (done || blank) {
        if (start != std::string_view::npos) word(row.substr(start, at - start));
        start = std::string_view::npos;
        if (done) break;
      } else if (start == std::string_view::npos) {
        start = row.size() - before.size();
      }
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    // Blank lines add no words but still count, so line numbers follow the text.
    ++line;
  }
  return out;
}

std::vector<float> title_word_opacities(std::size_t words, const engine::TextAnimState& anim) {
  std::vector<float> out(words, 1.0f);
  if (!anim.word_reveal) return out;
  for (std::size_t i = 0; i < words; ++i) {
    // Starts spread over the first 0.55 of the progress and each word takes 0.45, so the last ends
    // exactly at 1. With three words the second starts at 0.275; at progress 0.5 its v is 0.5 and
    // its opacity 0.875. A single word avoids the division by zero.
    double start = words == 1 ? 0 : 0.55 * static_cast<double>(i) / static_cast<double>(words - 1);
    double v = std::clamp((anim.reveal_progress - start) / 0.45, 0.0, 1.0);
    out[i] = static_cast<float>(1 - (1 - v) * (1 - v) * (1 - v));
  }
  return out;
}

}  // namespace cw::session
