// Small helpers of the device tests: temporary folders, log lines, decoding.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "log_reading.hpp"

namespace cw::recording::testing_devices {

// A fresh folder, removed with the object.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cw-devices-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// The file decoded to mono 48 kHz floats.
inline std::vector<float> decode_mono(const std::filesystem::path& file) {
  Command c(*cw::media::ffmpeg_path(),
            {"-v", "error", "-i", file.string(), "-f", "f32le", "-ac", "1", "-ar", "48000", "pipe:1"});
  auto out = run_capture(c);
  std::vector<float> samples;
  if (!out) return samples;
  samples.resize(out->stdout_bytes.size() / sizeof(float));
  std::memcpy(samples.data(), out->stdout_bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Channels and rate of an audio file's first stream, "channels rate".
inline std::string audio_layout(const std::filesystem::path& file) {
  Command c(*cw::media::ffprobe_path(), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream=channels,sample_rate", "-of", "csv=p=0", file.string()});
  auto out = run_capture(c);
  return out ? out->stdout_bytes : std::string();
}

}  // namespace cw::recording::testing_devices
