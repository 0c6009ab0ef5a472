#include "cw/speech/chatterbox.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "clone_graphs.hpp"
#include "cw/core/files.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/log_capture.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using testing::LogitTable;
using Tokens = std::vector<std::int64_t>;

constexpr std::size_t kReferenceSamples = 120'000;

std::shared_ptr<ChatterboxEngine> load_engine(const fs::path& folder) {
  auto engine = ChatterboxEngine::load(folder);
  EXPECT_TRUE(engine) << engine.error().with_causes();
  return engine ? *engine : nullptr;
}

// What the decoder graph gives for these speech tokens and a reference of
// `samples` samples: the tokens, the 192 speaker values, the features' shape.
std::vector<float> decoded(const Tokens& tokens, std::size_t samples) {
  std::vector<float> out;
  for (const auto t : tokens) out.push_back(static_cast<float>(t));
  out.insert(out.end(), kSpeakerEmbeddingSize, testing::speaker_value(samples));
  out.insert(out.end(), {1.0f, static_cast<float>(testing::kSpeakerFrames), 80.0f});
  return out;
}

// The reference's tokens (the encoder gives its input's shape), the
// generated ones, the three silences.
Tokens speech_tokens(const Tokens& generated, std::size_t samples = kReferenceSamples) {
  Tokens out{1, static_cast<std::int64_t>(samples)};
  out.insert(out.end(), generated.begin(), generated.end());
  out.insert(out.end(), {4299, 4299, 4299});
  return out;
}

class ChatterboxTest : public ::testing::Test {
 protected:
  std::vector<float> reference = std::vector<float>(kReferenceSamples, 0.1f);
  cw::testing::TempFolder temp;
};

TEST_F(ChatterboxTest, LoadsTheTokenizerThenTheGraphsInOrder) {
  const fs::path folder = temp / "model";
  testing::write_clone_model(folder, testing::four_tokens_then_end());
  ASSERT_TRUE(load_engine(folder));
  EXPECT_EQ(load_engine(folder)->folder(), folder);

  const struct {
    std::string remove;
    std::string tokenizer;
    std::string error;
  } cases[] = {
      {"tokenizer.json", "", "reading tokenizer.json"},
      {"", "{", "reading tokenizer.json"},
      {"", "[]", "tokenizer.json has no vocab"},
      {"onnx/speech_encoder_q4.onnx", "", "loading the voice model (speech_encoder)"},
      {"onnx/embed_tokens_q4.onnx", "", "loading the voice model (embed_tokens)"},
      {"onnx/language_model_q4.onnx_data", "", "loading the voice model (language_model)"},
      {"onnx/conditional_decoder_q4.onnx", "", "loading the voice model (conditional_decoder)"},
  };
  // Each case breaks one file and every one after it, so the error names
  // the first step that fails.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path broken = temp / ("broken" + std::to_string(i));
    testing::write_clone_model(broken, testing::four_tokens_then_end());
    for (std::size_t j = i; j < std::size(cases); ++j) {
      if (!cases[j].remove.empty()) fs::remove(broken / cases[j].remove);
      if (j == i && !cases[j].tokenizer.empty()) {
        ASSERT_TRUE(write_file_atomic(broken / "tokenizer.json", cases[j].tokenizer));
      }
    }
    auto loaded = ChatterboxEngine::load(broken);
    ASSERT_FALSE(loaded) << cases[i].error;
    EXPECT_EQ(loaded.error().text, cases[i].error);
    if (cases[i].error.starts_with("loading")) {
      ASSERT_EQ(loaded.error().causes.size(), 1u);
      EXPECT_NE(loaded.error().causes[0], "");
    }
  }
}

TEST_F(ChatterboxTest, TheCacheKeepsOneEnginePerFolder) {
  const fs::path a = temp / "a";
  const fs::path b = temp / "b";
  testing::write_clone_model(a, testing::four_tokens_then_end());
  testing::write_clone_model(b, testing::four_tokens_then_end());
  auto first = cached_chatterbox_engine(a);
  ASSERT_TRUE(first) << first.error().with_causes();
  const std::size_t loads = chatterbox_engine_loads();
  // The same folder loads nothing: without its files a load would fail.
  fs::remove_all(a / "onnx");
  auto again = cached_chatterbox_engine(a);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->get());
  EXPECT_EQ(chatterbox_engine_loads(), loads);

  auto other = cached_chatterbox_engine(b);
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), first->get());
  EXPECT_EQ(chatterbox_engine_loads(), loads + 1);
  // A failed load keeps the slot; the old holder's engine still reads.
  EXPECT_FALSE(cached_chatterbox_engine(temp / "missing"));
  auto still = cached_chatterbox_engine(b);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->get(), other->get());
  EXPECT_EQ(chatterbox_engine_loads(), loads + 2);
  auto voice = (*first)->encode_reference(reference);
  ASSERT_TRUE(voice);
  auto speech = (*first)->generate(*voice, "hi", {});
  ASSERT_TRUE(speech) << speech.error().with_causes();
  EXPECT_EQ(*speech, decoded(speech_tokens({7, 7, 7, 7}), kReferenceSamples));
}

TEST_F(ChatterboxTest, EncodesTheReference) {
  testing::write_clone_model(temp.path(), testing::four_tokens_then_end());
  auto engine = load_engine(temp.path());
  ASSERT_TRUE(engine);
  auto voice = engine->encode_reference(std::vector<float>(130'000, 0.5f));
  ASSERT_TRUE(voice) << voice.error().with_causes();
  EXPECT_EQ(voice->audio_tokens, (Tokens{1, 130'000}));
  EXPECT_EQ(voice->audio_features,
            std::vector<float>(testing::kFeatureRows * kHiddenWidth, 130'000.0f / (1 << 20)));
  EXPECT_EQ(voice->speaker_embeddings, std::vector<float>(192, testing::speaker_value(130'000)));
  EXPECT_EQ(voice->speaker_frames, testing::kSpeakerFrames);
  EXPECT_EQ(voice->speaker_features, std::vector<float>(3 * 80, 2.0f));
  auto embeds = engine->embed(Tokens{5, 6562});
  ASSERT_TRUE(embeds);
  std::vector<float> expected(1024, 5.0f);
  expected.insert(expected.end(), 1024, 6562.0f);
  EXPECT_EQ(*embeds, expected);
}

// The language model's logits come from the table row of the position, so
// the tokens said show every run's positions: the first run takes the two
// feature rows and the text's ids (h, i and two end-of-text ids), so its
// last position is 5; each later run feeds the one new token at the next
// position. Inputs that do not fit each other (mask, positions, cache
// length) would say the misfit row's 13s instead.
TEST_F(ChatterboxTest, GeneratesTokenByToken) {
  const struct {
    std::string name;
    LogitTable table;
    Tokens said;  // the tokens generated, the end included
  } cases[] = {
      {"positions",
       [] {
         LogitTable t = testing::four_tokens_then_end();
         for (std::size_t row = 0; row < 62; ++row)
           t.fill(row, -100.0f).set(row, 1000 + static_cast<std::int64_t>(row), 5.0f);
         t.set(7, 6561, 7.2f);  // the start token counts as said: 6 after the penalty
         t.fill(10, -100.0f).set(10, 6562, 1.0f);
         return t;
       }(),
       {1005, 1006, 6561, 1008, 1009, 6562}},
      {"the end first", LogitTable{}.everywhere(6562, 1.0f), {6562}},
      // 20 said twice is divided twice (0.69 < 0.75); 21 said once and
      // negative is multiplied (-1.08 < -1); of equal logits the lower
      // index; all not-a-number gives 0.
      {"penalty and ties",
       [] {
         LogitTable t;
         t.set(5, 20, 1.0f);
         t.set(6, 20, 2.0f);
         t.set(7, 20, 1.0f).set(7, 21, 0.75f);
         t.set(8, 21, -0.9f).set(8, 22, -1.0f);
         t.set(9, 31, 3.0f).set(9, 30, 3.0f);
         t.fill(10, std::numeric_limits<float>::quiet_NaN());
         t.set(11, 6562, 1.0f);
         return t;
       }(),
       {20, 20, 21, 22, 30, 0, 6562}},
  };
  for (const auto& c : cases) {
    const fs::path folder = temp / c.name;
    testing::write_clone_model(folder, c.table);
    auto engine = load_engine(folder);
    ASSERT_TRUE(engine);
    auto voice = engine->encode_reference(reference);
    ASSERT_TRUE(voice);
    std::vector<std::uint64_t> counts;
    auto speech = engine->generate(*voice, "hi", [&](std::uint64_t n) { counts.push_back(n); });
    ASSERT_TRUE(speech) << c.name << ": " << speech.error().with_causes();
    Tokens kept;
    for (const auto t : c.said)
      if (t != 6562) kept.push_back(t);
    EXPECT_EQ(*speech, decoded(speech_tokens(kept), kReferenceSamples)) << c.name;
    std::vector<std::uint64_t> expected(c.said.size());
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(counts, expected) << c.name;
  }
}

TEST_F(ChatterboxTest, StopsAtTheBudget) {
  testing::write_clone_model(temp.path(), LogitTable{}.everywhere(7, 1.0f));
  auto engine = load_engine(temp.path());
  ASSERT_TRUE(engine);
  auto voice = engine->encode_reference(reference);
  ASSERT_TRUE(voice);
  EXPECT_EQ(token_budget("0123456789"), 200u);
  EXPECT_EQ(token_budget(""), 120u);
  EXPECT_EQ(token_budget("é"), 128u);
  std::uint64_t last = 0;
  std::size_t calls = 0;
  cw::testing::LogCapture log;
  auto speech = engine->generate(*voice, "0123456789", [&](std::uint64_t n) {
    last = n;
    ++calls;
  });
  ASSERT_TRUE(speech) << speech.error().with_causes();
  EXPECT_EQ(*speech, decoded(speech_tokens(Tokens(200, 7)), kReferenceSamples));
  EXPECT_EQ(last, 200u);
  EXPECT_EQ(calls, 200u);
  EXPECT_EQ(log.count("my voice: reading stopped after 200 tokens"), 1u) << log.text();
}

TEST_F(ChatterboxTest, FailsOnModelsThatDoNotFit) {
  // No present.0.key: the first token needs the cache for the next run.
  testing::write_clone_model(temp / "no-present", testing::four_tokens_then_end(), "no-present");
  auto engine = load_engine(temp / "no-present");
  ASSERT_TRUE(engine);
  auto voice = engine->encode_reference(reference);
  ASSERT_TRUE(voice);
  auto speech = engine->generate(*voice, "hi", {});
  ASSERT_FALSE(speech);
  EXPECT_EQ(speech.error().with_causes(), "no present.0.key from the model");

  // 191 speaker values do not fill the decoder's [1, 192].
  testing::write_clone_model(temp / "short", testing::four_tokens_then_end(), "short-speaker");
  engine = load_engine(temp / "short");
  ASSERT_TRUE(engine);
  voice = engine->encode_reference(reference);
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->speaker_embeddings.size(), 191u);
  speech = engine->generate(*voice, "hi", {});
  ASSERT_FALSE(speech);
  EXPECT_EQ(speech.error().with_causes(),
            "the input speaker_embeddings holds 191 values, its shape [1, 192] takes 192");
}

TEST(PickToken, PenaltyTiesAndNotANumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::vector<float> logits;
    Tokens said;
    std::int64_t picked;
  } cases[] = {
      {{0.0f, 1.0f, 0.75f}, {1, 1}, 2},
      {{0.0f, 1.0f, 0.75f}, {1}, 1},
      {{-5.0f, -0.9f, -1.0f}, {1}, 2},
      {{-5.0f, -0.9f, -1.0f}, {}, 1},
      {{2.0f, 3.0f, 3.0f}, {}, 1},
      {{nan, nan, nan}, {}, 0},
      {{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity()}, {}, 0},
      // Tokens past the logits are not penalised.
      {{1.0f, 0.9f}, {5, 6561}, 0},
  };
  for (const auto& c : cases) {
    auto logits = c.logits;
    EXPECT_EQ(pick_token(logits, c.said), c.picked);
  }
}

}  // namespace
}  // namespace cw::speech
