// The display recorder against bare ffmpeg, in the same run, on the Xvfb
// screen of scripts/test-services with an animated window on it:
//   baseline: ffmpeg x11grab of the whole 1920x1080 screen at 30 fps with the
//             recorder's encoder arguments, ended with "q" after 20 s;
//   recorder: one DisplayRecorder session of the same screen for 20 s.
// Reported: the CPU time of the ffmpeg child (and, for the recorder, of this
// process's own threads), and the frames in the written channel.
// Targets: ffmpeg CPU ratio <= 1.05; output frames within 1 % of the baseline.
//
// Run: scripts/test-services build/bench/bench_display_capture
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpu_time.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/capture/display.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/testing/test_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw::recording;

// This rate reaches only the recorder, through its options. The bare command spells out "30"
// itself, so a change here must be made there too, or the two frame counts stop being comparable.
constexpr std::uint32_t kFps = 30;
// Both runs sleep for this long, so each should write about 20 × 30 = 600 frames, and the 1 %
// target allows a difference of about 6.
constexpr auto kLength = std::chrono::seconds(20);

using cw::bench::cpu_seconds;

// Wall-clock time with its fraction of a millisecond kept, for the session's start stamp. Elapsed
// times are taken from steady_clock instead, which clock adjustments can't move.
double unix_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// mkdtemp overwrites the X's in place, so the pattern has to be a writable string, and that same
// buffer then holds the name of the folder it created.
fs::path new_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Makes ffprobe decode the first video stream and count the frames it really gets, instead of
// relying on container metadata. The csv format without a section name leaves a bare number, and
// strtoull stops at the newline after it. A failed probe counts as 0 frames.
std::uint64_t frames_in(const fs::path& playlist) {
  cw::Command c(*cw::media::ffprobe_path(), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=nb_read_frames", "-of", "csv=p=0", playlist.string()});
  auto out = cw::run_capture(c);
  if (!out || !out->status.success()) return 0;
  return std::strtoull(out->stdout_bytes.c_str(), nullptr, 10);
}

// The animated window the screen shows during both runs.
cw::testing::TestWindow& animation() {
  // Started by the first call and kept until the process exits, so both runs capture the same
  // window.
  static cw::testing::TestWindow window(
      {"--title", "Benchmark load", "--position", "100,100", "--size", "1280x720", "--animate", "60"});
  return window;
}

// The results of one run, CPU times in seconds. The bare run leaves own_cpu at 0.
struct Figures {
  double ffmpeg_cpu = 0;
  double own_cpu = 0;
  std::uint64_t frames = 0;
};
// Each is set only at the end of a successful run. A benchmark that was skipped or filtered out
// leaves its own empty, and main then prints no comparison.
std::optional<Figures> baseline_figures;
std::optional<Figures> recorder_figures;

// On false the state already carries the error, so the caller only has to return. DISPLAY is
// checked first because the first call to animation() starts the window.
bool ready(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X server: run under scripts/test-services");
    return false;
  }
  if (!animation().ready()) {
    state.SkipWithError(("the animated window did not start: " + animation().failure()).c_str());
    return false;
  }
  return true;
}

void BM_BareX11grab(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    fs::path folder = new_folder("cw-bench-bare");
    auto command = cw::media::ffmpeg_command(cw::media::FfmpegKind::KeyCapture);
    // The rate, size and cursor settings are input options, so they must stand before the -i they
    // apply to; the screen's name follows as its value.
    command->add_args(
        {"-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "30", "-video_size", "1920x1080", "-i"});
    // The offset is appended to the display name, so ":99" becomes ":99+0,0" and the grab starts
    // at the top left corner.
    command->arg(std::string(std::getenv("DISPLAY")) + "+0,0");
    for (auto& a :
         video_encode_args("channel-1-display", video_bit_rate(1920, 1080, 0.85), video_encoder_name(), 0))
      command->arg(a);
    command->working_dir = folder;
    // The pipe carries the "q" that ends the capture; stderr is piped too, for the error message
    // if ffmpeg fails.
    command->stdin_mode = cw::Stdio::Pipe;
    command->stdout_mode = cw::Stdio::Null;
    command->stderr_mode = cw::Stdio::Pipe;
    double before = cpu_seconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    auto process = cw::Process::start(*command);
    if (!process) {
      state.SkipWithError(process.error().to_string().c_str());
      return;
    }
    std::this_thread::sleep_for(kLength);
    // On "q" ffmpeg stops reading input and finishes its output files, which killing it might
    // leave incomplete.
    const std::string quit = "q\n";
    (void)process->write_stdin(std::as_bytes(std::span(quit.data(), quit.size())));
    auto status = process->wait();
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    if (!status || !status->success()) {
      state.SkipWithError(("ffmpeg failed: " + process->stderr_bytes()).c_str());
      return;
    }
    Figures f;
    // RUSAGE_CHILDREN covers only children that have been waited for, so this reading has to
    // follow wait(). It also has to precede frames_in, whose ffprobe is a child as well and would
    // be added to ffmpeg's figure.
    f.ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - before;
    f.frames = frames_in(folder / "channel-1-display-0.m3u8");
    state.counters["ffmpeg_cpu_s"] = f.ffmpeg_cpu;
    state.counters["frames"] = static_cast<double>(f.frames);
    baseline_figures = f;
    fs::remove_all(folder);
  }
}

void BM_DisplayRecorder(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    fs::path folder = new_folder("cw-bench-recorder");
    auto log = RecorderLog::open(folder);
    RecorderOptions options;
    options.fps = kFps;
    DisplayPlan plan;
    plan.display_id = 1;
    // The same 1920x1080 area at the origin that the bare command grabs.
    plan.bounds = {0, 0, 1920, 1080};
    plan.width_px = 1920;
    plan.height_px = 1080;
    auto recorder = DisplayRecorder::start(options, plan, *log);
    if (!recorder) {
      state.SkipWithError(recorder.error().to_string().c_str());
      return;
    }
    // Both readings are taken after the recorder is created and before the session starts, so the
    // figures include starting and ending the session but not the creation.
    double children_before = cpu_seconds(RUSAGE_CHILDREN);
    double own_before = cpu_seconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    if (auto started = recorder->start_session(0, folder, unix_now_ms()); !started) {
      state.SkipWithError(started.error().to_string().c_str());
      return;
    }
    std::this_thread::sleep_for(kLength);
    auto counted = recorder->end_session();
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    if (!counted) {
      state.SkipWithError(counted.error().to_string().c_str());
      return;
    }
    Figures f;
    f.ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
    f.own_cpu = cpu_seconds(RUSAGE_SELF) - own_before;
    f.frames = frames_in(folder / "channel-1-display-0.m3u8");
    state.counters["ffmpeg_cpu_s"] = f.ffmpeg_cpu;
    state.counters["own_cpu_s"] = f.own_cpu;
    state.counters["frames"] = static_cast<double>(f.frames);
    // The count that end_session returned, reported beside the one ffprobe finds in the files.
    state.counters["counted"] = static_cast<double>(*counted);
    recorder_figures = f;
    fs::remove_all(folder);
  }
}

// One iteration, since each lasts over 20 s. The reported time is the one passed to
// SetIterationTime, which leaves out the frame count and the folder's removal.
BENCHMARK(BM_BareX11grab)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DisplayRecorder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The bare figures are divisors below, so zeros there suppress the whole summary.
  if (baseline_figures && recorder_figures && baseline_figures->ffmpeg_cpu > 0 &&
      baseline_figures->frames > 0) {
    double cpu_ratio = recorder_figures->ffmpeg_cpu / baseline_figures->ffmpeg_cpu;
    // Signed and relative to the bare run: 597 frames against 600 give -0.005, printed as -0.50 %.
    // Missing a target does not change the exit code.
    double frame_diff =
        (static_cast<double>(recorder_figures->frames) - static_cast<double>(baseline_figures->frames)) /
        static_cast<double>(baseline_figures->frames);
    std::printf("ffmpeg CPU ratio (recorder / bare x11grab): %.3f (target <= 1.05)\n", cpu_ratio);
    std::printf("recorder's own threads: %.3f s CPU\n", recorder_figures->own_cpu);
    std::printf("output frames: recorder %llu, bare %llu, difference %+.2f %% (target within 1 %%)\n",
                static_cast<unsigned long long>(recorder_figures->frames),
                static_cast<unsigned long long>(baseline_figures->frames), frame_diff * 100);
  }
  return 0;
}
