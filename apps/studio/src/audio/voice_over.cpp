/*
 * Turns a finished in-memory capture into a WAV file and a verdict on it. Saving ends the stream
 * first, then takes the samples out, measures them, and only then touches the disk, so a take that
 * is too short leaves no folder or file behind.
 */
#include "audio/voice_over.hpp"

#include <fmt/format.h>

#include <ctime>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/media/wav.hpp"

namespace cw::studio {

std::string voice_take_file_name(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Rounds down for times before 1970 too, so the milliseconds stay within 0 to 999: -1 ms gives
  // second -1 and 999 ms.
  const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const auto millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return fmt::format("voiceover-{}-{:03}.wav", stamp, millis);
}

std::expected<void, VoiceError> write_wav_mono16(const std::filesystem::path& path, std::uint32_t sample_rate,
                                                 std::span<const float> samples) {
  const std::string what = "could not write " + path.string();
  // Checked before the bytes are built, so an oversized take costs no second buffer.
  if (samples.size() > media::kWavMaxMonoSamples)
    return std::unexpected(VoiceError{what, "the take is too long for a WAV file"});
  auto written = write_file_atomic(path, media::wav_bytes(sample_rate, samples));
  if (!written) return std::unexpected(VoiceError{what, written.error().cause_text()});
  return {};
}

VoiceTakeResult save_voice_take(MicCapture capture, const std::filesystem::path& folder,
                                const WallClock& clock) {
  capture.stream.reset();  // no more samples
  CaptureState state;
  if (capture.state) {
    std::lock_guard lock(capture.state->mutex);
    // Moves the samples out under the lock instead of copying them, and leaves an empty state
    // behind.
    state = std::exchange(capture.state->state, CaptureState{});
  }
  // A zero rate counts as no length and so as too short. At 48000 Hz, 14400 samples are exactly
  // 300 ms and are kept.
  const double duration_ms = capture.sample_rate == 0 ? 0.0
                                                      : static_cast<double>(state.samples.size()) * 1000.0 /
                                                            static_cast<double>(capture.sample_rate);
  if (duration_ms < kShortestTakeMs) return VoiceTakeTooShort{};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return VoiceTakeFailed{VoiceError{ec.message(), {}}};
  const auto path = folder / voice_take_file_name(clock());
  if (auto written = write_wav_mono16(path, capture.sample_rate, state.samples); !written)
    return VoiceTakeFailed{written.error()};
  // Silence and clipping only mark the saved take: 3 voiced windows flag it silent, 4 do not, and
  // 16 clipped samples flag it clipped.
  return VoiceTakeSaved{path, duration_ms, state.voiced_windows < kVoicedWindowsForVoice,
                        state.clipped_samples >= kClipsForDistortion};
}

}  // namespace cw::studio
