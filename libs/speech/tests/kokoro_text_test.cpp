#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cw/speech/kokoro.hpp"

namespace cw::speech {
namespace {

TEST(SplitSentences, EndsAtMarksBeforeSpaceQuotesOrTheEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> sentences;
  };
  const Case cases[] = {
      {"It costs 3.50 today. Buy it!", {"It costs 3.50 today.", "Buy it!"}},
      {"She said \"Go.\" Then left?", {"She said \"Go.", "\" Then left?"}},
      {"\u201CWait.\u201D ok", {"\u201CWait.", "\u201D ok"}},
      {"one\ntwo.\nthree", {"one two.", "three"}},
      {"What?!Yes. ", {"What?!Yes."}},
      {"  ...  ", {"..."}},
      {"", {}},
      {" \n\t", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

TEST(SplitSentences, FindsTheMarksAtEveryPlaceOfALongText) {
  // Each mark at every offset from a word boundary of the scan, after a mark
  // that does not end the sentence (3.5) and beside "\u00AE", whose last
  // byte is "." with the high bit set.
  for (const char mark : {'.', '!', '?'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      const std::string first = std::string(at, 'a') + "3.5\u00AE" + mark;
      const std::string second = "b\u00AE" + std::string(at, 'c') + mark;
      EXPECT_EQ(split_sentences(first + " " + second), (std::vector<std::string>{first, second}))
          << mark << " " << at;
    }
  }
}

TEST(TrimSilence, KeepsThirtyMsBeforeAndSixtyAfterTheVoice) {
  std::vector<float> block(10000, 0.0005f);
  block[2000] = 0.5f;
  block[3000] = -0.5f;
  auto kept = trim_silence(block);
  EXPECT_EQ(kept.samples.size(), 3000u - 1280 + 1440);
  EXPECT_EQ(kept.samples.front(), 0.0005f);
  EXPECT_EQ(kept.samples[720], 0.5f);
  EXPECT_DOUBLE_EQ(kept.voice_start_ms, 30.0);
  EXPECT_DOUBLE_EQ(kept.voice_end_ms, (3000.0 - 1280) * 1000 / 24000);

  // Loud at both ends: nothing to cut before; the end is the block's.
  std::vector<float> ends(100, 0.0f);
  ends.front() = 0.01f;
  ends.back() = -0.01f;
  kept = trim_silence(ends);
  EXPECT_EQ(kept.samples, ends);
  EXPECT_DOUBLE_EQ(kept.voice_start_ms, 0.0);
  EXPECT_DOUBLE_EQ(kept.voice_end_ms, 99.0 * 1000 / 24000);

  // A silent block stays whole; its voice runs to its last sample.
  const std::vector<float> silent(4800, 0.001f);
  kept = trim_silence(silent);
  EXPECT_EQ(kept.samples, silent);
  EXPECT_DOUBLE_EQ(kept.voice_start_ms, 0.0);
  EXPECT_DOUBLE_EQ(kept.voice_end_ms, 4799.0 * 1000 / 24000);

  kept = trim_silence({});
  EXPECT_TRUE(kept.samples.empty());
  EXPECT_DOUBLE_EQ(kept.voice_start_ms, 0.0);
  EXPECT_DOUBLE_EQ(kept.voice_end_ms, 0.0);
}

// Words of `sizes` phoneme characters ("a" repeated), one space between.
Phonemized words_of(const std::vector<std::size_t>& sizes, const std::vector<std::size_t>& commas = {}) {
  Phonemized p;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) p.phonemes += ' ';
    const std::size_t start = p.phonemes.size();
    p.phonemes += std::string(sizes[i], 'a');
    const bool comma = std::ranges::find(commas, i) != commas.end();
    if (comma) p.phonemes += ',';
    p.words.push_back({"w" + std::to_string(i) + (comma ? "," : ""), start, start + sizes[i]});
  }
  return p;
}

TEST(SplitPhonemeChunks, CutsAtTheSpanNearestTheMiddle) {
  // 400 characters stay one chunk; 401 with two words are cut after the first.
  const auto fits = words_of({199, 200});
  ASSERT_EQ(fits.phonemes.size(), 400u);
  EXPECT_EQ(split_phoneme_chunks(fits), std::vector<Phonemized>{fits});

  const auto over = words_of({100, 300});
  ASSERT_EQ(over.phonemes.size(), 401u);
  const auto two = split_phoneme_chunks(over);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (Phonemized{std::string(100, 'a'), {{"w0", 0, 100}}}));
  EXPECT_EQ(two[1], (Phonemized{std::string(300, 'a'), {{"w1", 0, 300}}}));

  // One word stays whole however long.
  const auto one = words_of({900});
  EXPECT_EQ(split_phoneme_chunks(one), std::vector<Phonemized>{one});

  // Ends at 230 and 300 (comma: |300 - 250| / 4 = 12) and 402; the middle
  // of 500 is 250, so the comma's span wins over the nearer 230's.
  const auto comma = words_of({230, 69, 100, 97}, {1});
  ASSERT_EQ(comma.phonemes.size(), 500u);
  const auto cut = split_phoneme_chunks(comma);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].phonemes, std::string(230, 'a') + " " + std::string(69, 'a') + ",");
  EXPECT_EQ(cut[0].words, (std::vector<WordSpan>{{"w0", 0, 230}, {"w1,", 231, 300}}));
  EXPECT_EQ(cut[1].phonemes, std::string(100, 'a') + " " + std::string(97, 'a'));
  EXPECT_EQ(cut[1].words, (std::vector<WordSpan>{{"w2", 0, 100}, {"w3", 101, 198}}));
}

TEST(SplitPhonemeChunks, CountsCharactersAndDropsTheCutsTrailingSpace) {
  // Two-byte characters: 401 of them, cut at the second word.
  Phonemized p;
  for (int i = 0; i < 200; ++i) p.phonemes += "ə";
  p.phonemes += " ";
  for (int i = 0; i < 200; ++i) p.phonemes += "ɪ";
  p.words = {{"a", 0, 200}, {"b", 201, 401}};
  const auto cut = split_phoneme_chunks(p);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].phonemes, p.phonemes.substr(0, 400));
  EXPECT_EQ(cut[1].phonemes, p.phonemes.substr(401));
  EXPECT_EQ(cut[1].words, (std::vector<WordSpan>{{"b", 0, 200}}));

  // Long texts end up in chunks of at most 400.
  const auto chunks = split_phoneme_chunks(words_of(std::vector<std::size_t>(300, 9)));
  std::size_t spans = 0;
  for (const auto& chunk : chunks) {
    EXPECT_LE(chunk.phonemes.size(), 400u);
    spans += chunk.words.size();
  }
  EXPECT_EQ(spans, 300u);
}

}  // namespace
}  // namespace cw::speech
