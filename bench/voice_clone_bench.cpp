// ChatterboxEngine::generate of 200 speech tokens (a 10-character text whose
// language model never says the end) against a bare loop over the runtime's
// C interface that feeds the same tensors: the text's embedding, 200
// language-model runs whose cache outputs are moved into the next run's
// inputs, one embedding a token, and the decoder. The graphs are those of
// libs/speech/tests/write_clone_graphs.py (written at start with Debian's
// python3 and python3-onnx). The difference is the engine's own work: the
// tokenizer, the repetition penalty, the buffers and the locks.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/threads.hpp"
#include "cw/speech/chatterbox.hpp"
#include "cw/speech/ort.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace cw::speech;

// Each character is its own entry in the vocabulary the fixture writes, and the merge list there
// is empty, so no digits are joined.
constexpr std::string_view kText = "0123456789";
// Width of one row of scores. It is both the stride of the table the fixture writes and the range
// the bare loop searches for the best token.
constexpr std::size_t kVocab = 6563;
constexpr std::size_t kRows = 64;
// The bare loop runs exactly this many steps, while BM_Generate only checks afterwards that the
// engine reported the same count. Both sides have to agree for the ratio to mean anything.
constexpr std::size_t kTokens = 200;

// Built once and shared by both benchmarks, so they use the same graphs, the same encoded voice
// and the same text ids. Tokenizing for the bare loop and encoding the reference therefore stay
// outside the timed loops.
struct Fixture {
  std::filesystem::path folder;
  std::shared_ptr<ChatterboxEngine> engine;
  VoiceReference reference;
  std::vector<std::int64_t> ids;  // the text's, as the tokenizer gives them
};

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// A null status is the runtime's success value. The message belongs to the status, so it is copied
// into a string before the status is released.
void check(const OrtApi* api, OrtStatus* status) {
  if (status == nullptr) return;
  const std::string message = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  fail(message);
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    char pattern[] = "/tmp/cw-clone-bench-XXXXXX";
    // mkdtemp overwrites the X's in place, which is why the pattern is a writable array and not a
    // pointer to a literal.
    if (::mkdtemp(pattern) == nullptr) std::abort();
    made.folder = pattern;
    auto ran =
        cw::run_capture(cw::Command("/usr/bin/python3", {CW_CLONE_GRAPHS_SCRIPT, made.folder.string()}));
    if (!ran || !ran->status.success()) fail("writing the graphs failed");
    // Token 7 wins every step: the budget of 200 ends the chunk.
    std::vector<float> table(kRows * kVocab, -100.0f);
    // Rows lie one after another, so the winning score of row 2 is at 2 * 6563 + 7 = 13133. All
    // other entries stay at -100.
    for (std::size_t row = 0; row < kRows; ++row) table[row * kVocab + 7] = 1.0f;
    std::string vocab = R"("<|endoftext|>": 0)";
    // std::to_string takes the char as an integer, so the ids are the character codes: "0" maps to
    // 48 and "9" to 57.
    for (char c = '0'; c <= '9'; ++c) vocab += ", \"" + std::string(1, c) + "\": " + std::to_string(c);
    // The table goes out as raw floats in the machine's own byte order, 64 * 6563 * 4 = 1,680,128
    // bytes. It has to be in place before the engine loads the folder.
    if (!cw::write_file_atomic(made.folder / "tokenizer.json",
                               R"({"model": {"vocab": {)" + vocab + R"(}, "merges": []}})") ||
        !cw::write_file_atomic(
            made.folder / "onnx" / "language_model_q4.onnx_data",
            std::string_view(reinterpret_cast<const char*>(table.data()), table.size() * sizeof(float))))
      fail("writing the folder failed");
    auto engine = ChatterboxEngine::load(made.folder);
    if (!engine) fail(engine.error().with_causes());
    made.engine = *engine;
    auto reference = made.engine->encode_reference(std::vector<float>(120'000, 0.1f));
    if (!reference) fail(reference.error().with_causes());
    made.reference = std::move(*reference);
    made.ids = made.engine->tokenizer().encode(kText);
    return made;
  }();
  return f;
}

void BM_Generate(benchmark::State& state) {
  auto& f = fixture();
  std::size_t tokens = 0;
  for (auto _ : state) {
    // The callback overwrites the count at each report, so after the loop it holds the last one
    // from the last iteration.
    auto samples = f.engine->generate(f.reference, kText, [&](std::uint64_t n) { tokens = n; });
    if (!samples) {
      state.SkipWithError(samples.error().with_causes().c_str());
      return;
    }
    benchmark::DoNotOptimize(samples->data());
  }
  if (tokens != kTokens) state.SkipWithError("generate did not make 200 tokens");
}
BENCHMARK(BM_Generate)->UseRealTime();

// A session of the runtime's own, with the engine's options.
OrtSession* open(const OrtEnvironment& env, const std::filesystem::path& model) {
  const OrtApi* api = env.api;
  OrtSessionOptions* options = nullptr;
  check(api, api->CreateSessionOptions(&options));
  check(api,
        api->SessionOptionsSetEpSelectionPolicy(options, OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
  const unsigned cores = cw::usable_cpus();
  // Falls back to 4 threads when the number of usable cores is reported as 0.
  check(api, api->SetIntraOpNumThreads(options, cores == 0 ? 4 : static_cast<int>(cores)));
  OrtSession* session = nullptr;
  check(api, api->CreateSession(env.env, model.c_str(), options, &session));
  api->ReleaseSessionOptions(options);
  return session;
}

// Wraps the vector's memory in a tensor without copying it. The vector must outlive the tensor and
// must not reallocate while the tensor is in use; releasing the tensor leaves the vector's buffer
// alone. The shape is only read during the call.
template <typename T>
OrtValue* over(const OrtEnvironment& env, std::vector<T>& values, std::vector<std::int64_t> shape,
               ONNXTensorElementDataType type) {
  OrtValue* value = nullptr;
  check(env.api,
        env.api->CreateTensorWithDataAsOrtValue(env.cpu_memory, values.data(), values.size() * sizeof(T),
                                                shape.data(), shape.size(), type, &value));
  return value;
}

void BM_BareLoop(benchmark::State& state) {
  auto& f = fixture();
  auto env_handle = ort_environment();
  if (!env_handle) fail(env_handle.error().with_causes());
  const OrtEnvironment& env = **env_handle;
  const OrtApi* api = env.api;
  // Opened once, like the engine's, so both have warmed up alike.
  static OrtSession* const embedder = open(env, f.folder / "onnx" / "embed_tokens_q4.onnx");
  static OrtSession* const lm = open(env, f.folder / "onnx" / "language_model_q4.onnx");
  static OrtSession* const decoder = open(env, f.folder / "onnx" / "conditional_decoder_q4.onnx");
  OrtAllocator* allocator = nullptr;
  check(api, api->GetAllocatorWithDefaultOptions(&allocator));
  // Same order as kOutputs from index 1 on, so output i + 1 of one run becomes past i of the next.
  constexpr std::array<const char*, 4> kPasts{"past_key_values.0.key", "past_key_values.0.value",
                                              "past_key_values.1.key", "past_key_values.1.value"};
  constexpr std::array<const char*, 5> kOutputs{"logits", "present.0.key", "present.0.value", "present.1.key",
                                                "present.1.value"};
  const char* const embed_in = "input_ids";
  const char* const embed_out = "inputs_embeds";
  // The names pair by position with the tensors in the step's input array: three made for each
  // step, then the four caches.
  const std::array<const char*, 7> lm_inputs{"inputs_embeds", "attention_mask", "position_ids", kPasts[0],
                                             kPasts[1],       kPasts[2],        kPasts[3]};
  const std::array<const char*, 3> decoder_inputs{"speech_tokens", "speaker_embeddings", "speaker_features"};
  const char* const waveform_out = "waveform";

  for (auto _ : state) {
    std::vector<std::int64_t> ids = f.ids;
    OrtValue* ids_value =
        over(env, ids, {1, static_cast<std::int64_t>(ids.size())}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    OrtValue* text_embeds = nullptr;
    check(api, api->Run(embedder, nullptr, &embed_in, &ids_value, 1, &embed_out, 1, &text_embeds));
    void* text_data = nullptr;
    check(api, api->GetTensorMutableData(text_embeds, &text_data));
    const auto* text_floats = static_cast<const float*>(text_data);
    // The prompt is the voice's audio features followed by the text's embeddings, 1024 floats a
    // position. The text's floats are copied here, so their tensor can be released straight after.
    std::vector<float> first(f.reference.audio_features);
    first.insert(first.end(), text_floats, text_floats + ids.size() * 1024);
    api->ReleaseValue(ids_value);
    api->ReleaseValue(text_embeds);

    std::array<OrtValue*, 4> cache{};
    // The third dimension is the past length. It is 0 because the first run has nothing cached,
    // yet the graph's cache inputs still need a tensor.
    const std::array<std::int64_t, 4> empty{1, 16, 0, 64};
    for (auto& c : cache)
      check(api, api->CreateTensorAsOrtValue(allocator, empty.data(), empty.size(),
                                             ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &c));
    // Only holds the first place: this value is not fed to a model here and is skipped when the
    // decoder's input is put together.
    std::vector<std::int64_t> tokens{6561};
    // s counts the positions fed in this step and p those already cached. With a prompt of 50,
    // step 0 has s = 50, p = 0 and positions 0 to 49; step 1 has s = 1, p = 50, a mask of 51 ones
    // and the single position 50.
    std::size_t s = first.size() / 1024;
    std::size_t p = 0;
    OrtValue* embeds =
        over(env, first, {1, static_cast<std::int64_t>(s), 1024}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    std::vector<std::int64_t> mask;
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> next_id(1);
    for (std::size_t step = 0; step < kTokens; ++step) {
      // Resizing the mask and positions may move their buffers, which is fine only because the
      // tensors over them were released in the step before.
      mask.assign(p + s, 1);
      positions.resize(s);
      std::iota(positions.begin(), positions.end(), static_cast<std::int64_t>(p));
      std::array<OrtValue*, 7> in{
          embeds,
          over(env, mask, {1, static_cast<std::int64_t>(mask.size())}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64),
          over(env, positions, {1, static_cast<std::int64_t>(s)}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64),
          cache[0],
          cache[1],
          cache[2],
          cache[3]};
      // Null entries make the runtime allocate the outputs, which this loop then has to release.
      std::array<OrtValue*, 5> out{};
      check(api, api->Run(lm, nullptr, lm_inputs.data(), in.data(), in.size(), kOutputs.data(), out.size(),
                          out.data()));
      // Releases the embeddings, mask and positions only. The caches at 3 to 6 are released when
      // their successors replace them.
      for (std::size_t i = 0; i < 3; ++i) api->ReleaseValue(in[i]);
      void* logits = nullptr;
      check(api, api->GetTensorMutableData(out[0], &logits));
      // There is a row of scores for each position fed, and only the last one predicts the next
      // token. With s = 50 this skips 49 * 6563 = 321,587 floats.
      const float* last = static_cast<const float*>(logits) + (s - 1) * kVocab;
      std::size_t best = 0;
      for (std::size_t i = 1; i < kVocab; ++i)
        if (last[i] > last[best]) best = i;
      // The scores were read straight from this tensor, so it can go only after the search.
      api->ReleaseValue(out[0]);
      tokens.push_back(static_cast<std::int64_t>(best));
      // Takes over the new cache tensors by pointer, without copying their contents. Each old one
      // is released first, as nothing else refers to it.
      for (std::size_t i = 0; i < 4; ++i) {
        api->ReleaseValue(cache[i]);
        cache[i] = out[i + 1];
      }
      next_id[0] = tokens.back();
      OrtValue* id_value = over(env, next_id, {1, 1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
      // The old tensor is already released. Null makes the runtime allocate a new one instead of
      // writing to the stale pointer.
      embeds = nullptr;
      check(api, api->Run(embedder, nullptr, &embed_in, &id_value, 1, &embed_out, 1, &embeds));
      api->ReleaseValue(id_value);
      p += s;
      s = 1;
    }
    // The embedding of the last token is computed but not fed to the language model, so it is
    // still held here, as are the final caches.
    api->ReleaseValue(embeds);
    for (auto* c : cache) api->ReleaseValue(c);

    std::vector<std::int64_t> speech(f.reference.audio_tokens);
    // Leaves out the starting entry, so 200 tokens follow the reference's audio tokens, and then
    // three closing entries of 4299.
    speech.insert(speech.end(), tokens.begin() + 1, tokens.end());
    speech.insert(speech.end(), 3, 4299);
    std::vector<float> speakers(f.reference.speaker_embeddings);
    std::vector<float> features(f.reference.speaker_features);
    std::array<OrtValue*, 3> in{
        over(env, speech, {1, static_cast<std::int64_t>(speech.size())}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64),
        over(env, speakers, {1, 192}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT),
        over(env, features, {1, f.reference.speaker_frames, 80}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)};
    OrtValue* waveform = nullptr;
    check(api, api->Run(decoder, nullptr, decoder_inputs.data(), in.data(), in.size(), &waveform_out, 1,
                        &waveform));
    void* samples = nullptr;
    check(api, api->GetTensorMutableData(waveform, &samples));
    const auto* sample_floats = static_cast<const float*>(samples);
    // The length is worked out, not asked of the tensor, so it has to match what the decoder graph
    // returns: the reference's audio tokens + 203 + 195 samples.
    std::vector<float> copied(sample_floats, sample_floats + speech.size() + 195);
    benchmark::DoNotOptimize(copied.data());
    api->ReleaseValue(waveform);
    for (auto* v : in) api->ReleaseValue(v);
  }
}
BENCHMARK(BM_BareLoop)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Ratios are keyed by the benchmarks' names without their time type.
  cw::bench::RatioReporter reporter(
      {{"generate of 200 tokens / bare runtime loop (wall clock)", "BM_Generate", "BM_BareLoop", true},
       {"generate of 200 tokens / bare runtime loop (calling thread's CPU)", "BM_Generate", "BM_BareLoop",
        false}});
  int result = cw::bench::run_with_ratios(argc, argv, reporter);
  std::error_code ignored;
  // Runs after the benchmarks, which open their models from this folder. The error_code overload
  // keeps a failed removal from throwing and losing the result.
  if (!fixture().folder.empty()) std::filesystem::remove_all(fixture().folder, ignored);
  return result;
}
