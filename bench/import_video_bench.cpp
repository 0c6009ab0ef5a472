// Importing a video as a new project (the import job's video route) against
// one bare ffmpeg run with the same import_video_channels arguments: 60 s of
// 1920 x 1080 30 fps H.264 with AAC sound (the picture copied) and the same
// video turned 90 degrees (re-encoded upright). Figures: wall time of the
// import ÷ wall time of bare ffmpeg, target ≤ 1.05.
//
// The fixtures are made once under $TMPDIR/cw-import-bench and kept.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/session/preview.hpp"
#include "ratio_reporter.hpp"
#include "shell/import_job.hpp"

namespace {

namespace fs = std::filesystem;

// The fixtures, the imported projects and recordings, and the bare run's output all live under
// this folder. Only the subfolders for output are emptied between iterations.
const fs::path root = fs::temp_directory_path() / "cw-import-bench";

// Runs ffmpeg with `dir` as its working folder, so relative file names in `args` resolve there.
// Returns false when no ffmpeg is found, when it can't be run or when it exits with a failure; the
// last two also print a reason.
bool run_ffmpeg(const fs::path& dir, const std::vector<std::string>& args) {
  auto exe = cw::media::ffmpeg_path();
  if (!exe) return false;
  cw::Command command(*exe, args);
  command.working_dir = dir;
  // ffmpeg reads keys from standard input while it runs; a null input keeps it off the terminal.
  command.stdin_mode = cw::Stdio::Null;
  auto out = cw::run_capture(command);
  if (!out || !out->status.success()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n",
                 out ? out->stderr_bytes.c_str() : out.error().to_string().c_str());
    return false;
  }
  return true;
}

// The static initialiser runs once per process and its result is kept, so after a failure later
// calls return false without trying again. Both benchmarks call this before their timed loop,
// which keeps the encoding out of the figures.
bool fixtures() {
  static const bool made = [] {
    fs::create_directories(root);
    if (!fs::exists(root / "plain.mp4") &&
        !run_ffmpeg(root, {"-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc2=s=1920x1080:r=30:d=60",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=48000:duration=60",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-g",
                           "60",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "aac",
                           "-shortest",
                           "plain.mp4"}))
      return false;
    // Needs plain.mp4 from the step above. The streams are copied, not encoded again, so both
    // fixtures hold the same compressed picture and sound.
    if (!fs::exists(root / "turned.mp4") &&
        !run_ffmpeg(root, {"-v", "error", "-y", "-i", "plain.mp4", "-c", "copy", "-metadata:s:v:0",
                           "rotate=90", "turned.mp4"}))
      return false;
    return true;
  }();
  return made;
}

void BM_ImportVideo(benchmark::State& state, const char* name) {
  if (!fixtures()) {
    state.SkipWithError("fixtures could not be made");
    return;
  }
  cw::studio::ImportServices services;
  services.projects_dir = root / "projects";
  services.recordings_dir = root / "recordings";
  for (auto _ : state) {
    // Each import starts with no projects or recordings left by the one before, and the deletion
    // is not timed.
    state.PauseTiming();
    fs::remove_all(services.projects_dir);
    fs::remove_all(services.recordings_dir);
    state.ResumeTiming();
    auto made = cw::studio::import_into_project(root / name, cw::Progress{}, services);
    if (!made) {
      state.SkipWithError(made.error().to_string().c_str());
      // SkipWithError only marks the run as failed; the loop has to be left explicitly.
      return;
    }
    // Waiting here keeps the preview's remaining work out of the measured time, and makes sure no
    // writer is still busy when the next iteration deletes the folders.
    state.PauseTiming();
    // The preview picture is drawn on a thread of its own, after the import.
    cw::session::join_preview_writers();
    state.ResumeTiming();
  }
}

void BM_BareFfmpeg(benchmark::State& state, const char* name) {
  if (!fixtures()) {
    state.SkipWithError("fixtures could not be made");
    return;
  }
  auto probe = cw::recording::probe_video(root / name);
  if (!probe) {
    state.SkipWithError(probe.error().to_string().c_str());
    return;
  }
  // Probing and building the arguments happen once, outside the loop, so the baseline times little
  // beyond the ffmpeg process. The arguments are given no output folder; the working folder passed
  // to `run_ffmpeg` supplies it.
  const auto args = cw::recording::import_video_channels(root / name, *probe, 0.85);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = root / "bare";
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    if (!run_ffmpeg(out, args)) {
      state.SkipWithError("bare ffmpeg failed");
      return;
    }
  }
}

// Real time is needed because the encoding runs in a child process, whose CPU time the benchmark's
// own thread doesn't show.
BENCHMARK_CAPTURE(BM_BareFfmpeg, copied, "plain.mp4")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportVideo, copied, "plain.mp4")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// A single iteration, since this case encodes the whole 60 s picture again.
BENCHMARK_CAPTURE(BM_BareFfmpeg, rotated, "turned.mp4")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportVideo, rotated, "turned.mp4")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The keys are the function and capture names joined by a slash, so renaming a benchmark or its
  // case means changing them here too. As an example, an import of 2,100 ms over a bare run of
  // 2,000 ms gives 1.05, just on the target.
  cw::bench::RatioReporter reporter(
      {{"copied import / bare ffmpeg", "BM_ImportVideo/copied", "BM_BareFfmpeg/copied", true},
       {"rotated import / bare ffmpeg", "BM_ImportVideo/rotated", "BM_BareFfmpeg/rotated", true}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
