/*
 * Turns text into a waveform in a reference voice by chaining four ONNX Runtime sessions.
 * encode_reference reduces voice samples to a VoiceReference once, and generate can reuse it for
 * many texts. generate embeds the text, puts the reference's audio features in front, lets the
 * language model pick one speech token per run until an end token or the budget, then decodes the
 * tokens. Each session has its own lock, so callers can share one engine and wait for each other
 * only on the same stage. cached_chatterbox_engine keeps the last loaded engine for reuse.
 */
#include "cw/speech/chatterbox.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"

namespace cw::speech {
namespace {

constexpr std::string_view kPastPrefix = "past_key_values";
// The zero dimension gives the tensor no elements, so the first run of the language model starts
// with no past.
constexpr std::array<std::int64_t, 4> kEmptyCache{1, 16, 0, 64};
constexpr float kLowestLogit = -3.4028235e38f;

// Counts calls to load, failed ones included. Relaxed order is enough because no other data is
// published through it.
std::atomic<std::size_t> engine_loads{0};

int intra_threads() {
  return static_cast<int>(usable_cpus());
}

std::int64_t count_of(std::size_t n) {
  return static_cast<std::int64_t>(n);
}

}  // namespace

// The number of language model runs allowed for a text, which ends a reading that never yields the
// end token. Ten characters give 8 * 10 + 120 = 200 runs, and empty text still gets 120.
std::size_t token_budget(std::string_view text) {
  return 8 * unicode::scalar_count(text) + 120;
}

// Picks greedily: the highest logit after the repetition penalty wins, and the lowest index wins a
// tie. The penalty is written into logits, so pass a scratch copy. Empty logits give token 0.
std::int64_t pick_token(std::span<float> logits, std::span<const std::int64_t> tokens) {
  // Every occurrence counts: a token said twice is penalised twice.
  for (const std::int64_t t : tokens) {
    // An id outside the row has no logit to lower, and indexing with it would leave the span.
    if (t < 0 || static_cast<std::size_t>(t) >= logits.size()) continue;
    float& logit = logits[static_cast<std::size_t>(t)];
    // The sign decides the operation so that a penalty above 1 lowers the logit either way. With a
    // penalty of 2, 4 becomes 2 and -4 becomes -8; dividing -4 would raise it to -2 and favour the
    // repeat.
    logit = logit < 0 ? logit * kRepetitionPenalty : logit / kRepetitionPenalty;
  }
  std::int64_t best = 0;
  float best_logit = kLowestLogit;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    if (logits[i] > best_logit) {
      best_logit = logits[i];
      best = static_cast<std::int64_t>(i);
    }
  }
  return best;
}

ChatterboxEngine::ChatterboxEngine(std::filesystem::path folder, BpeTokenizer tokenizer, Session encoder,
                                   Session embedder, Session language_model, Session decoder)
    : folder_(std::move(folder)),
      tokenizer_(std::move(tokenizer)),
      encoder_(std::move(encoder)),
      embedder_(std::move(embedder)),
      language_model_(std::move(language_model)),
      decoder_(std::move(decoder)) {}

// Reads the tokenizer and opens the four graphs, stopping at the first failure, so a caller gets
// either a complete engine or an error.
std::expected<std::shared_ptr<ChatterboxEngine>, SpeechError> ChatterboxEngine::load(
    const std::filesystem::path& folder) {
  engine_loads.fetch_add(1, std::memory_order_relaxed);
  auto env = ort_environment();
  if (!env) return std::unexpected(std::move(env.error()));
  const int threads = intra_threads();
  auto text = read_file(folder / "tokenizer.json");
  if (!text) return std::unexpected(SpeechError{"reading tokenizer.json", {text.error().cause_text()}});
  auto tokenizer = BpeTokenizer::load(*text);
  if (!tokenizer) return std::unexpected(std::move(tokenizer.error()));
  // The order is tied to the constructor call below, which takes the sessions by index. All four
  // share one type, so a swapped pair would still compile.
  static constexpr std::array<std::string_view, 4> kGraphs{"speech_encoder", "embed_tokens", "language_model",
                                                           "conditional_decoder"};
  std::vector<Session> sessions;
  for (const std::string_view graph : kGraphs) {
    auto session = open_q4_session(*env, threads, folder, graph);
    if (!session) return std::unexpected(std::move(session.error()));
    sessions.push_back(std::move(*session));
  }
  return std::make_shared<ChatterboxEngine>(folder, std::move(*tokenizer), std::move(sessions[0]),
                                            std::move(sessions[1]), std::move(sessions[2]),
                                            std::move(sessions[3]));
}

// Runs the encoder once over the samples as a batch of one and copies what generate needs into
// plain vectors. The result therefore does not depend on the session's outputs or its lock.
std::expected<VoiceReference, SpeechError> ChatterboxEngine::encode_reference(
    std::span<const float> samples) const {
  const std::array<NamedInput, 1> inputs{
      NamedInput{"audio_values", InputTensor(samples, {1, count_of(samples.size())})}};
  static constexpr std::array<const char*, 4> kOutputs{"audio_features", "audio_tokens", "speaker_embeddings",
                                                       "speaker_features"};
  const std::lock_guard lock(encoder_lock_);
  auto outputs = encoder_.run(inputs, kOutputs);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  auto features = outputs->floats("audio_features");
  auto tokens = outputs->int64s("audio_tokens");
  auto speakers = outputs->floats("speaker_embeddings");
  auto speaker_features = outputs->floats("speaker_features");
  auto speaker_shape = outputs->shape("speaker_features");
  if (!features) return std::unexpected(std::move(features.error()));
  if (!speakers) return std::unexpected(std::move(speakers.error()));
  if (!speaker_features) return std::unexpected(std::move(speaker_features.error()));
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  if (!speaker_shape) return std::unexpected(std::move(speaker_shape.error()));
  // The second dimension is read below as the frame count, which generate needs to give the flat
  // speaker features their shape again.
  if (speaker_shape->size() < 2)
    return std::unexpected(SpeechError{"the voice model's speaker_features have fewer than two dimensions"});
  // These braces fill VoiceReference by position, so their order must follow its declaration.
  return VoiceReference{{tokens->begin(), tokens->end()},
                        {speakers->begin(), speakers->end()},
                        {features->begin(), features->end()},
                        {speaker_features->begin(), speaker_features->end()},
                        (*speaker_shape)[1]};
}

// Embeds a whole sequence in one run and returns the floats flat, kHiddenWidth per id as generate
// reads them. They are copied because outputs ends with this call.
std::expected<std::vector<float>, SpeechError> ChatterboxEngine::embed(
    std::span<const std::int64_t> ids) const {
  const std::array<NamedInput, 1> inputs{
      NamedInput{"input_ids", InputTensor(ids, {1, count_of(ids.size())})}};
  static constexpr std::array<const char*, 1> kOutputs{"inputs_embeds"};
  const std::lock_guard lock(embedder_lock_);
  auto outputs = embedder_.run(inputs, kOutputs);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  auto values = outputs->floats("inputs_embeds");
  if (!values) return std::unexpected(std::move(values.error()));
  return std::vector<float>(values->begin(), values->end());
}

// The single-token counterpart of embed, used inside the token loop. It hands over the runtime's
// own output value, so the floats need no copy into a vector and back into a tensor.
std::expected<OwnedValue, SpeechError> ChatterboxEngine::embed_value(std::int64_t id) const {
  const OrtEnvironment& env = *embedder_.environment();
  const std::array<std::int64_t, 1> ids{id};
  auto input = make_input_value(env, {"input_ids", InputTensor(std::span<const std::int64_t>(ids), {1, 1})});
  if (!input) return std::unexpected(std::move(input.error()));
  static constexpr std::array<const char*, 1> kInputs{"input_ids"};
  static constexpr std::array<const char*, 1> kOutputs{"inputs_embeds"};
  const std::array<const OrtValue*, 1> values{input->get()};
  const std::lock_guard lock(embedder_lock_);
  auto outputs = embedder_.run_values(kInputs, values, kOutputs);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  return std::move(outputs->front());
}

// Locks are taken in a fixed order: embed releases the embedder lock before the language model
// lock is taken, and embed_value takes it again while that one is held. Code that holds the
// embedder lock and then waits for the language model lock could deadlock with this.
std::expected<std::vector<float>, SpeechError> ChatterboxEngine::generate(
    const VoiceReference& reference, std::string_view text, const TokenProgress& progress) const {
  const std::vector<std::int64_t> ids = tokenizer_.encode(text);
  auto text_embeds = embed(ids);
  if (!text_embeds) return std::unexpected(std::move(text_embeds.error()));
  std::vector<float> embeds;
  embeds.reserve(reference.audio_features.size() + text_embeds->size());
  embeds.insert(embeds.end(), reference.audio_features.begin(), reference.audio_features.end());
  embeds.insert(embeds.end(), text_embeds->begin(), text_embeds->end());

  const OrtEnvironment& env = *language_model_.environment();
  // The start token sits in the history from the beginning, so pick_token penalises it too. It is
  // left out of the progress count and of the decoder's input.
  std::vector<std::int64_t> tokens{kStartOfSpeech};
  {
    // Held for the whole token loop, progress callbacks included, so two readings do not
    // interleave their runs. The block ends before decoding, which lets another reading start on
    // the language model meanwhile.
    const std::lock_guard lock(language_model_lock_);
    auto input_names = language_model_.input_names();
    if (!input_names) return std::unexpected(std::move(input_names.error()));
    auto output_names = language_model_.output_names();
    if (!output_names) return std::unexpected(std::move(output_names.error()));

    // The cache: each past input with its present output, when the model has it.
    std::vector<std::string> cache_names;
    std::vector<std::string> present_names;
    std::vector<OwnedValue> cache;
    for (const auto& name : *input_names) {
      if (!name.starts_with(kPastPrefix)) continue;
      auto empty = make_zero_floats(env, kEmptyCache);
      if (!empty) return std::unexpected(std::move(empty.error()));
      cache_names.push_back(name);
      // Swaps the prefix and keeps the rest of the name: past_key_values.0.key becomes
      // present.0.key.
      present_names.push_back("present" + name.substr(kPastPrefix.size()));
      cache.push_back(std::move(*empty));
    }
    std::vector<const char*> run_inputs{"inputs_embeds", "attention_mask", "position_ids"};
    // Pointers are taken only after cache_names is complete. Growing that vector could move its
    // strings and leave earlier c_str() pointers dangling. The same holds for present_names below.
    for (const auto& name : cache_names) run_inputs.push_back(name.c_str());
    std::vector<const char*> run_outputs{"logits"};
    std::vector<std::optional<std::size_t>> present_at;  // index in run_outputs
    for (const auto& name : present_names) {
      if (std::ranges::find(*output_names, name) == output_names->end()) {
        // An empty entry marks a cache input without a matching output. It becomes an error only
        // when a second run would need it, so a reading that ends on its first token still
        // succeeds.
        present_at.emplace_back();
        continue;
      }
      present_at.emplace_back(run_outputs.size());
      run_outputs.push_back(name.c_str());
    }

    const std::size_t budget = token_budget(text);
    // The floats are flat, so dividing by the width gives the number of positions. From here s is
    // the count of new positions in a run and p the count already in the cache.
    std::size_t s = embeds.size() / kHiddenWidth;
    // Nothing to start from would leave no last position to read.
    if (embeds.empty())
      return std::unexpected(SpeechError{"the voice model gave no embeddings to start from"});
    std::size_t p = 0;
    std::vector<std::int64_t> mask;
    std::vector<std::int64_t> positions;
    std::vector<float> row;
    std::vector<const OrtValue*> values(run_inputs.size());
    // After the first run, the embedder's output goes in as it is.
    OwnedValue step_embeds;
    for (std::size_t steps = 0; steps < budget;) {
      // The mask covers past and new positions, while position_ids covers just the new ones. With
      // 30 starting positions the first run has a mask of 30 and positions 0 to 29; the second has
      // p = 30 and s = 1, so a mask of 31 and the single position 30.
      mask.assign(p + s, 1);
      positions.resize(s);
      std::iota(positions.begin(), positions.end(), count_of(p));
      if (!step_embeds) {
        auto first = make_input_value(
            env, {"inputs_embeds",
                  InputTensor(std::span<const float>(embeds), {1, count_of(s), count_of(kHiddenWidth)})});
        if (!first) return std::unexpected(std::move(first.error()));
        step_embeds = std::move(*first);
      }
      auto mask_value = make_input_value(
          env,
          {"attention_mask", InputTensor(std::span<const std::int64_t>(mask), {1, count_of(mask.size())})});
      if (!mask_value) return std::unexpected(std::move(mask_value.error()));
      auto positions_value = make_input_value(
          env, {"position_ids", InputTensor(std::span<const std::int64_t>(positions), {1, count_of(s)})});
      if (!positions_value) return std::unexpected(std::move(positions_value.error()));
      values[0] = step_embeds.get();
      values[1] = mask_value->get();
      values[2] = positions_value->get();
      // The slots follow run_inputs: three fixed inputs, then the cache in the order its names
      // were added.
      for (std::size_t i = 0; i < cache.size(); ++i) values[3 + i] = cache[i].get();
      auto outputs = language_model_.run_values(run_inputs, values, run_outputs);
      if (!outputs) return std::unexpected(std::move(outputs.error()));
      ++steps;

      auto logits = float_view(env, (*outputs)[0].get(), "logits");
      if (!logits) return std::unexpected(std::move(logits.error()));
      if (logits->shape.size() < 3 || logits->shape[2] <= 0)
        return std::unexpected(SpeechError{"the voice model's logits have fewer than three dimensions"});
      const auto v = static_cast<std::size_t>(logits->shape[2]);
      // Guards the subspan below, which reads the row of the last position at offset (s - 1) * v.
      if (logits->values.size() < s * v)
        return std::unexpected(
            SpeechError{"the voice model gave logits for fewer positions than it was given"});
      const auto last = logits->values.subspan((s - 1) * v, v);
      // Copied because pick_token changes the logits it is given.
      row.assign(last.begin(), last.end());
      const std::int64_t next = pick_token(row, tokens);
      tokens.push_back(next);
      if (progress) progress(tokens.size() - 1);
      if (next == kEndOfSpeech) break;

      // The runtime's own cache outputs become the next run's inputs.
      for (std::size_t i = 0; i < cache.size(); ++i) {
        if (!present_at[i])
          return std::unexpected(SpeechError{fmt::format("no {} from the model", present_names[i])});
        // Output 0 is the logits, so present_at holds indexes from 1 up. Moving the value in
        // releases the previous step's cache, which the finished run no longer needs.
        cache[i] = std::move((*outputs)[*present_at[i]]);
      }
      auto next_embeds = embed_value(next);
      if (!next_embeds) return std::unexpected(std::move(next_embeds.error()));
      step_embeds = std::move(*next_embeds);
      p += s;
      s = 1;
      // Running out of budget is not an error: the tokens gathered so far are still decoded into
      // audio.
      if (steps == budget) {
        log::warn("my voice: reading stopped after {} tokens", budget);
        break;
      }
    }
  }

  // The decoder gets the reference's own tokens first, then the new ones without start and end
  // markers, then three silence tokens.
  std::vector<std::int64_t> speech_tokens = reference.audio_tokens;
  for (std::size_t i = 1; i < tokens.size(); ++i)
    if (tokens[i] != kEndOfSpeech) speech_tokens.push_back(tokens[i]);
  speech_tokens.insert(speech_tokens.end(), 3, kSilenceToken);
  const std::array<NamedInput, 3> inputs{
      NamedInput{"speech_tokens", InputTensor(std::span<const std::int64_t>(speech_tokens),
                                              {1, count_of(speech_tokens.size())})},
      NamedInput{"speaker_embeddings", InputTensor(std::span<const float>(reference.speaker_embeddings),
                                                   {1, count_of(kSpeakerEmbeddingSize)})},
      NamedInput{"speaker_features",
                 InputTensor(std::span<const float>(reference.speaker_features),
                             {1, reference.speaker_frames, count_of(kSpeakerFeatureWidth)})}};
  static constexpr std::array<const char*, 1> kOutputs{"waveform"};
  const std::lock_guard lock(decoder_lock_);
  auto outputs = decoder_.run(inputs, kOutputs);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  auto waveform = outputs->floats("waveform");
  if (!waveform) return std::unexpected(std::move(waveform.error()));
  return std::vector<float>(waveform->begin(), waveform->end());
}

// The lock is held through the load, so callers arriving together for one folder cause a single
// load. Another folder replaces the cached engine, while holders of the old one keep it alive
// through their shared_ptr. A failed load leaves the cached engine in place.
std::expected<std::shared_ptr<ChatterboxEngine>, SpeechError> cached_chatterbox_engine(
    const std::filesystem::path& folder) {
  static std::mutex lock;
  static std::shared_ptr<ChatterboxEngine> cached;
  const std::lock_guard hold(lock);
  if (cached && cached->folder() == folder) return cached;
  auto loaded = ChatterboxEngine::load(folder);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  cached = *loaded;
  return cached;
}

std::size_t chatterbox_engine_loads() {
  return engine_loads.load(std::memory_order_relaxed);
}

}  // namespace cw::speech
