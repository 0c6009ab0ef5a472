/*
 * Feeds hand-made buffers straight into the microphone and system sound callbacks, with no sound
 * device, and checks the chunks they send towards the audio writer. Capture holds both ends of one
 * channel: a callback sends through tx and next() takes the result from rx on the same thread, so
 * no test has to wait. The buffers' clock times are paired with a fixed callback time of 1000 ms,
 * which makes the expected capture stamps plain arithmetic. The last test reads the recorder's log
 * instead of the channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cw/recording/capture/audio_devices.hpp"
#include "device_test_support.hpp"

namespace cw::recording {
namespace {

struct Capture {
  Sender<AudioWriterMsg> tx;
  Receiver<AudioWriterMsg> rx;
  static Capture make() {
    auto [tx, rx] = make_channel<AudioWriterMsg>();
    return {std::move(tx), std::move(rx)};
  }
  // Takes one chunk without waiting, so call it once after each callback under test. If the queue
  // is empty or holds another kind of message, std::get throws and the test fails.
  AudioWriterMsg::Samples next() {
    auto got = rx.try_recv();
    return std::get<AudioWriterMsg::Samples>(std::get<AudioWriterMsg>(got).value);
  }
};

// Both moments come from a single clock reading, so their difference is exactly `delay`, however
// slowly the test runs.
BufferTiming timing_with_delay(std::chrono::milliseconds delay) {
  const auto now = std::chrono::steady_clock::now();
  return {now, now - delay};
}

TEST(AudioCallbacks, Conversions) {
  auto cap = Capture::make();
  MicrophoneCallbackState state{cap.tx, std::make_shared<LevelCell>(0), 1, 48000, {}};
  const BufferTiming t = timing_with_delay(std::chrono::milliseconds(0));
  // Signed samples are divided by 32768, so the lowest value gives exactly -1 and the highest
  // stays just under 1. Unsigned ones are first shifted down by 32768, which makes 32768 the
  // silent middle.
  on_microphone_i16(state, std::vector<std::int16_t>{-32768, 0, 32767}, t, 1000);
  EXPECT_EQ(cap.next().samples, (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
  on_microphone_u16(state, std::vector<std::uint16_t>{0, 32768, 65535}, t, 1000);
  EXPECT_EQ(cap.next().samples, (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
  on_microphone_i32(state, std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 0}, t, 1000);
  EXPECT_EQ(cap.next().samples, (std::vector<float>{-1.0f, 0.0f}));
  on_microphone_f32(state, std::vector<float>{0.25f, -0.5f}, t, 1000);
  EXPECT_EQ(cap.next().samples, (std::vector<float>{0.25f, -0.5f}));
}

TEST(AudioCallbacks, LevelRisesAtOnceAndFallsSmoothly) {
  auto cap = Capture::make();
  auto level = std::make_shared<LevelCell>(0);
  MicrophoneCallbackState state{cap.tx, level, 2, 48000, {}};
  const BufferTiming t = timing_with_delay(std::chrono::milliseconds(0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    std::vector<float> samples;  // stereo: only the first channel counts
    float level;
  };
  // The steps share one state, so their order matters. A higher peak replaces the level; a lower
  // one is blended in: 0.5 * 0.85 + 0.1 * 0.15 = 0.44. The NaN sample is passed over, and an empty
  // buffer counts as peak 0.
  const std::vector<Step> steps = {
      {{0.5f, 0.9f}, 0.5f},
      {{0.1f, 1.0f, -0.05f, 1.0f}, 0.44f},
      {{nan, 1.0f, -0.9f, 0.0f}, 0.9f},
      {{}, 0.9f * 0.85f},
  };
  for (const auto& step : steps) {
    on_microphone_f32(state, step.samples, t, 0);
    EXPECT_NEAR(read_level(*level), step.level, 1e-6);
  }
}

TEST(AudioCallbacks, ChannelsAndStamps) {
  auto cap = Capture::make();
  const BufferTiming delayed = timing_with_delay(std::chrono::milliseconds(5));
  // 6 channels, 14 samples: channels 0 and 1 of two frames; frames = 2.
  MicrophoneCallbackState six{cap.tx, std::make_shared<LevelCell>(0), 6, 48000, {}};
  std::vector<float> samples(14);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i);
  on_microphone_f32(six, samples, delayed, 1000);
  auto chunk = cap.next();
  EXPECT_EQ(chunk.samples, (std::vector<float>{0, 1, 6, 7}));
  // The stamp is the callback time less the delay less the buffer's own length, so it marks the
  // first frame: 2 frames at 48 kHz last about 0.04 ms.
  EXPECT_NEAR(chunk.captured_at_ms, 1000 - 5 - 1000.0 * 2 / 48000, 1e-6);

  // Stereo system sound, 960 samples: 480 frames, 10 ms before now − delay.
  SystemAudioCallbackState stereo{cap.tx, 2, 48000};
  on_system_audio_f32(stereo, std::vector<float>(960, 0.1f), delayed, 1000);
  chunk = cap.next();
  EXPECT_EQ(chunk.samples.size(), 960u);
  EXPECT_NEAR(chunk.captured_at_ms, 1000 - 5 - 10, 1e-6);

  // 0 channels frame as 1; a capture after the callback counts no delay.
  const auto now = std::chrono::steady_clock::now();
  MicrophoneCallbackState none{cap.tx, std::make_shared<LevelCell>(0), 0, 48000, {}};
  on_microphone_f32(none, std::vector<float>(48, 0.2f), BufferTiming{now, now + std::chrono::seconds(1)},
                    1000);
  chunk = cap.next();
  EXPECT_EQ(chunk.samples.size(), 48u);
  // 48 samples framed as mono last 1 ms, and the negative delay counts as 0.
  EXPECT_NEAR(chunk.captured_at_ms, 1000 - 1, 1e-6);

  // An empty buffer: an empty chunk at now − delay.
  on_system_audio_f32(stereo, {}, delayed, 1000);
  chunk = cap.next();
  EXPECT_TRUE(chunk.samples.empty());
  EXPECT_NEAR(chunk.captured_at_ms, 995, 1e-6);

  // With the writer gone the chunks vanish; nothing fails.
  cap.rx = make_channel<AudioWriterMsg>().second;
  on_system_audio_f32(stereo, std::vector<float>(960, 0.1f), delayed, 1000);
}

TEST(AudioCallbacks, StreamErrorsAreOneLine) {
  testing_devices::TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  on_microphone_stream_error(log, "Entity killed");
  on_system_audio_stream_error(log, "Connection terminated");
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "error    [MicrophoneRecorder] Microphone stream error: Entity killed",
                       "error    [SystemAudioRecorder] System audio stream error: Connection terminated"}));
  // The writer gets at least one channel and at most two.
  EXPECT_EQ(writer_channels(0), 1);
  EXPECT_EQ(writer_channels(1), 1);
  EXPECT_EQ(writer_channels(6), 2);
}

}  // namespace
}  // namespace cw::recording
