// The take reading of the my-voice job (decode, cut the quiet ends, join,
// level) over three 30-second takes, against bare extract_pcm calls on the
// same files. Wall-clock times (ffmpeg is a child); on a shared machine
// compare them with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=9.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/speech/voice_jobs.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

fs::path temp_folder;  // removed at the end

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// 90 s of takes: three of 30 s, a tone between half-second silences.
const std::vector<fs::path>& takes() {
  static const std::vector<fs::path> made = [] {
    char pattern[] = "/tmp/cw-my-voice-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("no temporary folder");
    temp_folder = pattern;
    const auto& ffmpeg = cw::media::ffmpeg_path();
    if (!ffmpeg) fail("no ffmpeg");
    std::vector<fs::path> out;
    for (int i = 0; i < 3; ++i) {
      const fs::path take = temp_folder / ("take-" + std::to_string(i) + ".wav");
      cw::Command command(*ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "aevalsrc=exprs='if(between(t\\,0.5\\,29.5)\\,0.4*sin(2*PI*220*t)\\,0)'"
                                    ":s=48000:d=30",
                                    take.string()});
      command.stdin_mode = cw::Stdio::Null;
      auto status = cw::run_status(std::move(command));
      if (!status || !status->success()) fail("ffmpeg could not write a take");
      out.push_back(take);
    }
    return out;
  }();
  return made;
}

void BM_ReadVoiceTakes(benchmark::State& state) {
  const auto& files = takes();
  for (auto _ : state) {
    auto joined = cw::speech::read_voice_takes(files, false);
    if (!joined) {
      state.SkipWithError(joined.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(joined->data());
  }
}
BENCHMARK(BM_ReadVoiceTakes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareExtractPcm(benchmark::State& state) {
  const auto& files = takes();
  for (auto _ : state) {
    for (const auto& take : files) {
      auto pcm = cw::media::extract_pcm(take, cw::media::Origin::Imported, cw::speech::kSpeechRate, 1);
      if (!pcm) {
        state.SkipWithError(pcm.error().to_string().c_str());
        return;
      }
      benchmark::DoNotOptimize(pcm->samples().data());
    }
  }
}
BENCHMARK(BM_BareExtractPcm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"my-voice take reading / bare extract_pcm", "BM_ReadVoiceTakes", "BM_BareExtractPcm", true}});
  int result = cw::bench::run_with_ratios(argc, argv, reporter);
  std::error_code ignored;
  if (!temp_folder.empty()) fs::remove_all(temp_folder, ignored);
  return result;
}
