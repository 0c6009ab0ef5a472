// The on-device voice: English text read with the Kokoro model (one ONNX
// graph) in one of the six voices' styles, and the text and audio steps
// around it that the voice-cloning reading shares.
//
// Threads: synthesize() runs on the callers' job threads, on several at once
// with one engine; the text and timing work runs in parallel, the model one
// run at a time under the engine's session lock. cached_kokoro_engine() holds
// the process's cache lock across a load, so concurrent callers wait for one
// load; it is never taken under a session lock. Never on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cw/speech/error.hpp"
#include "cw/speech/g2p/lexicon.hpp"
#include "cw/speech/g2p/phonemizer.hpp"
#include "cw/speech/ort.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::speech {

// The model's input vocabulary: a JSON object from one phoneme character to
// its input id (114 members). Id 0 is no character: it pads every input.
extern const std::string_view kKokoroTokenIds;

// Phoneme characters the model takes in one run, where the words allow.
inline constexpr std::size_t kKokoroChunkChars = 400;
// Samples of silence after every chunk, and more before every paragraph but
// the first.
inline constexpr std::size_t kChunkPause = 5280;
inline constexpr std::size_t kParagraphPause = 5520;
// The peak of a finished reading.
inline constexpr float kSpeechPeak = 0.89f;

// A block of samples with its silent ends cut: 30 ms kept before its first
// sample above 0.001 and up to 60 ms after its last; where the voice begins
// and ends in the kept samples, in milliseconds. A block with no loud sample
// is kept whole, its voice running from 0 to its last sample.
struct Trimmed {
  std::vector<float> samples;
  double voice_start_ms = 0;
  double voice_end_ms = 0;
};
Trimmed trim_silence(std::span<const float> samples);

// The sentences of a text, each trimmed, empty ones dropped. A sentence ends
// after ".", "!" or "?" followed by whitespace, a quotation mark ('"' or
// U+201D, which begins the next sentence) or the end of the text; anything
// else after the mark (3.50) does not end it. Line feeds become spaces.
std::vector<std::string> split_sentences(std::string_view text);

// The phonemes cut into chunks of at most 400 characters at word spans,
// nearest the middle (a span ending in "," counts a quarter of its
// distance; the earliest wins a tie), each half cut again. A chunk longer
// than that holds a single word.
std::vector<Phonemized> split_phoneme_chunks(const Phonemized& sentence);
std::vector<Phonemized> split_phoneme_chunks(Phonemized&& sentence);

// Threads per operation of the engine's session: the cores, at most 8.
int kokoro_session_threads();

class KokoroEngine {
 public:
  // Reads the dictionaries of `folder` (us_gold.json, us_silver.json) and
  // opens its model.onnx with at most 8 threads per operation.
  static std::expected<std::shared_ptr<KokoroEngine>, SpeechError> load(const std::filesystem::path& folder);

  // Reads the text with the voice's style at the speed (handed to the model
  // as it is; it must be a finite number above 0): paragraphs at blank lines,
  // sentences, phoneme chunks, one model run each; the chunks trimmed and
  // joined with pauses, the words timed, the peak levelled to 0.89. A stop
  // ends the reading before its next model run, as "cancelled".
  [[nodiscard]] std::expected<Speech, SpeechError> synthesize(std::string_view text, const KokoroVoice& voice,
                                                              float speed, std::stop_token stop = {}) const;

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  [[nodiscard]] std::size_t token_count() const { return token_ids_.size(); }

  KokoroEngine(std::filesystem::path folder, Lexicon lexicon, std::unordered_map<char32_t, std::int64_t> ids,
               Session session);

 private:
  std::filesystem::path folder_;
  Lexicon lexicon_;
  std::unordered_map<char32_t, std::int64_t> token_ids_;
  // token_ids_ of the characters below kDirectIds, looked up by index (most
  // phoneme characters are there); the rest are looked up in the map.
  static constexpr char32_t kDirectIds = 0x400;
  std::vector<std::int32_t> direct_ids_;
  mutable std::mutex session_lock_;
  mutable Session session_;
};

// The process's engine for `folder`: the one loaded before when the folder is
// the same (compared component by component), else a new load that replaces
// it on success (holders of the old one keep it). A failed load changes
// nothing.
std::expected<std::shared_ptr<KokoroEngine>, SpeechError> cached_kokoro_engine(
    const std::filesystem::path& folder);
// How many engine loads this process has started (tests see the cache's work).
std::size_t kokoro_engine_loads();

}  // namespace cw::speech
