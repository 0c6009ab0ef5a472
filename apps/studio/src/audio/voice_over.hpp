// Voice take files: judging a finished capture and writing it as a mono
// 16-bit WAV file. Any thread (the screens call it on the UI thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <variant>

#include "audio/mic_capture.hpp"
#include "audio/voice_error.hpp"

namespace cw::studio {

inline constexpr double kShortestTakeMs = 300;
inline constexpr std::uint32_t kVoicedWindowsForVoice = 4;
inline constexpr std::uint32_t kClipsForDistortion = 16;

struct VoiceTakeSaved {
  std::filesystem::path path;
  double duration_ms = 0;
  bool silent = false;
  bool clipped = false;
  friend bool operator==(const VoiceTakeSaved&, const VoiceTakeSaved&) = default;
};
struct VoiceTakeTooShort {
  friend bool operator==(const VoiceTakeTooShort&, const VoiceTakeTooShort&) = default;
};
struct VoiceTakeFailed {
  VoiceError error;
  friend bool operator==(const VoiceTakeFailed&, const VoiceTakeFailed&) = default;
};
using VoiceTakeResult = std::variant<VoiceTakeSaved, VoiceTakeTooShort, VoiceTakeFailed>;

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "voiceover-%Y%m%d-%H%M%S-%3f.wav" in local time.
std::string voice_take_file_name(std::chrono::system_clock::time_point at);

// Writes the samples as the whole file, through a temporary file, so a
// failed write leaves the folder as it was. "could not write <path>" with
// the system's text as the cause; a take too long for the WAV size fields
// fails the same way before anything is written.
std::expected<void, VoiceError> write_wav_mono16(const std::filesystem::path& path, std::uint32_t sample_rate,
                                                 std::span<const float> samples);

// Stops the capture, judges the take (under 300 ms: too short, and nothing
// is created) and writes it into `folder` (made with its parents) under the
// clock's local time of saving.
VoiceTakeResult save_voice_take(
    MicCapture capture, const std::filesystem::path& folder,
    const WallClock& clock = [] { return std::chrono::system_clock::now(); });

}  // namespace cw::studio
