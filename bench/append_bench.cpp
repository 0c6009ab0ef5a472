// Appending a 10-minute 1920 x 1080 30 fps recording with a microphone to a
// 1-minute one, against one bare ffmpeg run joining the same files with the
// concat filter and the same encoder arguments. The figure is the realtime
// factor: joined length / wall time.
//
// The fixtures are made once (lavfi test picture and tones, encoded as the
// recorder stores them) under $TMPDIR/cw-append-bench and kept for later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/join/append.hpp"
#include "cw/recording/metadata.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw::recording;

// Measures how fast append_recording joins two recordings, beside a single ffmpeg process doing a
// comparable join. Both benchmarks first call fixtures(), which fills root/a (60 s) and root/b
// (600 s) through make_recording, then work in work-a or work-bare so the fixtures can be reused.
// Each reports a realtime_factor, and main passes both names to the RatioReporter for the
// comparison.
const fs::path root = fs::temp_directory_path() / "cw-append-bench";
constexpr double target_seconds = 60;
constexpr double appended_seconds = 600;

// Runs ffmpeg inside dir, so relative output names land there. The leading options keep the
// captured stderr to errors, overwrite old outputs without asking and stop ffmpeg from reading the
// terminal. Gives false without a message when no ffmpeg is found.
bool run_ffmpeg(const fs::path& dir, std::vector<std::string> args) {
  auto exe = cw::media::ffmpeg_path();
  if (!exe) return false;
  std::vector<std::string> all{"-v", "error", "-y", "-nostdin"};
  all.insert(all.end(), args.begin(), args.end());
  cw::Command command(*exe, all);
  command.working_dir = dir;
  auto out = cw::run_capture(command);
  if (!out || !out->status.success()) {
    // An empty out means the process could not be run, so the text comes from its error; otherwise
    // ffmpeg ran and its own stderr explains the failure.
    std::fprintf(stderr, "ffmpeg failed: %s\n",
                 out ? out->stderr_bytes.c_str() : out.error().to_string().c_str());
    return false;
  }
  return true;
}

// A recording folder of the given length with screen and microphone.
bool make_recording(const fs::path& dir, double seconds, double hz) {
  fs::create_directories(dir);
  // The microphone file stands for all the media: if it exists, encoding is skipped. After a
  // change to the lengths or the encoder arguments, the fixture folder has to be deleted for the
  // change to take effect.
  const bool media_made = fs::exists(dir / "channel-2-microphone-0.m4a");
  // Both generated inputs carry their own duration, which is what ends the encode. With -g 120 at
  // 30 fps, keyframes are at most 4 s apart.
  std::vector<std::string> args{
      "-f",       "lavfi",
      "-i",       fmt::format("testsrc2=s=1920x1080:r=30:d={}", seconds),
      "-f",       "lavfi",
      "-i",       fmt::format("sine=frequency={}:sample_rate=48000:duration={}", hz, seconds),
      "-map",     "0:v",
      "-c:v",     "libx264",
      "-preset",  "ultrafast",
      "-g",       "120",
      "-pix_fmt", "yuv420p"};
  auto hls = hls_output_args("channel-1-display-0");
  args.insert(args.end(), hls.begin(), hls.end());
  args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "160k", "channel-2-microphone-0.m4a"});
  if (!media_made && !run_ffmpeg(dir, args)) return false;
  const double ms = seconds * 1000;
  // Times are in milliseconds: for 60 s, durationMs is 60000 and the process time runs from 1000
  // to 61000. The same span is used for both channels and the whole recording, so they start and
  // end together.
  auto session = [&](const std::string& file) {
    return cw::json::Object{{"outputFilename", file},       {"durationMs", ms},
                            {"processTimeStartMs", 1000.0}, {"processTimeEndMs", 1000.0 + ms},
                            {"unixStartMs", 1.7e12},        {"unixEndMs", 1.7e12 + ms}};
  };
  cw::json::Array recorders{
      cw::json::Object{{"configuration", cw::json::Object{}},
                       {"id", "channel-1-display"},
                       {"sessions", cw::json::Array{session("channel-1-display-0.m3u8")}},
                       {"type", "display"}},
      cw::json::Object{{"configuration", cw::json::Object{}},
                       {"id", "channel-2-microphone"},
                       {"sessions", cw::json::Array{session("channel-2-microphone-0.m4a")}},
                       {"type", "microphone"}}};
  cw::json::Value doc =
      cw::json::Object{{"recorders", std::move(recorders)}, {"sessions", cw::json::Array{session("")}}};
  // Written even when the media is kept, so a change to the metadata above reaches existing
  // fixtures.
  return cw::write_file_atomic(dir / "metadata.json", cw::json::to_pretty(normalize_json_numbers(doc)))
      .has_value();
}

// The static runs the work once per process and remembers a failure too, so the second benchmark
// is then skipped without another try. If "a" fails, "b" is not attempted.
bool fixtures() {
  static const bool made =
      make_recording(root / "a", target_seconds, 440) && make_recording(root / "b", appended_seconds, 880);
  return made;
}

fs::path fresh_copy_of_a() {
  fs::path dir = root / "work-a";
  // A recursive fs::copy without an overwrite option fails on files that already exist, so the
  // last run's copy goes first.
  fs::remove_all(dir);
  fs::copy(root / "a", dir, fs::copy_options::recursive);
  return dir;
}

void BM_AppendRecording(benchmark::State& state) {
  if (!fixtures()) {
    state.SkipWithError("fixtures could not be made");
    return;
  }
  for (auto _ : state) {
    // The copy is kept out of the measured time; only the append counts.
    state.PauseTiming();
    auto target = fresh_copy_of_a();
    state.ResumeTiming();
    auto r = append_recording(target, root / "b", {}, cw::Progress{});
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
  }
  // kIsRate divides by the elapsed time, which is wall time under UseRealTime. One iteration
  // covers 660 s of recording, so an append taking 66 s gives a factor of 10.
  state.counters["realtime_factor"] =
      benchmark::Counter((target_seconds + appended_seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_BareFfmpegConcat(benchmark::State& state) {
  if (!fixtures()) {
    state.SkipWithError("fixtures could not be made");
    return;
  }
  // The concat filter needs matching audio formats, so both microphones are brought to the same
  // rate, sample format and layout first.
  const std::string mono = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono";
  for (auto _ : state) {
    state.PauseTiming();
    fs::path out = root / "work-bare";
    fs::remove_all(out);
    fs::create_directories(out);
    // The order of the inputs fixes the indices in the filter graph: 0 and 1 are the pictures, 2
    // and 3 the microphones, each with "a" before "b".
    std::vector<std::string> args{"-i",
                                  (root / "a" / "channel-1-display-0.m3u8").string(),
                                  "-i",
                                  (root / "b" / "channel-1-display-0.m3u8").string(),
                                  "-i",
                                  (root / "a" / "channel-2-microphone-0.m4a").string(),
                                  "-i",
                                  (root / "b" / "channel-2-microphone-0.m4a").string(),
                                  "-filter_complex",
                                  "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p[v];[2:a]" + mono +
                                      "[m0];[3:a]" + mono + "[m1];[m0][m1]concat=n=2:v=0:a=1[mic]",
                                  "-map",
                                  "[v]"};
    auto video = video_encode_args("channel-1-display", 8132811, video_encoder_name(), 0);
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-map", "[mic]", "-c:a", "aac", "-b:a", "160k", "channel-2-microphone-0.m4a"});
    state.ResumeTiming();
    if (!run_ffmpeg(out, args)) {
      state.SkipWithError("bare ffmpeg failed");
      return;
    }
  }
  state.counters["realtime_factor"] =
      benchmark::Counter((target_seconds + appended_seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The encoding happens in a child process, whose CPU time this process's figures would miss, hence
// UseRealTime. One iteration is enough for a join of eleven minutes.
BENCHMARK(BM_BareFfmpegConcat)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AppendRecording)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter({{"append speed / bare ffmpeg speed (bare time / append time)",
                                      "BM_BareFfmpegConcat", "BM_AppendRecording", true}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
