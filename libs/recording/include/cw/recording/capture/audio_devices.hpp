// Microphone and system sound captured through the sound server into an
// audio writer each.
//
// Threads, per recorder:
// - the starter's thread (the recorder's control thread) runs start, which
//   opens the stream and blocks for at most about 10 s, and stop;
// - the sound server's loop thread ("cw-pulse", shared by every stream) runs
//   the buffer callbacks below, one buffer at a time, never blocking;
// - the recorder's `AudioWriter` thread.
// Stop order: the stream is closed (no callback runs any more) before the
// writer is stopped. Dropping a recorder stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cw/platform/audio.hpp"
#include "cw/recording/capture/audio_writer.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"

namespace cw::recording {

using platform::BufferTiming;

// The microphone's level: a float's bits, written by the callback with
// relaxed stores, read by anyone without a lock.
using LevelCell = std::atomic<std::uint32_t>;
float read_level(const LevelCell& cell);
// The level rule: the peak magnitude of the first channel of `samples`
// (interleaved, `channels` wide; 0 reads as 1; NaN skipped) rises at once
// and falls as 0.15 × peak + 0.85 × level, once per buffer. Allocates
// nothing and takes no lock, for the audio thread.
void update_level_cell(LevelCell& cell, std::span<const float> samples, std::size_t channels);

struct MicrophoneCallbackState {
  AudioWriterSender writer;
  std::shared_ptr<LevelCell> level;
  std::size_t channels = 1;  // as the device delivers them (not limited to 2)
  std::uint32_t sample_rate = 48000;
  std::vector<float> scratch;  // integer formats convert here (reused)
};

struct SystemAudioCallbackState {
  AudioWriterSender writer;
  std::size_t channels = 2;
  std::uint32_t sample_rate = 48000;
};

// The data callbacks: convert to floats, then the common path (level, first
// two channels, stamp, push). `now_ms` is the process clock at the call.
void on_microphone_i16(MicrophoneCallbackState& state, std::span<const std::int16_t> samples,
                       const BufferTiming& timing, double now_ms = process_clock_ms());
void on_microphone_i32(MicrophoneCallbackState& state, std::span<const std::int32_t> samples,
                       const BufferTiming& timing, double now_ms = process_clock_ms());
void on_microphone_u16(MicrophoneCallbackState& state, std::span<const std::uint16_t> samples,
                       const BufferTiming& timing, double now_ms = process_clock_ms());
void on_microphone_f32(MicrophoneCallbackState& state, std::span<const float> samples,
                       const BufferTiming& timing, double now_ms = process_clock_ms());
void push_microphone_buffer(MicrophoneCallbackState& state, std::span<const float> samples,
                            const BufferTiming& timing, double now_ms);
void on_system_audio_f32(SystemAudioCallbackState& state, std::span<const float> samples,
                         const BufferTiming& timing, double now_ms = process_clock_ms());

// The process-clock time of a buffer's first frame: now − delay − frames/rate,
// with delay = callback − capture (0 when negative).
double chunk_stamp_ms(double now_ms, const BufferTiming& timing, std::size_t frames,
                      std::uint32_t sample_rate);

// "Microphone stream error: <error>" / "System audio stream error: <error>".
void on_microphone_stream_error(const RecorderLog& log, std::string error);
void on_system_audio_stream_error(const RecorderLog& log, std::string error);

// The writer's channel count for a device's: 1 for 0 or 1, else 2.
std::uint16_t writer_channels(std::uint32_t device_channels);

class MicrophoneRecorder {
 public:
  // Opens the microphone whose id or name is `requested` ("" or "default":
  // the server's default source). Audio "microphone not found: <requested>"
  // when nothing matches; "timeout opening microphone" after 10 s.
  static Result<MicrophoneRecorder> start(const std::string& requested, const RecorderLog& log);
  // start(), falling back once to "default" with a warning.
  static Result<MicrophoneRecorder> start_or_default(const std::string& requested, const RecorderLog& log);

  MicrophoneRecorder(MicrophoneRecorder&&) noexcept = default;
  MicrophoneRecorder& operator=(MicrophoneRecorder&&) = delete;
  ~MicrophoneRecorder() { stop(); }

  // Closes the stream, then finishes and joins the writer. Idempotent.
  void stop();

  [[nodiscard]] AudioWriter& writer() { return *writer_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
  [[nodiscard]] std::uint16_t channels() const { return channels_; }
  [[nodiscard]] float level() const { return read_level(*level_); }

 private:
  MicrophoneRecorder() = default;
  std::optional<AudioWriter> writer_;
  std::string name_;
  std::string id_;
  std::shared_ptr<LevelCell> level_;
  std::unique_ptr<platform::AudioCaptureStream> stream_;
  std::uint32_t sample_rate_ = 0;
  std::uint16_t channels_ = 1;
};

class SystemAudioRecorder {
 public:
  // Records the default sink's monitor as 32-bit floats. Audio "no output
  // device for system audio", "system audio: <text>", "timeout opening
  // system audio".
  static Result<SystemAudioRecorder> start(const RecorderLog& log);

  SystemAudioRecorder(SystemAudioRecorder&&) noexcept = default;
  SystemAudioRecorder& operator=(SystemAudioRecorder&&) = delete;
  ~SystemAudioRecorder() { stop(); }
  void stop();

  [[nodiscard]] AudioWriter& writer() { return *writer_; }
  [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
  [[nodiscard]] std::uint16_t channels() const { return channels_; }

 private:
  SystemAudioRecorder() = default;
  std::optional<AudioWriter> writer_;
  std::unique_ptr<platform::AudioCaptureStream> stream_;
  std::uint32_t sample_rate_ = 0;
  std::uint16_t channels_ = 1;
};

}  // namespace cw::recording
