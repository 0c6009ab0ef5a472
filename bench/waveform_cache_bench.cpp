// The recording's waveform cache on a 60-minute AAC microphone file made by
// ffmpeg (kept under $TMPDIR between runs):
//   build:  decoding and reducing to 6,000 peaks, against extract_pcm of the
//           same file at the same rate and channels (wall time; at most 1.15);
//   reopen: reading the cache file back, against the build (at most 0.01).
// Also reported: the build's resident growth (VmHWM after a reset; under
// 16 MB) and, while the timeline paints a 10-minute decoded music file's
// waveform, the longest wait of another thread for the preview's lock
// (under 1 ms), beside how long making those peaks takes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "audio/preview_audio.hpp"
#include "cw/core/process.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/session/waveform_cache.hpp"
#include "cw/ui/ui.hpp"
#include "editor_screen/timeline_host.hpp"
#include "null_textures.hpp"
#include "ratio_reporter.hpp"
#include "timeline/timeline.hpp"

namespace {

using namespace cw;
namespace fs = std::filesystem;

fs::path temp_root() {
  const char* t = std::getenv("TMPDIR");
  return fs::path(t != nullptr ? t : "/tmp") / "cw-bench-waveform";
}

// The 60-minute microphone file, made once.
const fs::path& long_recording() {
  static const fs::path path = [] {
    const fs::path file = temp_root() / "recording" / "mic-60min.m4a";
    if (fs::exists(file)) return file;
    fs::create_directories(file.parent_path());
    const fs::path part = file.parent_path() / "making.m4a";
    Command c{*media::ffmpeg_path(),
              {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
               "sine=frequency=220:sample_rate=48000:duration=3600", "-ac", "2", "-c:a", "aac", "-b:a", "96k",
               part.string()}};
    auto status = run_status(c);
    if (!status || !status->success()) std::fprintf(stderr, "ffmpeg could not make %s\n", part.c_str());
    fs::rename(part, file);
    return file;
  }();
  return path;
}

const fs::path& package() {
  static const fs::path p = [] {
    fs::create_directories(temp_root() / "Bench.clipwright");
    return temp_root() / "Bench.clipwright";
  }();
  return p;
}

session::WaveformSource source() {
  return {long_recording(), 0};
}

long kib_of(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

void BM_ExtractPcm(benchmark::State& state) {
  long_recording();
  for (auto _ : state) {
    auto pcm = media::extract_pcm(long_recording(), media::Origin::Recording, session::waveform_sample_rate,
                                  session::waveform_decode_channels);
    if (!pcm) state.SkipWithError(pcm.error().to_string().c_str());
    benchmark::DoNotOptimize(pcm);
  }
}

void BM_BuildWaveform(benchmark::State& state) {
  long_recording();
  double growth_mib = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM back to VmRSS
    const long before = kib_of("VmRSS:");
    auto built = session::build_waveform(source());
    growth_mib = static_cast<double>(kib_of("VmHWM:") - before) / 1024;
    if (!built) state.SkipWithError(built.error().to_string().c_str());
    benchmark::DoNotOptimize(built);
  }
  state.counters["rss_growth_MiB"] = growth_mib;
}

void BM_ReopenWaveform(benchmark::State& state) {
  auto built = session::build_waveform(source());
  if (!built || !session::write_waveform_cache(package(), source(), *built)) {
    state.SkipWithError("no cache");
    return;
  }
  for (auto _ : state) {
    auto read = session::read_waveform_cache(package(), source());
    if (!read) state.SkipWithError("cache not read back");
    benchmark::DoNotOptimize(read);
  }
}

// The editor's timeline over a 10-minute project with one music clip whose
// file is decoded in the preview's table.
struct MusicHost : studio::EditorTimelineHost {
  MusicHost(studio::Editor& e, studio::PreviewShared& s) : EditorTimelineHost(e, 0), shared(&s) {}
  studio::PreviewShared* preview_audio() override { return shared; }
  // The peaks are made in the frame, as by a host without a task runner,
  // so that the lock is measured while they are made.
  cw::TaskRunner* tasks() override { return nullptr; }
  studio::PreviewShared* shared;
};

void BM_MusicPeaksLockWait(benchmark::State& state) {
  constexpr double kMinutes = 10;
  const std::size_t frames = static_cast<std::size_t>(kMinutes * 60 * 48000);
  auto samples = std::shared_ptr<float[]>(new float[frames * 2]);
  for (std::size_t i = 0; i < frames * 2; ++i)
    samples[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000;
  studio::PreviewShared shared;
  shared.music_audio["calm.mp3"] = studio::DecodedAudio{samples, frames * 2, 48000, 2};

  studio::Editor editor;
  editor.session = std::make_unique<session::ProjectSession>();
  project::Scene scene;
  scene.id = "scene";
  project::Slice s;
  s.id = "clip";
  s.source_end_ms = kMinutes * 60000;
  scene.slices.push_back(s);
  editor.session->package.project.scenes.push_back(std::move(scene));
  editor.session->package.project.config.audio.background_audio_file_name = "calm.mp3";
  editor.session->timeline = engine::Timeline(editor.session->package.project.scenes.front().slices);
  editor.session->sources.duration_ms = kMinutes * 60000;
  studio::TimelineState& st = studio::timeline_state(editor);

  ui::Context ctx;
  bench::NullTextures textures;
  ctx.set_texture_manager(&textures);
  ui::apply_palette(ctx);
  ui::FrameInput input;
  input.screen_size = {1440, 300};
  auto draw = [&](ui::Ui& ui) {
    MusicHost host(editor, shared);
    st.axis.assign(host.segments());
    studio::LaneActions out;
    studio::audio_lanes(ui, st, host, studio::AudioLanesArea{{{0, 0}, {1440, 300}}, 128, 1, {0, 2.3f, 0}, 1},
                        out);
  };

  // The longest wait of a thread that takes the preview's lock in a loop,
  // as the output's callback does, while `work` runs on this one.
  auto longest_wait_during = [&](const std::function<void()>& work) {
    std::atomic<bool> stop{false};
    std::atomic<double> longest{0};
    std::jthread contender([&] {
      while (!stop.load()) {
        const auto t0 = std::chrono::steady_clock::now();
        { std::lock_guard lock(shared.mutex); }
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (waited > longest.load()) longest.store(waited);
      }
    });
    work();
    stop.store(true);
    contender.join();
    return longest.load();
  };
  double longest_wait_ms = 0;
  double floor_ms = 0;
  double under_lock_ms = 0;
  double peaks_ms = 0;
  for (auto _ : state) {
    st.audio.music_peaks.clear();
    longest_wait_ms = std::max(
        longest_wait_ms, longest_wait_during([&] {
          const auto t0 = std::chrono::steady_clock::now();
          input.time += 1.0 / 60;
          ctx.run_frame(input, draw);
          peaks_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }));
    // The same peaks made without the lock (the machine's own noise), and
    // made while holding it, as before the handle was copied out.
    const studio::DecodedAudio audio = shared.music_audio.begin()->second;
    floor_ms = std::max(
        floor_ms, longest_wait_during([&] { benchmark::DoNotOptimize(media::waveform_peaks(audio, 4000)); }));
    under_lock_ms = std::max(under_lock_ms, longest_wait_during([&] {
                               std::lock_guard lock(shared.mutex);
                               benchmark::DoNotOptimize(media::waveform_peaks(audio, 4000));
                             }));
  }
  state.counters["noise_floor_wait_ms"] = floor_ms;
  state.counters["peaks_under_lock_wait_ms"] = under_lock_ms;
  state.counters["longest_lock_wait_ms"] = longest_wait_ms;
  state.counters["frame_with_peaks_ms"] = peaks_ms;
}

BENCHMARK(BM_ExtractPcm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_BuildWaveform)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ReopenWaveform)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MusicPeaksLockWait)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"build / extract_pcm, wall (at most 1.15)", "BM_BuildWaveform", "BM_ExtractPcm", true},
      {"reopen / build, wall (at most 0.01)", "BM_ReopenWaveform", "BM_BuildWaveform", true},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
