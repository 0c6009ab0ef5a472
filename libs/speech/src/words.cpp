/*
 * Walks UTF-8 text one character at a time, testing for Unicode whitespace. The results are views
 * into the caller's text, so its bytes must outlive them.
 */
#include "words.hpp"

#include "cw/core/unicode.hpp"

namespace cw::speech::detail {

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::string_view rest = text;
  std::size_t word_start = 0;
  bool in_word = false;
  while (!rest.empty()) {
    // Byte offset of the next character: for "a  b" the loop sees 0, 1, 2, 3 and cuts "a" and "b".
    const std::size_t at = text.size() - rest.size();
    const bool space = unicode::is_white_space(unicode::pop_front(rest));
    if (space && in_word) words.push_back(text.substr(word_start, at - word_start));
    if (!space && !in_word) word_start = at;
    in_word = !space;
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

std::string_view trim_white_space_end(std::string_view text) {
  std::string_view rest = text;
  std::size_t end = 0;
  while (!rest.empty()) {
    const bool space = unicode::is_white_space(unicode::pop_front(rest));
    // Taken after the pop, so a multi-byte character is kept whole.
    if (!space) end = text.size() - rest.size();
  }
  return text.substr(0, end);
}

}  // namespace cw::speech::detail
