#include "cw/recording/capture/audio_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "device_test_support.hpp"

namespace cw::recording {
namespace {

using testing_devices::count_containing;
using testing_devices::decode_mono;
using testing_devices::TempFolder;

constexpr std::uint32_t rate = 48000;

// 10 ms of a 1 kHz tone (or silence), `channels` interleaved.
std::vector<float> chunk(bool tone, std::uint16_t channels, std::size_t frames = 480) {
  std::vector<float> out(frames * channels, 0.0f);
  if (!tone) return out;
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c)
      out[f * channels + c] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * f / rate));
  return out;
}

double rms(const std::vector<float>& s, double from_ms, double to_ms) {
  const auto a = static_cast<std::size_t>(from_ms * 48);
  const auto b = std::min(s.size(), static_cast<std::size_t>(to_ms * 48));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// The first sample (ms) where the tone is heard.
double onset_ms(const std::vector<float>& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > 0.1f) return double(i) / 48.0;
  return -1;
}

TEST(AudioWriter, Arguments) {
  auto mono = audio_writer_args(44100, 1, "a.m4a");
  EXPECT_EQ(mono, (std::vector<std::string>{"-y",
                                            "-f",
                                            "f32le",
                                            "-ar",
                                            "44100",
                                            "-ac",
                                            "1",
                                            "-ch_layout",
                                            "mono",
                                            "-i",
                                            "pipe:0",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "64k",
                                            "-ac",
                                            "1",
                                            "-ar",
                                            "48000",
                                            "-movflags",
                                            "+empty_moov+default_base_moof",
                                            "-frag_duration",
                                            "500000",
                                            "-flush_packets",
                                            "1",
                                            "-f",
                                            "ipod",
                                            "a.m4a"}));
  auto stereo = audio_writer_args(48000, 2, "b.m4a");
  EXPECT_EQ(stereo[6], "2");
  EXPECT_EQ(stereo[8], "stereo");
}

TEST(AudioWriter, FirstChunkIsPlacedAtItsCaptureTime) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto writer = spawn_audio_writer(rate, 2, log, "MicrophoneRecorder");
  ASSERT_TRUE(writer);
  auto tx = writer->sender();
  push_samples(tx, chunk(true, 2), process_clock_ms());  // before any session: dropped
  ASSERT_TRUE(writer->finish_file(process_clock_ms()));  // no session: success
  // The session starts while start_file runs: between `before` and `t0`.
  double before = process_clock_ms();
  ASSERT_TRUE(writer->start_file(folder.path / "late.m4a"));
  double t0 = process_clock_ms();
  for (int i = 0; i < 50; ++i) push_samples(tx, chunk(true, 2), t0 + 50 + 10 * i);
  ASSERT_TRUE(writer->finish_file(t0 + 550));
  auto late = decode_mono(folder.path / "late.m4a");
  EXPECT_GE(onset_ms(late), 50 - 3);
  EXPECT_LE(onset_ms(late), 50 + (t0 - before) + 3);
  EXPECT_NEAR(late.size() / 48.0, 550 + (t0 - before), 25 + (t0 - before));

  // 4 ms early: its start is dropped, the rest follows the encoder's
  // priming (the file's first 21.3 ms) at its session time.
  // Stamped before `before`, so surely before the session's start.
  before = process_clock_ms();
  ASSERT_TRUE(writer->start_file(folder.path / "early.m4a"));
  t0 = process_clock_ms();
  push_samples(tx, chunk(false, 2), before - 30);  // ends before the start: dropped whole
  push_samples(tx, chunk(true, 2), before - 4);
  for (int i = 0; i < 40; ++i) push_samples(tx, chunk(true, 2), before + 6 + 10 * i);
  ASSERT_TRUE(writer->finish_file(before + 406));
  auto early = decode_mono(folder.path / "early.m4a");
  EXPECT_NEAR(onset_ms(early), 1024 / 48.0, 2);
  EXPECT_NEAR(early.size() / 48.0, 406 - (t0 - before), 25 + (t0 - before));

  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(lines, "Started audio session. file=late.m4a rate=48000 channels=2"), 1u);
  EXPECT_EQ(count_containing(lines, "Aligned first chunk. offsetMs="), 2u);
  EXPECT_EQ(testing_devices::audio_layout(folder.path / "late.m4a"), "48000,1\n");
}

TEST(AudioWriter, LostAndEarlyChunksKeepLaterSoundInPlace) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto writer = spawn_audio_writer(rate, 1, log, "SystemAudioRecorder");
  ASSERT_TRUE(writer);
  auto tx = writer->sender();
  ASSERT_TRUE(writer->start_file(folder.path / "gaps.m4a"));
  const double t0 = process_clock_ms();
  // 0–100 ms tone; 100–200 ms lost; 200–300 ms silence; 300–400 ms tone.
  for (int i = 0; i < 40; ++i) {
    if (i >= 10 && i < 20) continue;
    push_samples(tx, chunk(i < 10 || i >= 30, 1), t0 + 10 * i);
  }
  // 400–500 ms: chunks stamped 50 ms early (their first halves overlap what
  // is written); 500–600 ms tone in its place.
  for (int i = 40; i < 50; ++i) push_samples(tx, chunk(false, 1), t0 + 10 * i - (i == 40 ? 50 : 0));
  for (int i = 50; i < 60; ++i) push_samples(tx, chunk(true, 1), t0 + 10 * i);
  ASSERT_TRUE(writer->finish_file(t0 + 600));
  auto s = decode_mono(folder.path / "gaps.m4a");
  // The encoder's priming fills the first 21.3 ms; every chunk sits at its
  // session time, and the session started a little before t0 (well within
  // the 10 ms margins below).
  EXPECT_NEAR(onset_ms(s), 1024 / 48.0, 2);
  const double at = 0;
  EXPECT_GT(rms(s, at + 10, at + 90), 0.2);
  EXPECT_LT(rms(s, at + 110, at + 290), 0.02);
  EXPECT_GT(rms(s, at + 310, at + 390), 0.2);
  EXPECT_LT(rms(s, at + 410, at + 490), 0.02);
  EXPECT_GT(rms(s, at + 510, at + 590), 0.2);
}

TEST(AudioWriter, FinishPadsUpToTwoSeconds) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto writer = spawn_audio_writer(rate, 1, log, "MicrophoneRecorder");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->start_file(folder.path / "silent.m4a"));
  ASSERT_TRUE(writer->finish_file(process_clock_ms() + 5000));
  auto s = decode_mono(folder.path / "silent.m4a");
  EXPECT_NEAR(s.size() / 48.0, 1024 / 48.0 + 2000, 25);

  // A second start finishes a file left open first: its 100 ms of sound,
  // padded at most up to the second start (later on a loaded machine).
  const double opened = process_clock_ms();
  ASSERT_TRUE(writer->start_file(folder.path / "first.m4a"));
  auto tx = writer->sender();
  const double t0 = process_clock_ms();
  for (int i = 0; i < 10; ++i) push_samples(tx, chunk(true, 1), t0 + 10 * i);
  ASSERT_TRUE(writer->start_file(folder.path / "second.m4a"));
  const double restarted = process_clock_ms();
  const double first_ms = decode_mono(folder.path / "first.m4a").size() / 48.0;
  EXPECT_GE(first_ms, 100 - 25);
  EXPECT_LE(first_ms, std::max(100.0, restarted - opened) + 25);
  writer->stop();  // finishes "second" without padding
  EXPECT_TRUE(std::filesystem::exists(folder.path / "second.m4a"));
  EXPECT_FALSE(writer->start_file(folder.path / "third.m4a"));
  EXPECT_EQ(writer->finish_file(0).error().to_string(), "capture: audio writer stopped");
  writer->stop();
}

TEST(AudioWriter, WriteFailureIsReportedByFinish) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto writer = spawn_audio_writer(rate, 1, log, "MicrophoneRecorder");
  ASSERT_TRUE(writer);
  // ffmpeg cannot open a folder as its output and exits; writes then fail.
  std::filesystem::create_directory(folder.path / "taken.m4a");
  ASSERT_TRUE(writer->start_file(folder.path / "taken.m4a"));
  auto tx = writer->sender();
  const double t0 = process_clock_ms();
  for (int i = 0; i < 400; ++i) push_samples(tx, chunk(true, 1, 4800), t0 + 100 * i);
  auto finished = writer->finish_file(t0 + 40000);
  ASSERT_FALSE(finished);
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(lines, "Audio write failed, stopping session: "), 1u);
  // The writer goes on: the next session works.
  ASSERT_TRUE(writer->start_file(folder.path / "next.m4a"));
  ASSERT_TRUE(writer->finish_file(process_clock_ms() + 100));
}

}  // namespace
}  // namespace cw::recording
