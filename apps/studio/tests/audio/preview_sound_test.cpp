// The preview played for real into the private sound server's null sink,
// its monitor recorded with the capture stream; and the preview without any
// output device. These tests change the server's sinks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "audio/preview_audio.hpp"
#include "cw/core/process.hpp"
#include "cw/platform/audio.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "preview_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LogCapture;
using testing::make_tone;
using testing::Monitor;

constexpr auto limit = 60s;

std::string pactl(std::vector<std::string> args) {
  auto out = run_capture(Command("/usr/bin/pactl", std::move(args)));
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : std::string("pactl did not run"));
  return out ? out->stdout_bytes : std::string();
}

// Unloads the tests' null sink (the default output) and loads it again as
// scripts/test-services made it.
struct SinkUnloaded {
  bool gone = false;
  void unload() {
    for (std::string_view rest = pactl({"list", "short", "modules"}); !rest.empty();) {
      const auto eol = rest.find('\n');
      std::string_view line = rest.substr(0, eol);
      rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
      if (line.find("module-null-sink") != std::string_view::npos &&
          line.find("sink_name=cw_null_sink") != std::string_view::npos)
        pactl({"unload-module", std::string(line.substr(0, line.find('\t')))});
    }
    gone = true;
  }
  ~SinkUnloaded() {
    if (!gone) return;
    pactl({"load-module", "module-null-sink", "sink_name=cw_null_sink", "rate=48000", "channels=2",
           "sink_properties=device.description=Null-Output"});
    pactl({"set-default-sink", "cw_null_sink"});
  }
};

// 440 Hz microphone over 0–2 s, an 880 Hz take at 2 s (1 s), 1320 Hz music
// from 4 s; 6 s long.
struct Fixture {
  media::testing::TempDir dir;
  fs::path folder = dir / "Sound.clipwright";
  project::Project project;
  session::ProjectSession session;

  Fixture() {
    make_tone(folder / "recording" / "mic.wav", 440, 2);
    make_tone(folder / "voiceovers" / "take.wav", 880, 1);
    make_tone(folder / "assets" / "music.wav", 1320, 2);
    project::Scene scene;
    project::Slice slice;
    slice.id = "s";
    slice.source_end_ms = 6000;
    scene.slices = {slice};
    project::VoiceOver vo;
    vo.id = "vo";
    vo.file_name = "take.wav";
    vo.source_start_ms = 2000;
    vo.voiceover_duration_ms = 1000;
    scene.voice_overs = {vo};
    project::MusicClip clip;
    clip.id = "m";
    clip.output_start_ms = 4000;
    clip.duration_ms = 2000;
    clip.fade_in_ms = clip.fade_out_ms = 0;
    clip.volume = 1;
    EXPECT_TRUE(scene.set_music_clips(std::vector{clip}));
    project.config.audio.background_audio_file_name = "music.wav";
    project.scenes = {scene};
    session.package.folder = folder;
    session.sources.microphone_paths = {{folder / "recording" / "mic.wav"}};
    session.timeline = engine::Timeline(project.scenes.front().slices);
  }
  PreviewProject view() { return PreviewProject{project, session, folder}; }
};

// Which tone sounds in each 10 ms window (0: silence).
std::vector<int> tones_by_window(const std::vector<float>& s) {
  std::vector<int> out;
  for (std::size_t at = 0; at + 480 <= s.size(); at += 480) {
    std::span<const float> w(s.data() + at, 480);
    int best = 0;
    double best_power = 0.0005;  // lavfi's sine gives about 0.004
    for (int hz : {440, 880, 1320}) {
      double p = media::testing::tone_power(w, 48000, hz);
      if (p > best_power) {
        best = hz;
        best_power = p;
      }
    }
    out.push_back(best);
  }
  return out;
}

// Runs of one tone: (tone, first window, windows).
std::vector<std::tuple<int, std::size_t, std::size_t>> runs(const std::vector<int>& windows) {
  std::vector<std::tuple<int, std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!out.empty() && std::get<0>(out.back()) == windows[i] &&
        std::get<1>(out.back()) + std::get<2>(out.back()) == i) {
      ++std::get<2>(out.back());
    } else {
      out.emplace_back(windows[i], i, 1);
    }
  }
  // Single odd windows at tone edges are not runs.
  std::erase_if(out, [](const auto& r) { return std::get<2>(r) < 3; });
  return out;
}

void ready(PreviewAudio& audio, Fixture& f) {
  audio.reload(f.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  ASSERT_TRUE(audio.has_output());
}

TEST(PreviewSound, TheTonesComeInTimelineOrderThenSilence) {
  CW_REQUIRE_PULSEAUDIO();
  Fixture f;
  PreviewAudio audio;
  ready(audio, f);
  Monitor monitor;
  ASSERT_TRUE(monitor.stream);
  PlayheadClock clock;
  std::size_t started_at = 0;
  {
    std::lock_guard lock(monitor.m);
    started_at = monitor.samples.size();
  }
  audio.play(clock, Clock::now());
  // Until the mixer has stopped at the end and half a second more is recorded.
  std::size_t stopped_at = 0;
  ASSERT_TRUE(monitor.wait([&] {
    std::lock_guard lock(audio.shared().mutex);
    if (audio.shared().playing) return false;
    if (stopped_at == 0) stopped_at = monitor.samples.size();
    return monitor.samples.size() >= stopped_at + 24'000;
  }));
  audio.step_playhead(clock, Clock::now());
  EXPECT_FALSE(clock.playing);
  EXPECT_EQ(clock.playhead_ms, 6000);

  std::vector<float> heard;
  {
    std::lock_guard lock(monitor.m);
    heard.assign(monitor.samples.begin() + static_cast<std::ptrdiff_t>(started_at), monitor.samples.end());
  }
  auto r = runs(tones_by_window(heard));
  // Leading silence (the queue), the three tones, and silence to the end.
  while (!r.empty() && std::get<0>(r.front()) == 0) r.erase(r.begin());
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(std::get<0>(r[0]), 440);
  EXPECT_EQ(std::get<0>(r[1]), 880);
  EXPECT_EQ(std::get<0>(r[2]), 0);
  EXPECT_EQ(std::get<0>(r[3]), 1320);
  // Spaced as the timeline says, in 10 ms windows of recorded samples.
  const auto start = [&](std::size_t i) { return static_cast<double>(std::get<1>(r[i])); };
  EXPECT_NEAR(start(1) - start(0), 200, 2);
  EXPECT_NEAR(start(3) - start(1), 200, 2);
  EXPECT_NEAR(static_cast<double>(std::get<2>(r[3])), 200, 2);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(std::get<0>(r[4]), 0);

  // A seek is heard from the new place: half the take, silence, the music.
  {
    std::lock_guard lock(monitor.m);
    started_at = monitor.samples.size();
  }
  clock.playhead_ms = 2500;
  audio.play(clock, Clock::now());
  ASSERT_TRUE(monitor.wait([&] {
    std::lock_guard lock(audio.shared().mutex);
    return !audio.shared().playing;
  }));
  {
    std::lock_guard lock(monitor.m);
    heard.assign(monitor.samples.begin() + static_cast<std::ptrdiff_t>(started_at), monitor.samples.end());
  }
  r = runs(tones_by_window(heard));
  while (!r.empty() && std::get<0>(r.front()) == 0) r.erase(r.begin());
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(std::get<0>(r[0]), 880);
  EXPECT_NEAR(static_cast<double>(std::get<2>(r[0])), 50, 2);
  EXPECT_EQ(std::get<0>(r[1]), 0);
  EXPECT_EQ(std::get<0>(r[2]), 1320);
}

// The sink goes mid-play with nowhere to move: the stream ends, and the
// playhead runs on by the wall clock to the end.
TEST(PreviewSound, ASinkThatGoesMidPlayHandsThePlayheadToTheWallClock) {
  CW_REQUIRE_PULSEAUDIO();
  Fixture f;
  LogCapture log;
  PreviewAudio audio;
  ready(audio, f);
  PlayheadClock clock;
  const auto t0 = Clock::now();
  audio.play(clock, t0);
  // Until the mixer has played a little.
  for (auto deadline = Clock::now() + limit;;) {
    {
      std::lock_guard lock(audio.shared().mutex);
      if (audio.shared().position_ms > 200) break;
    }
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::yield();
  }
  SinkUnloaded sink;
  sink.unload();
  for (auto deadline = Clock::now() + limit; audio.has_output();) {
    ASSERT_LT(Clock::now(), deadline) << "the stream's end was never reported";
    std::this_thread::yield();
  }
  EXPECT_EQ(log.count("audio stream error: "), 1u);
  const double frozen = clock.playhead_ms;
  audio.step_playhead(clock, clock.last_frame + 1000ms);
  EXPECT_DOUBLE_EQ(clock.playhead_ms, frozen + 1000);
  EXPECT_TRUE(clock.playing);
  audio.step_playhead(clock, clock.last_frame + 10s);
  EXPECT_FALSE(clock.playing);
  EXPECT_EQ(clock.playhead_ms, 6000);
}

TEST(PreviewSound, NoOutputDeviceWarnsOnceAndTheWallClockDrives) {
  CW_REQUIRE_PULSEAUDIO();
  Fixture f;
  SinkUnloaded sink;
  sink.unload();
  LogCapture log;
  PreviewAudio audio;
  EXPECT_EQ(log.count("audio output unavailable: no output device"), 1u);
  EXPECT_EQ(log.count("audio output unavailable"), 1u);
  EXPECT_FALSE(audio.has_output());
  audio.reload(f.view());
  ASSERT_TRUE(audio.wait_idle(limit));
  PlayheadClock clock;
  const auto t0 = Clock::now();
  audio.play(clock, t0);
  audio.step_playhead(clock, t0 + 1500ms);
  EXPECT_DOUBLE_EQ(clock.playhead_ms, 1500);
  EXPECT_TRUE(clock.playing);
  EXPECT_FALSE(preview_clock_ms(audio.shared(), t0 + 1500ms));
}

TEST(PreviewSound, AServerThatCannotBeReachedWarnsWithTheClientsText) {
  // The sound client keeps one connection for the process, which an earlier
  // test of this binary may have opened: the server is asked for afresh in a
  // process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cw::testing::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/cw-no-server");
        LogCapture log;
        PreviewAudio audio;
        const bool warned = log.count("audio output unavailable: Connection refused") == 1;
        std::fprintf(stderr, "%s%s", warned ? "warned" : log.text().c_str(),
                     audio.has_output() ? " output" : "");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^warned$");
}

}  // namespace
}  // namespace cw::studio
