// The transcription job on one 60-second voice-over take, with a small
// model steered to say a fixed sentence, against a bare extract_pcm plus
// whisper_full_with_state with the same parameters on the same file. Both
// load the model each run. Wall-clock times (ffmpeg is a child, the model
// runs on worker threads); on a shared machine compare them with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=9.
// Do not pin it to fewer cores than the library's threads (up to 8): its
// threads meet at spinning barriers, which then crawl.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/sha256.hpp"
#include "cw/core/threads.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/store.hpp"
#include "cw/speech/transcribe.hpp"
#include "cw/speech/whisper.hpp"
#include "fixtures.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw::speech;

struct Fixture {
  fs::path folder;
  fs::path project;
  fs::path take;
  fs::path model;
};

fs::path temp_folder;  // removed at the end

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture made;
    char pattern[] = "/tmp/cw-transcribe-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("no temporary folder");
    made.folder = temp_folder = pattern;
    made.project = made.folder / "Talk.clipwright";
    made.take = made.project / "voiceovers" / "take.wav";
    made.model = made.folder / "models" / "ggml-base.bin";
    fs::create_directories(made.take.parent_path());
    fs::create_directories(made.model.parent_path());
    const auto& ffmpeg = cw::media::ffmpeg_path();
    if (!ffmpeg) fail("no ffmpeg");
    cw::Command command(*ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000:duration=60", made.take.string()});
    command.stdin_mode = cw::Stdio::Null;
    auto status = cw::run_status(std::move(command));
    if (!status || !status->success()) fail("ffmpeg could not write the take");
    cw::project::ProjectPackage package;
    package.folder = made.project;
    package.meta = cw::project::PackageMeta::make_default();
    package.project.version = "4.0.0";
    package.project.scenes.emplace_back();
    cw::project::VoiceOver take;
    take.id = "take";
    take.file_name = "take.wav";
    package.project.scenes[0].voice_overs.push_back(take);
    if (!cw::project::save_project(package)) fail("the project could not be saved");
    // The library moves on by the last timestamp of a window: ending each
    // window at 30 s makes the minute two windows of real work, as speech
    // would, where a model ending at 2 s would run thirty.
    testing::write_steered_whisper_model(made.model, {{std::nullopt, 0},
                                                      {"hello"},
                                                      {" world"},
                                                      {"."},
                                                      {std::nullopt, 1500},
                                                      {std::nullopt, 1500},
                                                      {" (music)"},
                                                      {std::nullopt, 3000}});
    return made;
  }();
  return f;
}

void BM_TranscribeProject(benchmark::State& state) {
  const auto& f = fixture();
  TranscriptionJob job;
  job.project_folder = f.project;
  job.model_file = {f.model, fs::file_size(f.model), "", {}};
  // The job checks the digest of a file once per process; give it the real one.
  {
    auto bytes = cw::read_file(f.model);
    cw::Sha256 hash;
    hash.add(*bytes);
    job.model_file.sha256 = *hash.hex();
  }
  for (auto _ : state) {
    auto [tx, rx] = cw::make_channel<TranscriptionMsg>(std::nullopt);
    SharedSender sender{{}, std::move(tx)};
    auto written = transcribe_project(job, {}, sender);
    if (!written) {
      state.SkipWithError(written.error().with_causes().c_str());
      return;
    }
    benchmark::DoNotOptimize(written->data());
  }
}
BENCHMARK(BM_TranscribeProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLibrary(benchmark::State& state) {
  const auto& f = fixture();
  const TranscribeOptions options;
  const std::string language = "auto";
  const auto params = transcription_params(options, language, cw::usable_cpus());
  for (auto _ : state) {
    auto pcm = cw::media::extract_pcm(f.take, cw::media::Origin::Imported, 16000, 1);
    if (!pcm) {
      state.SkipWithError(pcm.error().to_string().c_str());
      return;
    }
    auto context = load_whisper_model(f.model);
    if (!context) {
      state.SkipWithError(context.error().with_causes().c_str());
      return;
    }
    whisper_state* run = whisper_init_state(context->get());
    const auto samples = pcm->samples();
    if (whisper_full_with_state(context->get(), run, params, samples.data(),
                                static_cast<int>(samples.size())) != 0) {
      state.SkipWithError("the library failed");
      return;
    }
    benchmark::DoNotOptimize(whisper_full_n_segments_from_state(run));
    whisper_free_state(run);
  }
}
BENCHMARK(BM_BareLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"transcribe_project / bare extract_pcm + whisper", "BM_TranscribeProject", "BM_BareLibrary", true}});
  int result = cw::bench::run_with_ratios(argc, argv, reporter);
  std::error_code ignored;
  if (!temp_folder.empty()) fs::remove_all(temp_folder, ignored);
  return result;
}
