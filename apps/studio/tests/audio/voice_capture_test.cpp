// The meter's and the capture's sample handlers called directly, the
// capture's choice of input, and take files written to a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>

#include "audio/mic_capture.hpp"
#include "audio/mic_meter.hpp"
#include "audio/voice_over.hpp"
#include "counting_alloc.hpp"
#include "cw/media/wav.hpp"
#include "fixtures.hpp"
#include "voice_support.hpp"

namespace cw::studio {
namespace {

using cw::testing::allocations;
using cw::testing::counting;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::held_capture;

// Calls the meter's and the capture's sample handlers with hand-made buffers, so no sound server
// is needed. A handler reads one buffer with a given channel count and updates a level cell; the
// capture handlers also append to a shared state that counts clipped samples and voiced windows.
// The take tests start from captures that already hold such counts, save them under a fixed time
// and look at both the result and the folder. The choice of input is tested on a plain list of
// sources.
float level_of(const MicLevel& cell) {
  return recording::read_level(cell);
}
// The cell holds the 32 bits of the float as an unsigned integer. Storing the number directly
// would convert it, and 0.5 would become 0.
void set_level(MicLevel& cell, float v) {
  cell.store(std::bit_cast<std::uint32_t>(v));
}

TEST(MicMeterHandler, LevelRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float start;
    std::vector<std::vector<float>> buffers;  // F32
    // The step from one counted sample to the next; 0 is read as 1.
    std::size_t channels;
    float level;
  };
  // The level falls by a factor of 0.85 for each quieter buffer, whatever its length, and an empty
  // buffer counts as silent: 1 * 0.85 * 0.85 * 0.85 = 0.614125.
  const std::vector<Case> cases = {
      {"three silent buffers after a peak of 1", 0, {{1.0f}, {0, 0}, {0}, {}}, 1, 0.614125f},
      {"an equal peak keeps the level", 0.5f, {{0.5f, -0.25f}}, 1, 0.5f},
      {"only the first channel counts", 0, {{0.0f, 0.9f, 0.0f, -0.9f}}, 2, 0.0f},
      {"float beyond full scale is kept", 0, {{1.5f}}, 1, 1.5f},
      {"0 channels read with stride 1", 0, {{0.0f, 0.7f}}, 0, 0.7f},
      {"NaN is ignored", 0, {{nan, 0.3f, nan}}, 1, 0.3f},
  };
  for (const auto& c : cases) {
    MicLevel level(0);
    set_level(level, c.start);
    for (const auto& b : c.buffers) meter_on_f32(level, b, c.channels);
    EXPECT_NEAR(level_of(level), c.level, 1e-6) << c.name;
  }
  MicLevel i16(0);
  // The 16-bit values are divided by 32768, so -32768 gives exactly 1 and can be compared without
  // a tolerance.
  const std::vector<std::int16_t> loud = {-32768, 0};
  meter_on_i16(i16, loud, 1);
  EXPECT_EQ(level_of(i16), 1.0f);
  const std::vector<std::int16_t> right_only = {0, 32767, 0, 32767};
  MicLevel stereo(0);
  meter_on_i16(stereo, right_only, 2);
  EXPECT_EQ(level_of(stereo), 0.0f);
}

// Holds what the capture handlers write to. The time is a parameter, so a test can compare the
// stored clip time exactly.
struct Capture {
  SharedCapture shared;
  MicLevel level{0};
  explicit Capture(std::uint32_t rate) { shared.state = CaptureState::for_rate(rate); }
  void f32(std::vector<float> s, std::size_t ch = 1, Clock::time_point at = Clock::now()) {
    capture_on_f32(shared, level, s, ch, at);
  }
  void i16(std::vector<std::int16_t> s, std::size_t ch = 1, Clock::time_point at = Clock::now()) {
    capture_on_i16(shared, level, s, ch, at);
  }
};

TEST(MicCaptureHandler, ClippingCountsFromTheSixteenth) {
  Capture c(48000);
  // Fifteen clipped samples are counted but set no clip time yet. The sixteenth sets it, and a
  // later one moves it on.
  c.f32(std::vector<float>(15, 1.0f));
  EXPECT_EQ(c.shared.state.clipped_samples, 15u);
  EXPECT_FALSE(c.shared.state.last_clip);
  const auto at = Clock::now();
  c.f32({-1.0f}, 1, at);
  EXPECT_EQ(c.shared.state.last_clip, at);
  c.f32({1.0f}, 1, at + std::chrono::seconds(1));
  EXPECT_EQ(c.shared.state.last_clip, at + std::chrono::seconds(1));
  EXPECT_EQ(c.shared.state.clipped_samples, 17u);

  struct Edge {
    const char* name;
    std::function<void(Capture&)> feed;
    std::uint32_t clipped;
  };
  // The limit applies to the magnitude from 0.999 up. 32767 / 32768 is about 0.99997 and clips,
  // while a NaN fails the comparison and does not.
  const std::vector<Edge> edges = {
      {"0.999 clips", [](Capture& k) { k.f32({0.999f}); }, 1},
      {"0.9989 does not", [](Capture& k) { k.f32({0.9989f}); }, 0},
      {"-32768 clips", [](Capture& k) { k.i16({-32768}); }, 1},
      {"32767 clips", [](Capture& k) { k.i16({32767}); }, 1},
      {"NaN does not", [](Capture& k) { k.f32({std::numeric_limits<float>::quiet_NaN()}); }, 0},
  };
  for (const auto& e : edges) {
    Capture k(48000);
    e.feed(k);
    EXPECT_EQ(k.shared.state.clipped_samples, e.clipped) << e.name;
  }
}

TEST(MicCaptureHandler, WindowsAndTheVoiceThreshold) {
  // A window is a twentieth of the rate, 50 ms: 44100 / 20 = 2205. Rate 0 still gives a length of
  // 1, so a window is never empty.
  const std::vector<std::pair<std::uint32_t, std::size_t>> windows = {
      {48000, 2400}, {44100, 2205}, {8000, 400}, {0, 1}};
  for (auto [rate, len] : windows) {
    const auto s = CaptureState::for_rate(rate);
    EXPECT_EQ(s.window_len, len) << rate;
    // Room for a minute of samples is reserved at the start, which the allocation test below
    // depends on.
    EXPECT_EQ(s.samples.capacity(), std::size_t{rate} * 60) << rate;
  }
  // The smallest float at the threshold is voiced, the one below it is not.
  float at = static_cast<float>(kVoiceThreshold);
  while (static_cast<double>(at) < kVoiceThreshold) at = std::nextafter(at, 1.0f);
  const float below = std::nextafter(at, 0.0f);
  struct Case {
    const char* name;
    std::vector<float> window;  // 8 kHz: 400 samples
    std::uint32_t voiced;
  };
  // When all samples are equal, the RMS is that same value, so whole windows of one number test
  // the limit. At 8 kHz a window closes at 400 samples, and 399 leave it open.
  const std::vector<Case> cases = {
      {"RMS at the threshold", std::vector<float>(400, at), 1},
      {"RMS just below", std::vector<float>(400, below), 0},
      {"a NaN unvoices its window",
       [&] {
         std::vector<float> w(400, 0.5f);
         // A single NaN makes the sum of the whole window NaN, which fails the comparison with the
         // threshold.
         w[10] = std::numeric_limits<float>::quiet_NaN();
         return w;
       }(),
       0},
      {"an unfinished window is not counted", std::vector<float>(399, 0.5f), 0},
  };
  for (const auto& c : cases) {
    Capture k(8000);
    k.f32(c.window);
    EXPECT_EQ(k.shared.state.voiced_windows, c.voiced) << c.name;
  }
  Capture nan(8000);
  nan.f32({std::numeric_limits<float>::quiet_NaN()});
  ASSERT_EQ(nan.shared.state.samples.size(), 1u);
  // The NaN is still stored as a sample; only its window goes uncounted.
  EXPECT_TRUE(std::isnan(nan.shared.state.samples[0]));
}

TEST(MicCaptureHandler, KeepsTheFirstChannelOfEachFrame) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::size_t channels;
    std::vector<float> kept;
  };
  // In the last case four samples at three channels make one full frame and the start of another,
  // so the samples at 0 and 3 are kept.
  const std::vector<Case> cases = {
      {"stereo keeps the left", {0.1f, 0.9f, 0.2f, 0.8f}, 2, {0.1f, 0.2f}},
      {"0 channels: every sample", {0.1f, 0.2f}, 0, {0.1f, 0.2f}},
      {"a partial frame still gives its first", {0.1f, 0.9f, 0.9f, 0.3f}, 3, {0.1f, 0.3f}},
  };
  for (const auto& c : cases) {
    Capture k(48000);
    k.f32(c.in, c.channels);
    EXPECT_EQ(k.shared.state.samples, c.kept) << c.name;
  }
  Capture k(48000);
  k.i16({16384, -32768});
  EXPECT_EQ(k.shared.state.samples, (std::vector<float>{0.5f, -1.0f}));
  // The level follows the magnitude, so -1 gives 1.
  EXPECT_EQ(level_of(k.level), 1.0f);
}

TEST(MicCaptureHandler, TheFirstMinuteAllocatesNothing) {
  Capture k(48000);
  std::vector<float> buffer(480);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.3f * std::sin(static_cast<float>(i) * 0.1f);
  // The time is read once, before counting starts.
  const auto at = Clock::now();
  counting = true;
  // 6000 buffers of 480 samples are 2,880,000, exactly the reserved minute; one more sample could
  // make the vector grow. The handler is called directly because the f32 helper takes its vector
  // by value, and that copy would be counted.
  for (int i = 0; i < 6000; ++i) capture_on_f32(k.shared, k.level, buffer, 1, at);
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(k.shared.state.samples.size(), 48000u * 60);
}

TEST(CaptureSource, ChoiceThenDefault) {
  using platform::AudioSource;
  auto source = [](std::string name, std::string description, bool monitor = false) {
    AudioSource s;
    s.name = std::move(name);
    s.description = std::move(description);
    s.is_monitor = monitor;
    return s;
  };
  // The order matters: "a" is described as "Wanted" and stands before the source that is named
  // "Wanted".
  const std::vector<AudioSource> sources = {source("mon", "Monitor of Out", true), source("a", "Wanted"),
                                            source("Wanted", "Later"), source("b", "Other")};
  struct Case {
    const char* name;
    std::string default_source;
    std::optional<AudioDeviceInfo> choice;
    std::optional<std::string> picked;
  };
  // A choice matches by name or by description, and the first match in the list wins. In the
  // monitor case the choice and the default both name the monitor, so nothing is left to pick.
  const std::vector<Case> cases = {
      {"no choice: the default", "b", std::nullopt, "b"},
      {"by id", "b", AudioDeviceInfo{"b", "x", false}, "b"},
      {"an earlier description beats a later id", "b", AudioDeviceInfo{"Wanted", "Wanted", false}, "a"},
      {"unknown: the default", "a", AudioDeviceInfo{"gone", "Gone", false}, "a"},
      {"a monitor is never a microphone", "mon", AudioDeviceInfo{"mon", "Monitor of Out", false},
       std::nullopt},
      {"no default", "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_input_source(sources, c.default_source, c.choice), c.picked) << c.name;
}

// Passed to save_voice_take in place of the clock, so the file name is known beforehand.
std::chrono::system_clock::time_point moment() {
  // 2026-03-04 05:06:07.089 UTC
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1772600767089));
}

class TakeFiles : public ::testing::Test {
 protected:
  // The expected names hold the time in UTC. Fixing the zone keeps them the same on a machine set
  // to another one.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  media::testing::TempDir dir;
};

TEST_F(TakeFiles, JudgedAndNamedByTheTimeOfSaving) {
  EXPECT_EQ(voice_take_file_name(moment()), "voiceover-20260304-050607-089.wav");
  struct Case {
    const char* name;
    std::size_t samples;
    std::uint32_t voiced, clipped;
    bool saved, silent, is_clipped;
  };
  // 14,400 samples at 48 kHz are 300 ms, the shortest take that is saved. Fewer than 4 voiced
  // windows make it silent, and 16 clipped samples make it clipped, the same count at which the
  // handler first sets a clip time.
  const std::vector<Case> cases = {
      {"14,399 samples: too short", 14399, 10, 0, false, false, false},
      {"14,400 samples: saved", 14400, 10, 0, true, false, false},
      {"3 voiced windows: silent", 14400, 3, 0, true, true, false},
      {"4 voiced windows", 14400, 4, 0, true, false, false},
      {"15 clipped", 14400, 10, 15, true, false, false},
      {"16 clipped", 14400, 10, 16, true, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The fixed time gives each take the same file name, so each case has its own folder. Neither
    // level of it exists yet, so saving has to create both.
    const fs::path folder = dir / ("takes" + std::to_string(n++)) / "deeper";
    auto result = save_voice_take(
        held_capture(std::vector<float>(c.samples, 0.1f), 48000, c.voiced, c.clipped), folder, moment);
    if (!c.saved) {
      EXPECT_TRUE(std::holds_alternative<VoiceTakeTooShort>(result)) << c.name;
      // The length is judged before the folder is made, so a short take leaves no empty folder.
      EXPECT_FALSE(fs::exists(folder)) << c.name;
      continue;
    }
    auto* saved = std::get_if<VoiceTakeSaved>(&result);
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(saved->path, folder / "voiceover-20260304-050607-089.wav") << c.name;
    EXPECT_DOUBLE_EQ(saved->duration_ms, 300.0) << c.name;
    EXPECT_EQ(saved->silent, c.silent) << c.name;
    EXPECT_EQ(saved->clipped, c.is_clipped) << c.name;
    // 44 bytes of header and two per sample: 28,844 for 14,400 samples.
    EXPECT_EQ(fs::file_size(saved->path), 44u + 2 * c.samples) << c.name;
  }
}

TEST_F(TakeFiles, FailuresLeaveNothingBehind) {
  // A folder whose name is taken by a file.
  { std::ofstream(dir / "taken") << "x"; }
  // The target is a plain file, so it cannot serve as a folder and the system's own message comes
  // back as the error text.
  auto result =
      save_voice_take(testing::held_capture(std::vector<float>(14400, 0.1f), 48000), dir / "taken", moment);
  auto* failed = std::get_if<VoiceTakeFailed>(&result);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error.text, std::make_error_code(std::errc::not_a_directory).message());

  // A folder that cannot be written: the write fails and leaves no file.
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  // Without the write permission the folder can still be listed, but no file can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::vector<float> samples(100, 0.2f);
  auto written = write_wav_mono16(locked / "t.wav", 48000, samples);
  // Given back before the checks, since a failed ASSERT would otherwise leave the folder locked.
  fs::permissions(locked, fs::perms::owner_all);
  // Root is not held back by permission bits, so the write may succeed and there is no failure to
  // check.
  if (::geteuid() != 0) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "could not write " + (locked / "t.wav").string());
    EXPECT_FALSE(written.error().cause.empty());
    EXPECT_TRUE(fs::is_empty(locked));
  }
}

TEST_F(TakeFiles, AFullDiskLeavesNoPartFile) {
  cw::testing::SmallTmpfs disk(dir / "small", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "needs a tmpfs mount";
  // 10 s at 48 kHz is about 960 kB: it cannot fit.
  auto result = save_voice_take(held_capture(std::vector<float>(480000, 0.1f), 48000), dir / "small", moment);
  ASSERT_TRUE(std::holds_alternative<VoiceTakeFailed>(result));
  // Only the start of the text is compared, as the rest names the path.
  EXPECT_TRUE(std::get<VoiceTakeFailed>(result).error.text.starts_with("could not write "));
  // The file was begun before the space ran out, so an empty folder shows that the unfinished part
  // was removed.
  EXPECT_TRUE(fs::is_empty(dir / "small"));
}

TEST_F(TakeFiles, TooLongForTheSizeFieldsIsRefusedBeforeWriting) {
  // A view over more samples than the header can describe; nothing is read.
  const float one = 0;
  // One sample over the limit is the shortest length that must be refused. Only one float stands
  // behind the view, so the length has to be checked before any sample is read.
  const std::span<const float> huge(&one, media::kWavMaxMonoSamples + 1);
  auto written = write_wav_mono16(dir / "long.wav", 48000, huge);
  ASSERT_FALSE(written);
  // with_causes joins the text and its cause with a colon, so this checks both at once.
  EXPECT_EQ(written.error().with_causes(),
            "could not write " + (dir / "long.wav").string() + ": the take is too long for a WAV file");
  EXPECT_FALSE(fs::exists(dir / "long.wav"));
}

}  // namespace
}  // namespace cw::studio
