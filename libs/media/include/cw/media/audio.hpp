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
  // The samples are a read-only mapping of an unnamed file
  // (extract_pcm_to_file): only the pages read take memory of the process.
  bool file_backed = false;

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

// As extract_pcm, but the samples go into an unnamed file in `folder` and
// come back mapped read-only, so sound as long as the project costs disk
// instead of memory: only the pages read (see keep_pcm_frames) are resident.
// The file goes with the last copy. Also fails with an `Io` error when the
// file cannot be made, written or mapped.
Result<PcmAudio> extract_pcm_to_file(const std::filesystem::path& path, Origin origin,
                                     std::uint32_t sample_rate, std::uint16_t channels,
                                     std::optional<std::string_view> filter,
                                     const std::filesystem::path& folder, const Progress& progress = {});

// Frames [first, end) of a sound.
struct FrameSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};
// For file-backed sound: lets go of the pages outside `keep` (touched again,
// they are read back from the file) and asks for those inside to be read
// ahead. Nothing for sound held in memory. Any thread, while the caller holds
// a copy of `audio`; readers of the samples may run meanwhile.
void keep_pcm_frames(const PcmAudio& audio, std::span<const FrameSpan> keep);

// `count` peak values (largest absolute sample per bucket of frames).
std::vector<float> waveform_peaks(const PcmAudio& audio, std::size_t count);

// The clean-up chain of a mode ("podcast", "noise-reduction") with the boost
// chain after it when the boost is above 0 dB; nothing when neither applies.
std::optional<std::string> voice_cleanup_filter(std::string_view mode, double boost_db);
// The boost chain alone, when the boost is above 0 dB and finite.
std::optional<std::string> boost_filter(double boost_db);

}  // namespace cw::media
