// KokoroEngine::synthesize of a 2,000-word text against the bare session runs
// of the same chunk inputs, on the echo graph of
// libs/speech/tests/write_kokoro_graphs.py (written at start with Debian's
// python3 and python3-onnx). The difference is the engine's own work:
// phonemizing, chunking, trimming, word times and levelling. Both sides run
// on a session opened once with the engine's settings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/speech/kokoro.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace cw::speech;

constexpr std::string_view kGold =
    R"({"the": "ðə", "quick": "kwˈɪk", "brown": "bɹˈWn", "fox": "fˈɑks", "jumps": "ʤˈʌmps",
        "over": "ˈOvəɹ", "lazy": "lˈAzi", "dog": "dˈɔɡ", "and": "ænd", "runs": "ɹˈʌnz"})";

struct Fixture {
  std::filesystem::path folder;
  std::shared_ptr<KokoroEngine> engine;
  // A session of its own with the engine's settings, opened once as the
  // engine's is, so that neither side pays for a fresh session.
  std::optional<Session> bare;
  std::string text;
  std::vector<std::vector<std::int64_t>> chunk_ids;  // as the engine hands them in
  std::vector<float> style = std::vector<float>(256, 0.25f);
};

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    char pattern[] = "/tmp/cw-kokoro-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    made.folder = pattern;
    auto ran =
        cw::run_capture(cw::Command("/usr/bin/python3", {CW_KOKORO_GRAPHS_SCRIPT, made.folder.string()}));
    if (!ran || !ran->status.success()) fail("writing the graphs failed");
    std::filesystem::create_directories(made.folder / "voices");
    const std::string style_bytes(reinterpret_cast<const char*>(made.style.data()), 1024);
    if (!cw::write_file_atomic(made.folder / "us_gold.json", kGold) ||
        !cw::write_file_atomic(made.folder / "us_silver.json", "{}") ||
        !cw::write_file_atomic(made.folder / "voices" / "af_heart.bin", style_bytes))
      fail("writing the folder failed");
    auto engine = KokoroEngine::load(made.folder);
    if (!engine) fail(engine.error().with_causes());
    made.engine = *engine;
    auto env = ort_environment();
    if (!env) fail(env.error().with_causes());
    auto bare = open_kokoro_session(*env, made.folder, kokoro_session_threads());
    if (!bare) fail(bare.error().with_causes());
    made.bare.emplace(std::move(*bare));

    const std::array<std::string_view, 10> words = {"the",  "quick", "brown", "fox", "jumps",
                                                    "over", "lazy",  "dog",   "and", "runs"};
    for (int i = 0; i < 2000; ++i) {
      made.text += words[static_cast<std::size_t>(i * 7) % words.size()];
      made.text += i % 20 == 19 ? (i % 100 == 99 ? ".\n\n" : ". ") : (i % 5 == 4 ? ", " : " ");
    }

    // The same chunk inputs, made once.
    auto lexicon = load_lexicon(made.folder);
    auto table = cw::json::parse(kKokoroTokenIds);
    if (!lexicon || !table) fail("reading the lexicon or the token ids failed");
    std::unordered_map<char32_t, std::int64_t> ids;
    for (const auto& [key, value] : table->as_object()) {
      std::string_view first = key;
      ids[cw::unicode::pop_front(first)] = static_cast<std::int64_t>(value.as_uint());
    }
    std::size_t at = 0;
    while (at < made.text.size()) {
      const std::size_t end = std::min(made.text.find("\n\n", at), made.text.size());
      for (const auto& sentence : split_sentences(made.text.substr(at, end - at))) {
        for (const auto& chunk : split_phoneme_chunks(phonemize(*lexicon, sentence))) {
          std::vector<std::int64_t> input{0};
          std::string_view rest = chunk.phonemes;
          while (!rest.empty())
            if (auto found = ids.find(cw::unicode::pop_front(rest)); found != ids.end())
              input.push_back(found->second);
          input.push_back(0);
          made.chunk_ids.push_back(std::move(input));
        }
      }
      at = end + 2;
    }
    return made;
  }();
  return f;
}

void BM_Synthesize(benchmark::State& state) {
  auto& f = fixture();
  const auto voice = *find_kokoro_voice("af_heart");
  for (auto _ : state) {
    auto speech = f.engine->synthesize(f.text, voice, 1.0f);
    if (!speech) {
      state.SkipWithError(speech.error().with_causes().c_str());
      return;
    }
    benchmark::DoNotOptimize(speech->samples.data());
  }
  state.counters["chunks"] = static_cast<double>(f.chunk_ids.size());
}
BENCHMARK(BM_Synthesize)->UseRealTime();

// The bare session runs of every chunk, each output read where it lies.
bool run_bare(Fixture& f, benchmark::State& state) {
  static constexpr std::array<const char*, 1> kOutputs = {"waveform"};
  static const std::array<float, 1> kSpeed = {1.0f};
  for (const auto& ids : f.chunk_ids) {
    const std::array<NamedInput, 3> inputs = {
        NamedInput{"input_ids", InputTensor(ids, {1, static_cast<std::int64_t>(ids.size())})},
        NamedInput{"style", InputTensor(f.style, {1, 256})}, NamedInput{"speed", InputTensor(kSpeed, {1})}};
    auto ran = f.bare->run(inputs, kOutputs);
    if (!ran) {
      state.SkipWithError(ran.error().with_causes().c_str());
      return false;
    }
    benchmark::DoNotOptimize(ran->floats("waveform")->data());
  }
  return true;
}

void BM_BareRuns(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state)
    if (!run_bare(f, state)) return;
}
BENCHMARK(BM_BareRuns)->UseRealTime();

// One synthesis and the bare runs of its chunks in turn, each timed: the
// median of their ratios holds steady where the load on the machine drifts
// between the separate rows' repetitions.
void BM_SynthesizeThenBareRuns(benchmark::State& state) {
  auto& f = fixture();
  const auto voice = *find_kokoro_voice("af_heart");
  std::vector<double> ratios;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto speech = f.engine->synthesize(f.text, voice, 1.0f);
    if (!speech) {
      state.SkipWithError(speech.error().with_causes().c_str());
      return;
    }
    benchmark::DoNotOptimize(speech->samples.data());
    const auto synthesized = std::chrono::steady_clock::now();
    if (!run_bare(f, state)) return;
    const std::chrono::duration<double> synthesis = synthesized - start;
    const std::chrono::duration<double> bare = std::chrono::steady_clock::now() - synthesized;
    ratios.push_back(synthesis / bare);
  }
  if (ratios.empty()) return;
  const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::ranges::nth_element(ratios, middle);
  state.counters["synthesize/bare"] = *middle;
}
BENCHMARK(BM_SynthesizeThenBareRuns)->UseRealTime();

// The engine's text work alone (sentences, phonemes, chunks): the part of
// the difference that no buffer handling can take away.
void BM_TextOnly(benchmark::State& state) {
  auto& f = fixture();
  auto lexicon = load_lexicon(f.folder);
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& sentence : split_sentences(f.text))
      for (const auto& chunk : split_phoneme_chunks(phonemize(*lexicon, sentence)))
        n += chunk.phonemes.size();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_TextOnly)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"synthesize / bare runs of its chunks", "BM_Synthesize", "BM_BareRuns", true},
       {"text work alone / bare runs", "BM_TextOnly", "BM_BareRuns", true}});
  int result = cw::bench::run_with_ratios(argc, argv, reporter);
  std::error_code ignored;
  if (!fixture().folder.empty()) std::filesystem::remove_all(fixture().folder, ignored);
  return result;
}
