// `cw template feature-short` made from scratch (pictures, the still clip,
// the package through the store) against create_project_from_template of an
// already-made copy of it, in the same folder and run: cold, with the clip
// cache emptied before each (ffmpeg encodes the clip: a template's first
// use), and warm, with the clip in the cache (every later use). Wall-clock
// times: all wait on the disk, and the cold one on ffmpeg, whose encode of
// the clip alone is timed too.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/session/templates.hpp"
#include "ratio_reporter.hpp"
#include "template_project.hpp"

namespace {

namespace fs = std::filesystem;

const cw::session::BuiltinTemplate& feature_short() {
  return *cw::session::builtin_template("feature-short");
}

fs::path bench_folder(const char* name) {
  fs::path folder = fs::temp_directory_path() / name;
  (void)cw::remove_tree(folder);
  fs::create_directories(folder);
  return folder;
}

void make_feature_short(benchmark::State& state, bool warm) {
  const fs::path projects = bench_folder("cw-template-bench-made");
  const fs::path cache = bench_folder("cw-template-bench-clips");
  if (warm) (void)cw::remove_tree(*cw::tool::make_template_project(feature_short(), projects, {}, cache));
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      (void)cw::remove_tree(cache);
      state.ResumeTiming();
    }
    auto made = cw::tool::make_template_project(feature_short(), projects, {}, cache);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      break;
    }
    state.PauseTiming();
    (void)cw::remove_tree(*made);
    state.ResumeTiming();
  }
  (void)cw::remove_tree(projects);
  (void)cw::remove_tree(cache);
}

void BM_MakeFeatureShortCold(benchmark::State& state) {
  make_feature_short(state, false);
}
BENCHMARK(BM_MakeFeatureShortCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeFeatureShortWarm(benchmark::State& state) {
  make_feature_short(state, true);
}
BENCHMARK(BM_MakeFeatureShortWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyMadeFeatureShort(benchmark::State& state) {
  const fs::path source = bench_folder("cw-template-bench-source");
  const fs::path projects = bench_folder("cw-template-bench-copies");
  auto made = cw::tool::make_template_project(feature_short(), source);
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto copy = cw::session::create_project_from_template(*made, projects);
    if (!copy) {
      state.SkipWithError(copy.error().to_string().c_str());
      break;
    }
    state.PauseTiming();
    (void)cw::remove_tree(*copy);
    state.ResumeTiming();
  }
  (void)cw::remove_tree(source);
  (void)cw::remove_tree(projects);
}
BENCHMARK(BM_CopyMadeFeatureShort)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a cold make: ffmpeg's encode of the same clip alone, in a
// fresh folder each time.
void BM_EncodeClipBare(benchmark::State& state) {
  const fs::path folder = bench_folder("cw-template-bench-clip");
  for (auto _ : state) {
    state.PauseTiming();
    (void)cw::remove_tree(folder);
    auto command = cw::tool::template_clip_command(folder, feature_short().background_colour);
    if (!command) {
      state.SkipWithError(command.error().c_str());
      break;
    }
    state.ResumeTiming();
    auto status = cw::run_status(*command);
    if (!status || !status->success()) {
      state.SkipWithError("ffmpeg could not encode the clip");
      break;
    }
  }
  (void)cw::remove_tree(folder);
}
BENCHMARK(BM_EncodeClipBare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"made cold (clip encoded) / copied from a made template (wall clock, goal <= 3)",
        "BM_MakeFeatureShortCold", "BM_CopyMadeFeatureShort", true},
       {"made warm (clip cached) / copied from a made template (wall clock, goal <= 3)",
        "BM_MakeFeatureShortWarm", "BM_CopyMadeFeatureShort", true},
       {"the clip's bare ffmpeg encode / copied from a made template (the floor of the cold make)",
        "BM_EncodeClipBare", "BM_CopyMadeFeatureShort", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
