// A microphone capture for one voice take: every sample of the first
// channel kept in memory, with the take's loudness, voice and clipping
// counters.
//
// Threads: the sample handler runs on the sound server's loop thread and
// takes the state's mutex once per buffer; the owner (UI thread) reads the
// counters under the same mutex and the level without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/mic_meter.hpp"
#include "audio/microphones.hpp"
#include "audio/voice_error.hpp"
#include "cw/platform/audio.hpp"

namespace cw::studio {

inline constexpr float kClipThreshold = 0.999f;
inline constexpr double kVoiceThreshold = 0.00562;  // a window's RMS, about -45 dBFS
inline constexpr std::uint32_t kClipsBeforeWarning = 15;

struct CaptureState {
  // Room for 60 s reserved at the start; a take streamed to its file
  // (audio/take_file.hpp) keeps only what came since the writer's last turn.
  std::vector<float> samples;
  std::uint64_t received = 0;  // samples ever stored, streamed ones included
  std::optional<std::chrono::steady_clock::time_point> last_clip;
  std::size_t window_len = 1;  // 50 ms of samples, at least 1
  double window_sum = 0;
  std::size_t window_count = 0;
  std::uint32_t voiced_windows = 0;
  std::uint32_t clipped_samples = 0;

  static CaptureState for_rate(std::uint32_t sample_rate);
};

struct SharedCapture {
  std::mutex mutex;
  CaptureState state;
};

// The sample handlers: the first sample of each frame (`channels` wide, 0
// read as 1; a trailing partial frame still gives its first) is stored and
// counted; the level follows the buffer's peak as the meter's does. `now`
// is the buffer's instant, for `last_clip`.
void capture_on_f32(SharedCapture& shared, MicLevel& level, std::span<const float> samples,
                    std::size_t channels, std::chrono::steady_clock::time_point now);
void capture_on_i16(SharedCapture& shared, MicLevel& level, std::span<const std::int16_t> samples,
                    std::size_t channels, std::chrono::steady_clock::time_point now);

struct MicCapture {
  std::unique_ptr<platform::AudioCaptureStream> stream;
  std::string label;
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<SharedCapture> state;
  std::shared_ptr<MicLevel> level;
  double source_ms = 0;
  std::uint32_t sample_rate = 0;

  [[nodiscard]] float read_level() const { return level ? recording::read_level(*level) : 0.0f; }
};

// Opens a capture on the chosen microphone (none: the system default).
// Errors: "no microphone found"; "the microphone has no usable format"
// (cause: the server's text); "unsupported microphone sample format <name>";
// the stream's own error. Blocks for at most `timeout`, or until `progress`
// stops.
std::expected<MicCapture, VoiceError> open_microphone_stream(
    double source_ms, const std::optional<AudioDeviceInfo>& choice, std::string label,
    std::chrono::milliseconds timeout = std::chrono::seconds(5), const Progress& progress = {});

}  // namespace cw::studio
