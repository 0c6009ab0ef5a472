/*
 * Pins how long text is cut for voice cloning and how word times are estimated without timing
 * data. The split tests build texts of exactly known length, so each cut can be worked out by
 * hand, and then check that a text of up to 300 characters comes back unchanged while a longer one
 * is divided with its whitespace reduced to single spaces. The timing tests spread a given span
 * over the words of a text.
 */
#include "cw/speech/clone_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw::speech {
namespace {

// n four-letter words "w000" … separated by single spaces; `comma_after`
// (1-based) ends that word in "," instead of its last letter.
std::string four_letter_words(int n, int comma_after = 0) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += ' ';
    // Pads to three digits, so n must stay at or below 999: at 1000 the unsigned subtraction 3 - 4
    // would wrap to a huge count.
    std::string word = "w" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i);
    if (i == comma_after) word = word.substr(0, 3) + ",";
    text += word;
  }
  return text;
}

TEST(SplitCloneText, CutsNearTheMiddleAtWordBoundaries) {
  const std::string eighty = four_letter_words(80);
  // 80 words of 4 plus 79 spaces. The first 40 words take 40 * 4 + 39 = 199 characters, so the cut
  // drops the space at 199 and the rest starts at 200.
  ASSERT_EQ(eighty.size(), 399u);
  const std::string with_comma = four_letter_words(80, 39);
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> chunks;
  };
  const std::string exactly_300 = "  " + std::string(296, 'x') + "\n ";
  const std::string words_301 = std::string(150, 'a') + " " + std::string(150, 'b');
  const std::string accented_300 = std::string(149, 'e') + " " + [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "é";
    return s;
  }();
  const Case cases[] = {
      {"300 characters stay whole, untrimmed", exactly_300, {exactly_300}},
      {"characters, not bytes, are counted", accented_300, {accented_300}},
      {"301 characters are divided", words_301, {std::string(150, 'a'), std::string(150, 'b')}},
      {"80 words: after the 40th", eighty, {eighty.substr(0, 199), eighty.substr(200)}},
      {"a comma on the 39th wins the tie", with_comma, {with_comma.substr(0, 194), with_comma.substr(195)}},
      {"empty", "", {""}},
      {"one long word stays whole", std::string(400, 'z'), {std::string(400, 'z')}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_clone_text(c.text), c.chunks) << c.name;
  }
}

TEST(SplitCloneText, ChunksOfADividedTextHoldSingleSpaces) {
  std::string text = four_letter_words(80);
  text.replace(text.find(" w010"), 1, "\n\n");
  text.replace(text.find(" w060"), 1, "   \t ");
  const auto chunks = split_clone_text(text);
  ASSERT_EQ(chunks.size(), 2u);
  const std::string eighty = four_letter_words(80);
  EXPECT_EQ(chunks[0] + " " + chunks[1], eighty);
  for (const auto& chunk : chunks) EXPECT_LE(chunk.size(), 300u);
}

TEST(SplitCloneText, EveryChunkOfALongTextFits) {
  const std::string text = four_letter_words(400);
  const auto chunks = split_clone_text(text);
  // Halving gives 400, 200, 100 and then 50 words a chunk, 249 characters each. Packing up to the
  // limit would fit 60 words and give 7 chunks.
  EXPECT_EQ(chunks.size(), 8u);
  std::string joined;
  for (const auto& chunk : chunks) {
    EXPECT_LE(chunk.size(), 300u);
    joined += (joined.empty() ? "" : " ") + chunk;
  }
  EXPECT_EQ(joined, text);
}

TEST(EstimateWordTimes, WordsShareTheSpanByLength) {
  // Each word weighs its length plus one for the gap after it: 3 + 2 = 5 parts of 100, so "ab"
  // ends at 200, "c" starts at 300 and the last 100 stay silent.
  EXPECT_EQ(estimate_word_times("ab c", 0, 500), (std::vector<WordTime>{{"ab", 0, 200}, {"c", 300, 400}}));
  EXPECT_EQ(estimate_word_times("  Hi,\n\tyou. ", 100, 190),
            (std::vector<WordTime>{{"Hi,", 100, 130}, {"you.", 140, 180}}));
  // Weighed in characters: one plus its gap halves the span. Counting the two bytes of "é" would
  // end it at 13.
  EXPECT_EQ(estimate_word_times("é", 0, 20), (std::vector<WordTime>{{"é", 0, 10}}));
  EXPECT_TRUE(estimate_word_times("", 0, 500).empty());
  EXPECT_TRUE(estimate_word_times(" \n ", 0, 500).empty());
}

}  // namespace
}  // namespace cw::speech
