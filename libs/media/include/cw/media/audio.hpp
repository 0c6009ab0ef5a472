// Decoded sound, waveform peaks and the voice clean-up filter chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/media/error.hpp"
#include "cw/media/ffmpeg.hpp"

namespace cw::media {

// Interleaved float samples (frame by frame, one value per channel). The
// samples are shared and never change; copies share them.
struct PcmAudio {
  std::shared_ptr<const float[]> data;
  std::size_t sample_count = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;

  [[nodiscard]] std::span<const float> samples() const { return {data.get(), sample_count}; }
};

// The command line after ffmpeg's common arguments.
Result<std::vector<std::string>> extract_pcm_args(const std::filesystem::path& path, Origin origin,
                                                  std::uint32_t sample_rate, std::uint16_t channels,
                                                  std::optional<std::string_view> filter);

// Decodes the sound of any media file at the rate and channel count, through
// the filter when one is given. `origin` says whose file it is (only the
// recording's own playlists may name segments of any extension). Blocks
// until ffmpeg ends; any thread. A stop of `progress` kills ffmpeg at once
// and gives an `Io` error whose code is `operation_canceled`.
Result<PcmAudio> extract_pcm(const std::filesystem::path& path, Origin origin, std::uint32_t sample_rate,
                             std::uint16_t channels, std::optional<std::string_view> filter = std::nullopt,
                             const Progress& progress = {});

// `count` peak values (largest absolute sample per bucket of frames).
std::vector<float> waveform_peaks(const PcmAudio& audio, std::size_t count);

// The clean-up chain of a mode ("podcast", "noise-reduction") with the boost
// chain after it when the boost is above 0 dB; nothing when neither applies.
std::optional<std::string> voice_cleanup_filter(std::string_view mode, double boost_db);
// The boost chain alone, when the boost is above 0 dB and finite.
std::optional<std::string> boost_filter(double boost_db);

}  // namespace cw::media
