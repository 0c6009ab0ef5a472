// The preview's mixer against a bare loop that sums the same buffers with
// the same gains and clamps; and, when asked (CW_BENCH_DRIFT_S=seconds, under
// scripts/test-services), how far the preview's clock drifts from what the
// null sink's monitor has played.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/mixer.hpp"
#include "audio/preview_audio.hpp"
#include "cw/platform/audio.hpp"
#include "ratio_reporter.hpp"

namespace cw::studio {
namespace {

constexpr std::size_t frames_per_buffer = 1024;
// 47 × 1024 is 48,128 frames, so one iteration covers about 1003 ms of sound.
constexpr std::size_t buffers_per_second = 47;  // 48,000 / 1024, rounded up

// Deterministic stereo noise: the same seed gives the same samples in each run, so timings compare
// like with like. The unsigned arithmetic wraps by design.
DecodedAudio noise(std::size_t frames, unsigned seed) {
  auto* data = new float[frames * 2];
  for (std::size_t i = 0; i < frames * 2; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly; dividing by 2^24 gives [0, 1), then scaling gives about
    // -0.1 to 0.1. A value of 8,388,608 becomes 0.5 and then 0.
    data[i] = static_cast<float>(seed >> 8) / 16777216.0f * 0.2f - 0.1f;
  }
  DecodedAudio a;
  // Hands the array to shared ownership, with the delete[] that new[] needs.
  a.data = std::shared_ptr<const float[]>(data, std::default_delete<const float[]>());
  // Counts floats, not frames: a stereo frame is two samples, hence the halving in BM_BareLoop.
  a.sample_count = frames * 2;
  a.channels = 2;
  a.sample_rate = 48000;
  return a;
}

// 2 recording parts, 3 takes and 3 faded music clips, all sounding for 1 s.
void fill_lanes(PreviewShared& s) {
  // 1.25 s at 48 kHz, longer than the 48,128 frames of an iteration, so the recordings and takes
  // do not run out of samples.
  const std::size_t frames = 60'000;
  s.recording_audio = {{noise(frames, 1), 0, 0}, {noise(frames, 2), 0, 1}};
  for (std::uint8_t channel : {0, 1}) {
    engine::LaneItem part;
    part.timeline_end_ms = 2000;
    part.source_end_ms = 2000;
    part.volume = 0.8;
    part.channel = static_cast<engine::AudioChannel>(channel);
    s.recording_items.push_back(part);
  }
  for (int i = 0; i < 3; ++i) {
    PreviewVoiceOver vo;
    vo.take.file_name = "take" + std::to_string(i) + ".wav";
    vo.take.timeline_end_ms = 2000;
    vo.take.volume = 0.7;
    // The take and its buffer must carry the same key, or the two cannot be matched.
    vo.key = voice_over_key(vo.take.file_name, 0);
    s.voice_over_audio[vo.key] = noise(frames, 10 + i);
    s.voice_overs.push_back(vo);
  }
  for (int i = 0; i < 3; ++i) {
    MusicItem m;
    m.clip.id = "m" + std::to_string(i);
    m.clip.duration_ms = 2000;
    m.key = "song" + std::to_string(i) + ".mp3";
    m.fade_in_ms = m.fade_out_ms = 500;
    m.gain = 0.3f;
    s.music_audio[m.key] = noise(20'000, 20 + i);  // shorter: it loops
    s.music.push_back(m);
  }
  // Far beyond the mixed second, so the project's end never comes into play.
  s.end_ms = 1e9;
  s.reserve_mix_sources();
}

void BM_Mixer(benchmark::State& state) {
  // Set up once, outside the timing; each iteration then mixes the same second again.
  PreviewShared s;
  fill_lanes(s);
  std::vector<float> out(frames_per_buffer * 2);
  for (auto _ : state) {
    {
      std::lock_guard lock(s.mutex);
      // Without the rewind the second iteration would end near 2005 ms, past the lanes' 2000 ms,
      // and later ones would time a mix with nothing sounding.
      s.position_ms = 0;
      s.playing = true;
    }
    for (std::size_t b = 0; b < buffers_per_second; ++b) mix_playback_output(s, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Mixer)->Unit(benchmark::kMicrosecond);

// The same eight buffers, gains and fades' cost left out: sum and clamp.
void BM_BareLoop(benchmark::State& state) {
  PreviewShared s;
  fill_lanes(s);
  struct Lane {
    // Borrowed from `s`, which outlives the lanes and whose buffers stay unchanged during the
    // loop.
    const float* samples;
    std::size_t frames;
    float gain;
  };
  std::vector<Lane> lanes;
  for (const auto& r : s.recording_audio)
    lanes.push_back({r.audio.data.get(), r.audio.sample_count / 2, 0.8f});
  // These gains repeat the ones set in fill_lanes; keep the two in step.
  for (const auto& [k, a] : s.voice_over_audio) lanes.push_back({a.data.get(), a.sample_count / 2, 0.7f});
  for (const auto& [k, a] : s.music_audio) lanes.push_back({a.data.get(), a.sample_count / 2, 0.3f});
  std::vector<float> out(frames_per_buffer * 2);
  for (auto _ : state) {
    std::size_t frame = 0;
    for (std::size_t b = 0; b < buffers_per_second; ++b) {
      std::lock_guard lock(s.mutex);
      for (std::size_t f = 0; f < frames_per_buffer; ++f, ++frame) {
        float left = 0;
        float right = 0;
        for (const auto& lane : lanes) {
          // Wraps the shorter music: frame 48,127 reads 8,127 of a 20,000-frame song. The
          // 60,000-frame lanes never wrap.
          const std::size_t n = frame % lane.frames;
          left += lane.samples[2 * n] * lane.gain;
          right += lane.samples[2 * n + 1] * lane.gain;
        }
        // The lanes add up to at most about 0.46 (0.16 + 0.21 + 0.09), so the clamp costs time but
        // does not alter the sound.
        out[2 * f] = std::clamp(left, -1.0f, 1.0f);
        out[2 * f + 1] = std::clamp(right, -1.0f, 1.0f);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);

// The clock against the monitor, sampled every 100 ms.
void BM_Drift(benchmark::State& state) {
  const char* seconds_text = std::getenv("CW_BENCH_DRIFT_S");
  if (seconds_text == nullptr) {
    state.SkipWithError("set CW_BENCH_DRIFT_S (seconds; 600 for the full run) under scripts/test-services");
    for (auto _ : state) {
    }
    return;
  }
  const double seconds = std::atof(seconds_text);
  // Guards the two values below, which the capture callback writes and the sampling loop reads.
  // All three are declared before `monitor`, so they outlive the callback that refers to them.
  std::mutex m;
  std::uint64_t monitor_frames = 0;
  std::chrono::steady_clock::time_point monitor_at{};
  auto monitor = platform::AudioCaptureStream::open(
      "cw_null_sink.monitor", platform::SampleFormat::F32, 48000, 1, "drift monitor",
      [&](std::span<const std::byte> bytes, const platform::BufferTiming& timing) {
        std::lock_guard lock(m);
        // One channel of floats, so 4,800 bytes are 1,200 frames, or 25 ms.
        monitor_frames += bytes.size() / sizeof(float);
        monitor_at = timing.capture;
      },
      {}, std::chrono::seconds(10));
  if (!monitor) {
    state.SkipWithError(("monitor: " + monitor.error().to_string()).c_str());
    for (auto _ : state) {
    }
    return;
  }
  double drift = 0;
  double offset = 0;
  int compared = 0;
  for (auto _ : state) {
    PreviewAudio audio;
    {
      std::lock_guard lock(audio.shared().mutex);
      audio.shared().voice_over_audio["tone.wav"] = noise(48'000, 5);
      // Ends a second after the sampling does, so the playhead is still moving at the last
      // reading.
      audio.shared().end_ms = seconds * 1000 + 1000;
    }
    PlayheadClock clock;
    std::uint64_t frames_at_start = 0;
    {
      std::lock_guard lock(m);
      // Taken before play(), so that frames the monitor delivered earlier are not counted as
      // played.
      frames_at_start = monitor_frames;
    }
    audio.play(clock, std::chrono::steady_clock::now());
    double lo = 1e300, hi = -1e300, sum = 0;
    int samples = 0;
    const auto start = std::chrono::steady_clock::now();
    // Starts a second in and steps by absolute deadlines, so late wake-ups do not add up. A 600 s
    // run has at most 5,990 readings.
    for (auto next = start + std::chrono::seconds(1);
         next < start + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
         next += std::chrono::milliseconds(100)) {
      std::this_thread::sleep_until(next);
      // Both clocks are read for this one instant; separate times would show up as false drift.
      const auto now = std::chrono::steady_clock::now();
      auto reading = preview_clock_ms(audio.shared(), now);
      double played = 0;
      bool heard = false;
      {
        std::lock_guard lock(m);
        heard = monitor_frames > frames_at_start;
        // Frames heard, carried forward by the time since the last buffer: 48,000 frames and 12 ms
        // make 1012 ms.
        played = static_cast<double>(monitor_frames - frames_at_start) * 1000.0 / 48000.0 +
                 std::chrono::duration<double, std::milli>(now - monitor_at).count();
      }
      // Until the preview's stream has run and the monitor (suspended with
      // the idle sink) delivers again there is nothing to compare.
      bool started = false;
      {
        std::lock_guard lock(audio.shared().mutex);
        started = audio.shared().last_callback.has_value();
      }
      if (!reading || !heard || !started) continue;
      // A constant delay between the clocks goes into the offset, not the drift: differences of
      // 40, 43 and 41 ms give a drift of 3 and an offset of 41.3.
      const double d = reading->position_ms - played;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
      sum += d;
      ++samples;
    }
    drift = hi - lo;
    offset = samples > 0 ? sum / samples : 0;
    compared = samples;
  }
  state.counters["drift_ms"] = drift;
  state.counters["offset_ms"] = offset;
  state.counters["samples"] = compared;
}
// One iteration already lasts the whole requested time.
BENCHMARK(BM_Drift)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace cw::studio

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The names must equal the registered ones; if either has no result, for instance when filtered
  // out, the ratio is not printed.
  cw::bench::RatioReporter reporter({{"mixer / bare loop (at most 1.5)", "BM_Mixer", "BM_BareLoop"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
