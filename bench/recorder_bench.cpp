// A whole recording against bare ffmpeg, in the same run, on the Xvfb
// screen and sound server of scripts/test-services, under one load:
//   - an animated window (moving bar, 60 Hz frame counter, a new colour
//     every frame, so a held picture shows as two equal frames in a row);
//   - a 20 ms beep every 5 s played into the null sink (ffmpeg to pulse);
//   - XTest moving the pointer at 100 Hz.
// baseline: ffmpeg x11grab 1920x1080 at 30 fps with the recorder's encoder
//           arguments, plus ffmpeg recording the sink's monitor into AAC with
//           the audio writer's arguments;
// recorder: Recorder::start with system sound, input and cursor tracking.
// Reported: CPU of this process and its ffmpeg children, frames written and
// the share of pictures equal to the one before.
// Length: CW_BENCH_SECONDS (60 by default).
//
// Run: scripts/test-services build/bench/bench_recorder
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/recording/audio_writer.hpp"
#include "cw/recording/encode.hpp"
#include "cw/recording/ffmpeg.hpp"
#include "cw/recording/recorder.hpp"
#include "cw/testing/test_window.hpp"

// Last: Xlib defines Bool, None, Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace cw::recording;

std::chrono::seconds length() {
  const char* text = std::getenv("CW_BENCH_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 60;
  return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double total_cpu() {
  return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
}

fs::path new_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct Frames {
  std::uint64_t count = 0;
  std::uint64_t repeated = 0;  // equal to the picture before
};

// The window's area decoded small and grey; equal neighbours counted.
Frames frames_in(const fs::path& playlist) {
  cw::Command c(*ffmpeg_path(), {"-v", "error", "-i", playlist.string(), "-vf",
                                 "crop=1280:720:100:100,scale=16:9,format=gray", "-f", "rawvideo", "pipe:1"});
  auto out = cw::run_capture(c);
  Frames f;
  if (!out) return f;
  constexpr std::size_t size = 16 * 9;
  const std::string& bytes = out->stdout_bytes;
  f.count = bytes.size() / size;
  for (std::size_t i = 1; i < f.count; ++i) {
    if (std::memcmp(bytes.data() + i * size, bytes.data() + (i - 1) * size, size) == 0) ++f.repeated;
  }
  return f;
}

struct Load {
  cw::testing::TestWindow window{{"--title", "Benchmark load", "--position", "100,100", "--size", "1280x720",
                                  "--animate", "60", "--colors", "yes"}};
  std::optional<cw::Process> beeper;
  std::atomic<bool> stop{false};
  std::thread pointer;

  Load() {
    auto command = ffmpeg_command();
    command->add_args({"-re", "-f", "lavfi", "-i",
                       "aevalsrc='if(lt(mod(t\\,5)\\,0.02)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:c=stereo",
                       "-f", "pulse", "default"});
    command->stdin_mode = cw::Stdio::Null;
    command->stdout_mode = cw::Stdio::Null;
    command->stderr_mode = cw::Stdio::Null;
    if (auto p = cw::Process::start(*command)) beeper.emplace(std::move(*p));
    pointer = std::thread([this] {
      Display* d = XOpenDisplay(nullptr);
      if (d == nullptr) return;
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; !stop.load(); ++i) {
        const double a = i * 0.05;
        XTestFakeMotionEvent(d, -1, 960 + static_cast<int>(400 * std::cos(a)),
                             540 + static_cast<int>(300 * std::sin(a)), CurrentTime);
        XFlush(d);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
      XCloseDisplay(d);
    });
  }
  ~Load() {
    stop.store(true);
    pointer.join();
    if (beeper) {
      beeper->kill();
      (void)beeper->wait();
    }
  }
};

Load& load() {
  static Load l;
  return l;
}

struct Figures {
  double cpu = 0;
  Frames frames;
};
std::optional<Figures> baseline_figures;
std::optional<Figures> recorder_figures;

bool ready(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    state.SkipWithError("needs an X server and a sound server: run under scripts/test-services");
    return false;
  }
  if (!load().window.ready()) {
    state.SkipWithError(("the animated window did not start: " + load().window.failure()).c_str());
    return false;
  }
  return true;
}

std::optional<cw::Process> start_ffmpeg(std::vector<std::string> args, const fs::path& folder) {
  auto command = ffmpeg_command();
  for (auto& a : args) command->arg(std::move(a));
  command->working_dir = folder;
  command->stdin_mode = cw::Stdio::Pipe;
  command->stdout_mode = cw::Stdio::Null;
  command->stderr_mode = cw::Stdio::Null;
  auto process = cw::Process::start(*command);
  if (!process) return std::nullopt;
  return std::move(*process);
}

void quit(cw::Process& process) {
  const std::string q = "q\n";
  (void)process.write_stdin(std::as_bytes(std::span(q.data(), q.size())));
  (void)process.wait();
}

void BM_BareFfmpeg(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    fs::path folder = new_folder("cw-bench-bare");
    std::vector<std::string> video{"-y",
                                   "-f",
                                   "x11grab",
                                   "-draw_mouse",
                                   "0",
                                   "-framerate",
                                   "30",
                                   "-video_size",
                                   "1920x1080",
                                   "-i",
                                   std::string(std::getenv("DISPLAY")) + "+0,0"};
    for (auto& a :
         video_encode_args("channel-1-display", video_bit_rate(1920, 1080, 0.85), video_encoder_name(), 0))
      video.push_back(a);
    std::vector<std::string> audio{
        "-y",   "-f",  "pulse", "-i",  "cw_null_sink.monitor",       "-ac", "1", "-ar", "48000",
        "-c:a", "aac", "-b:a",  "64k", "channel-2-systemAudio-0.m4a"};
    const double before = total_cpu();
    auto start = std::chrono::steady_clock::now();
    auto v = start_ffmpeg(video, folder);
    auto a = start_ffmpeg(audio, folder);
    if (!v || !a) {
      state.SkipWithError("ffmpeg did not start");
      return;
    }
    std::this_thread::sleep_for(length());
    quit(*v);
    quit(*a);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Figures f;
    f.cpu = total_cpu() - before;
    f.frames = frames_in(folder / "channel-1-display-0.m3u8");
    state.counters["cpu_s"] = f.cpu;
    state.counters["frames"] = static_cast<double>(f.frames.count);
    state.counters["repeated"] = static_cast<double>(f.frames.repeated);
    baseline_figures = f;
    fs::remove_all(folder);
  }
}

void BM_Recorder(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    fs::path folder = new_folder("cw-bench-recorder") / "recording";
    RecorderOptions o;
    o.output_dir = folder;
    o.version = "clipwright-bench";
    o.target = CaptureTarget::Display{1};
    o.fps = 30;
    o.system_audio = true;
    o.track_input = true;
    o.capture_keystrokes = true;
    const double before = total_cpu();
    auto start = std::chrono::steady_clock::now();
    auto recorder = Recorder::start(o);
    if (!recorder) {
      state.SkipWithError(recorder.error().to_string().c_str());
      return;
    }
    std::this_thread::sleep_for(length());
    auto finished = recorder->finish();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!finished) {
      state.SkipWithError(finished.error().to_string().c_str());
      return;
    }
    Figures f;
    f.cpu = total_cpu() - before;
    f.frames = frames_in(folder / "channel-1-display-0.m3u8");
    state.counters["cpu_s"] = f.cpu;
    state.counters["frames"] = static_cast<double>(f.frames.count);
    state.counters["repeated"] = static_cast<double>(f.frames.repeated);
    recorder_figures = f;
    fs::remove_all(folder.parent_path());
  }
}

BENCHMARK(BM_BareFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Recorder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (baseline_figures && recorder_figures && baseline_figures->cpu > 0) {
    auto share = [](const Frames& f) { return f.count > 1 ? 100.0 * f.repeated / (f.count - 1) : 0.0; };
    std::printf("CPU ratio (recorder / bare ffmpeg): %.3f (target <= 1.1); %.2f s / %.2f s\n",
                recorder_figures->cpu / baseline_figures->cpu, recorder_figures->cpu, baseline_figures->cpu);
    std::printf(
        "frames: recorder %llu (repeated %.2f %%), bare %llu (repeated %.2f %%)\n",
        static_cast<unsigned long long>(recorder_figures->frames.count), share(recorder_figures->frames),
        static_cast<unsigned long long>(baseline_figures->frames.count), share(baseline_figures->frames));
  }
  return 0;
}
