// The voice-cloning engine: the Chatterbox Turbo model's four ONNX graphs
// (speech encoder, token embedder, language model, conditional decoder) and
// its tokenizer, loaded once from the model folder. A reference recording is
// encoded once per reading; each chunk of text is then generated one speech
// token at a time, with the attention cache moved from run to run, and
// decoded into samples at 24,000 Hz.
//
// Threads: every session has its own lock, so two readings may overlap in
// different stages. generate() holds the language model's lock for its whole
// token loop and takes the embedder's inside it (language model before
// embedder; no other path takes two). cached_chatterbox_engine() holds the
// cache lock across a load, and is never called under a session lock.
// Never on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "cw/speech/bpe_tokenizer.hpp"
#include "cw/speech/error.hpp"
#include "cw/speech/ort.hpp"

namespace cw::speech {

inline constexpr std::int64_t kStartOfSpeech = 6561;
inline constexpr std::int64_t kEndOfSpeech = 6562;
// Three of them close the decoder's tokens.
inline constexpr std::int64_t kSilenceToken = 4299;
inline constexpr std::size_t kHiddenWidth = 1024;
inline constexpr std::size_t kSpeakerEmbeddingSize = 192;
inline constexpr std::size_t kSpeakerFeatureWidth = 80;
inline constexpr float kRepetitionPenalty = 1.2f;

// A reference recording as the model sees it, for every chunk of one reading.
struct VoiceReference {
  std::vector<std::int64_t> audio_tokens;  // open the decoder's tokens
  std::vector<float> speaker_embeddings;   // 192 values
  std::vector<float> audio_features;       // rows of 1024 that open the language model's input
  std::vector<float> speaker_features;     // `speaker_frames` rows of 80
  std::int64_t speaker_frames = 0;
};

// The token budget of one chunk: 8 a character, plus 120.
std::size_t token_budget(std::string_view text);

class ChatterboxEngine {
 public:
  // Told the number of tokens generated so far, the latest included.
  using TokenProgress = std::function<void(std::uint64_t tokens)>;

  // tokenizer.json ("reading tokenizer.json", or the tokenizer's error),
  // then onnx/<graph>_q4.onnx for speech_encoder, embed_tokens,
  // language_model and conditional_decoder in this order ("loading the voice
  // model (<graph>): …"), each using every logical processor.
  static std::expected<std::shared_ptr<ChatterboxEngine>, SpeechError> load(
      const std::filesystem::path& folder);

  // Mono samples at 24,000 Hz; the callers bound their number.
  [[nodiscard]] std::expected<VoiceReference, SpeechError> encode_reference(
      std::span<const float> samples) const;
  // 1024 values an id.
  [[nodiscard]] std::expected<std::vector<float>, SpeechError> embed(std::span<const std::int64_t> ids) const;
  // The chunk read in the reference's voice: greedy tokens (with the
  // repetition penalty) until the end-of-speech token or the budget, which
  // logs "my voice: reading stopped after <n> tokens" and decodes what came.
  [[nodiscard]] std::expected<std::vector<float>, SpeechError> generate(const VoiceReference& reference,
                                                                        std::string_view text,
                                                                        const TokenProgress& progress) const;

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  [[nodiscard]] const BpeTokenizer& tokenizer() const { return tokenizer_; }

  ChatterboxEngine(std::filesystem::path folder, BpeTokenizer tokenizer, Session encoder, Session embedder,
                   Session language_model, Session decoder);

 private:
  std::filesystem::path folder_;
  BpeTokenizer tokenizer_;
  mutable std::mutex encoder_lock_;
  mutable Session encoder_;
  mutable std::mutex embedder_lock_;
  mutable Session embedder_;
  mutable std::mutex language_model_lock_;
  mutable Session language_model_;
  mutable std::mutex decoder_lock_;
  mutable Session decoder_;
};

// The index of the largest logit after the repetition penalty for `tokens`
// (each entry below the logits' count, repeats included: a logit below 0 is
// multiplied by 1.2, any other divided); the first wins a tie, and 0 comes
// out when none is above the lowest float (all not-a-number).
std::int64_t pick_token(std::span<float> logits, std::span<const std::int64_t> tokens);

// The process's engine for `folder`: the one loaded before when the folder is
// the same (compared component by component), else a new load that replaces
// it on success (holders of the old one keep it). A failed load changes
// nothing.
std::expected<std::shared_ptr<ChatterboxEngine>, SpeechError> cached_chatterbox_engine(
    const std::filesystem::path& folder);
// How many engine loads this process has started (tests see the cache's work).
std::size_t chatterbox_engine_loads();

}  // namespace cw::speech
