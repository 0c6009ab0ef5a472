// Resident sizes of the editor on the same project at one and at ten
// minutes, in one run: the editor opened in a child process of its own (so
// no figure inherits another's heap), its preview's sound decoded as it is
// now (the recording's sound kept in a file, read near the playhead) and,
// as the baseline, decoded whole into memory. Each child reports its
// resident size once the first picture is drawn and the sound decoded, its
// peak, and its resident size after the whole timeline was mixed as it
// plays. Target: ten minutes within 5 % of one minute, at rest and after
// playing.
//
// And the export from an open editor at one and two minutes: the rise of
// the program's resident size over the editor's at rest while the export
// job runs (sampled every 20 ms), and the largest resident size of any of
// its child processes (the encoder, the decoders). Targets: the rise at
// most 150 MB, every process at most 512 MB, both flat in length.
//
// And the start screen: the program itself started in a child process on the
// X server of DISPLAY, its resident size read every 0.25 s for 3 s after its
// first frame (the last reading is the figure at rest), and its peak.
// Target: at most 150 MB.
//
// Run it under scripts/test-services (the editor's frame needs an X server).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.hpp"
#include "cw/core/process.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/harness.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/editor_frame.hpp"
#include "export_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void run_ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto status = cw::run_status(cw::Command{*cw::media::ffmpeg_path(), all});
  if (!status || !status->success()) std::abort();
}

// A package in `dir` with a 1080p30 screen recording and a microphone of
// `minutes` length (the screen is one minute looped, so making the long one
// costs no encode).
fs::path make_package(const fs::path& dir, int minutes) {
  const fs::path recording = dir / "recording";
  fs::create_directories(recording);
  const fs::path one = dir / "one-minute.mp4";
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60", "-c:v", "libx264",
              "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", one.string()});
  run_ffmpeg({"-stream_loop", std::to_string(minutes - 1), "-i", one.string(), "-c", "copy",
              (recording / "channel-1-display-0.mp4").string()});
  run_ffmpeg({"-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(minutes * 60), "-c:a", "aac",
              (recording / "channel-2-microphone-0.m4a").string()});
  const std::string ms = std::to_string(minutes * 60000);
  const std::string session = R"({"durationMs": )" + ms +
                              R"(, "processTimeStartMs": 0, "processTimeEndMs": )" + ms +
                              R"(, "unixStartMs": 1800000000000, "unixEndMs": 1800000000000)";
  cw::bench::write_bench_file(recording / "metadata.json",
                              R"({"state": "complete", "recorders": [{"id": "display-1", "type": "display",)"
                              R"( "configuration": {"cropRect": [0, 0, 1920, 1080]}, "sessions": [)" +
                                  session +
                                  R"(, "outputFilename": "channel-1-display-0.mp4"}]},)"
                                  R"( {"id": "microphone-1", "type": "microphone", "sessions": [)" +
                                  session +
                                  R"(, "outputFilename": "channel-2-microphone-0.m4a"}]}], "sessions": [)" +
                                  session + "}]}");
  cw::session::RecordingProjectOptions options;
  options.name = "Memory";
  options.projects_dir = dir / "projects";
  auto made = cw::session::create_project_from_recording(recording, options);
  if (!made) std::abort();
  return made->folder;
}

// VmRSS and VmHWM of this process in kB.
std::map<std::string, long> own_sizes_kb() {
  std::map<std::string, long> out;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    for (const char* key : {"VmRSS", "VmHWM"}) {
      const std::string prefix = std::string(key) + ":";
      if (line.starts_with(prefix)) out[key] = std::stol(line.substr(prefix.size()));
    }
  }
  return out;
}

// The editor opened on `package` in a headless frame loop, drawn until its
// first picture is done and its sound decoded; `failed` says which step
// did not come (0: none).
struct OpenEditor {
  // Made before the harness, as the editor benches make theirs.
  std::optional<cw::render::GpuDevice> gpu = [] {
    auto device = cw::render::create_gpu_device();
    return device ? std::optional(std::move(*device)) : std::nullopt;
  }();
  cw::ui::testing::Harness harness{{1440, 900}};
  cw::ui::WindowFrame window;
  std::unique_ptr<cw::studio::Editor> editor;
  int failed = 0;

  OpenEditor(const fs::path& package, cw::studio::EditorOptions options) {
    if (!gpu) {
      failed = 2;
      return;
    }
    auto session = cw::session::open_project_package(package, gpu->device, gpu->queue);
    if (!session) {
      failed = 3;
      return;
    }
    editor =
        cw::studio::Editor::open(package, std::move(*session), gpu->device, gpu->queue, std::move(options));
    for (int frames = 0; !editor->preview_texture; ++frames) {
      if (frames == 1000) {
        failed = 4;
        return;
      }
      update();
    }
    if (!editor->preview_audio || !editor->preview_audio->wait_idle(600s)) {
      failed = 5;
      return;
    }
    for (int i = 0; i < 10; ++i) update();
  }
  void update() {
    harness.frame([&](cw::ui::Ui& root) { editor->update(root, window); });
  }
};

// The child: opens the editor on `package`, draws until the first picture
// is done and the sound decoded, and prints its sizes; then mixes the whole
// timeline as playing does and prints its size again.
int measure(const fs::path& package, bool whole) {
  cw::studio::EditorOptions options;
  options.audio.open_output = false;
  if (whole) {
    options.audio.decode = [](const cw::studio::DecodeRequest& r, const cw::Progress& progress) {
      return cw::media::extract_pcm(r.path, r.origin, cw::studio::preview_sample_rate,
                                    cw::studio::preview_channels, r.filter, progress);
    };
  }
  OpenEditor open(package, std::move(options));
  if (open.failed) return open.failed;
  cw::studio::Editor* e = open.editor.get();
  auto rest = own_sizes_kb();

  // Played from start to end: the mixer's buffers of 1024 frames, the
  // playhead stepped each second of sound as the frame loop steps it.
  auto& audio = *e->preview_audio;
  cw::studio::PlayheadClock clock;
  auto now = std::chrono::steady_clock::now();
  audio.play(clock, now);
  std::vector<float> buffer(2048);
  const double end_ms = e->timeline_end_ms();
  for (std::size_t frames = 0; clock.playing && clock.playhead_ms < end_ms;) {
    cw::studio::mix_playback_output(audio.shared(), buffer);
    frames += 1024;
    if (frames >= 48000) {
      frames -= 48000;
      now += 1s;
      audio.step_playhead(clock, now);
    }
  }
  auto played = own_sizes_kb();
  std::printf("rest_kb=%ld peak_kb=%ld played_kb=%ld\n", rest["VmRSS"], rest["VmHWM"], played["VmRSS"]);
  return 0;
}

// VmRSS in kB of process `pid`, 0 when it has gone.
long resident_kb(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// VmRSS and VmHWM in kB of process `pid` (0 when it has gone).
std::pair<long, long> resident_and_peak_kb(pid_t pid) {
  std::pair<long, long> out{0, 0};
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) out.first = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) out.second = std::stol(line.substr(6));
  }
  return out;
}

#ifdef CW_PROGRAM
void BM_StartResident(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  // A home of its own: no recent projects, no settings.
  std::string home = (fs::temp_directory_path() / "cw-start-memory-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) std::abort();
  setenv("XDG_DATA_HOME", (fs::path(home) / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (fs::path(home) / "config").c_str(), 1);
  setenv("SPDLOG_LEVEL", "info", 1);
  double rest_mb = 0, peak_mb = 0;
  for (auto _ : state) {
    cw::Command c(CW_PROGRAM);
    c.stdout_mode = cw::Stdio::Pipe;
    c.stderr_mode = cw::Stdio::Null;
    auto p = cw::Process::start(c);
    if (!p) {
      state.SkipWithError("the program did not start");
      break;
    }
    std::string seen;
    char buf[1];  // a read fills its whole buffer
    while (seen.find("first frame") == std::string::npos) {
      auto n = p->read_stdout(std::as_writable_bytes(std::span(buf)));
      if (!n || *n == 0) break;
      seen.append(buf, *n);
    }
    if (seen.find("first frame") == std::string::npos) {
      state.SkipWithError("the program showed no frame");
      break;
    }
    std::pair<long, long> kb;
    for (int i = 0; i < 12; ++i) {
      std::this_thread::sleep_for(250ms);
      kb = resident_and_peak_kb(p->pid());
    }
    p->kill();
    (void)p->wait();
    rest_mb = kb.first / 1024.0;
    peak_mb = kb.second / 1024.0;
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  state.counters["rest_MB"] = rest_mb;
  state.counters["peak_MB"] = peak_mb;
  std::printf("start screen resident %.0f MB, peak %.0f MB (target <= 150)\n", rest_mb, peak_mb);
}
BENCHMARK(BM_StartResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The pids of this process's children.
std::vector<std::string> children() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (std::string pid; list >> pid;) out.push_back(pid);
  }
  return out;
}

// The child for the export rows: the editor opened and at rest, then the
// export job run on a thread of its own as the program runs it.
int measure_export(const fs::path& package) {
  cw::studio::EditorOptions options;
  options.audio.open_output = false;
  OpenEditor open(package, std::move(options));
  if (open.failed) return open.failed;
  const long rest = own_sizes_kb()["VmRSS"];

  std::atomic<bool> running{true};
  long program_peak = rest;
  long child_peak = 0;
  std::thread sampler([&] {
    while (running.load()) {
      program_peak = std::max(program_peak, own_sizes_kb()["VmRSS"]);
      for (const auto& pid : children()) child_peak = std::max(child_peak, resident_kb(pid));
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const cw::bench::ExportRun run = cw::bench::run_bench_export(package, package.parent_path() / "export.mp4");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  running.store(false);
  sampler.join();
  if (run.error) {
    std::fprintf(stderr, "export failed: %s\n", run.error->c_str());
    return 6;
  }
  std::printf("rest_kb=%ld peak_kb=%ld child_kb=%ld seconds=%.2f\n", rest, program_peak, child_peak, seconds);
  return 0;
}

// The child's report: its last line that starts with the sizes (the
// program's log shares its output).
const char* report_line(const std::string& out) {
  const auto at = out.rfind("rest_kb=");
  return at == std::string::npos ? "" : out.c_str() + at;
}

struct Sizes {
  double rest_mb = 0, peak_mb = 0, played_mb = 0;
};

fs::path& self() {
  static fs::path path = fs::read_symlink("/proc/self/exe");
  return path;
}

// The packages, made once per run.
struct Packages {
  std::unique_ptr<cw::bench::EditorBenchFixture> home;  // the editor's data and settings folders
  std::map<int, fs::path> by_minutes;
  Packages() {
    home = std::make_unique<cw::bench::EditorBenchFixture>("cw-memory-bench", false);
    for (int minutes : {1, 2, 10})
      by_minutes[minutes] = make_package(home->dir / std::to_string(minutes), minutes);
  }
};
Packages& packages() {
  static Packages p;
  return p;
}

std::map<std::string, Sizes> results;

void BM_EditorResident(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const bool whole = state.range(1) != 0;
  const fs::path package = packages().by_minutes.at(minutes);
  Sizes sizes;
  for (auto _ : state) {
    auto out = cw::run_capture(
        cw::Command{self().string(), {"--measure", package.string(), whole ? "whole" : "file"}});
    if (!out || !out->status.success()) {
      state.SkipWithError(
          ("the measuring child failed: " + (out ? out->stderr_bytes : std::string())).c_str());
      return;
    }
    long rest = 0, peak = 0, played = 0;
    if (std::sscanf(report_line(out->stdout_bytes), "rest_kb=%ld peak_kb=%ld played_kb=%ld", &rest, &peak,
                    &played) != 3)
      std::abort();
    sizes = {rest / 1024.0, peak / 1024.0, played / 1024.0};
  }
  state.counters["rest_MB"] = sizes.rest_mb;
  state.counters["peak_MB"] = sizes.peak_mb;
  state.counters["played_MB"] = sizes.played_mb;
  results[std::string(whole ? "whole" : "file") + std::to_string(minutes)] = sizes;
}
// Arguments: minutes, and 1 for the baseline (the sound decoded whole into memory).
BENCHMARK(BM_EditorResident)
    ->ArgNames({"minutes", "whole"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct ExportSizes {
  double rise_mb = 0, child_mb = 0, realtime = 0;
};
std::map<int, ExportSizes> export_results;

void BM_ExportResident(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const fs::path package = packages().by_minutes.at(minutes);
  ExportSizes sizes;
  for (auto _ : state) {
    auto out = cw::run_capture(cw::Command{self().string(), {"--measure-export", package.string()}});
    if (!out || !out->status.success()) {
      state.SkipWithError(
          ("the measuring child failed: " + (out ? out->stderr_bytes : std::string())).c_str());
      return;
    }
    long rest = 0, peak = 0, child = 0;
    double seconds = 0;
    if (std::sscanf(report_line(out->stdout_bytes), "rest_kb=%ld peak_kb=%ld child_kb=%ld seconds=%lf", &rest,
                    &peak, &child, &seconds) != 4)
      std::abort();
    sizes = {(peak - rest) / 1024.0, child / 1024.0, minutes * 60.0 / seconds};
  }
  state.counters["program_rise_MB"] = sizes.rise_mb;
  state.counters["largest_child_MB"] = sizes.child_mb;
  state.counters["realtime"] = sizes.realtime;
  export_results[minutes] = sizes;
}
BENCHMARK(BM_ExportResident)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--measure")
    return measure(argv[2], std::string(argv[3]) == "whole");
  if (argc == 3 && std::string(argv[1]) == "--measure-export") return measure_export(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const char* mode : {"whole", "file"}) {
    const auto one = results.find(std::string(mode) + "1");
    const auto ten = results.find(std::string(mode) + "10");
    if (one == results.end() || ten == results.end()) continue;
    std::printf(
        "editor resident, sound %s: 1 min %.0f MB, 10 min %.0f MB (ratio %.3f, target <= 1.05); peak %.0f / "
        "%.0f MB; after playing %.0f / %.0f MB (ratio %.3f)\n",
        std::string(mode) == "whole" ? "decoded whole into memory (before)" : "kept in a file (now)",
        one->second.rest_mb, ten->second.rest_mb, ten->second.rest_mb / one->second.rest_mb,
        one->second.peak_mb, ten->second.peak_mb, one->second.played_mb, ten->second.played_mb,
        ten->second.played_mb / one->second.played_mb);
  }
  if (export_results.contains(1) && export_results.contains(2)) {
    const auto& one = export_results[1];
    const auto& two = export_results[2];
    std::printf(
        "export from the editor: program's rise 1 min %.0f MB, 2 min %.0f MB (target <= 150, flat); largest "
        "child 1 min %.0f MB, 2 min %.0f MB (target <= 512); realtime %.2f / %.2f\n",
        one.rise_mb, two.rise_mb, one.child_mb, two.child_mb, one.realtime, two.realtime);
  }
  benchmark::Shutdown();
  return 0;
}
