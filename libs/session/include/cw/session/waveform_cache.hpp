// The waveform of the recording's own sound: 6,000 peaks of the first
// recorded channel's first file, decoded once and kept in the package's
// cache folder, so that opening the editor again starts no ffmpeg.
//
// The cache file (cache/waveform-microphone.bin or -system-audio.bin) is a
// header and the peaks as little-endian f32. It is trusted only when it is
// a regular file (never a link), has exactly the expected size, every
// header field matches the recording file as it is now (name, size and
// modification time) and every value is finite; anything else is rebuilt.
//
// Threads: the functions keep no state and may run on any thread.
// WaveformJob is made and read on one thread (the UI's); its build runs on
// its own thread ("cw-waveforms") and hands the result over under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/media/error.hpp"
#include "cw/session/sources.hpp"

namespace cw::session {

inline constexpr std::size_t waveform_peak_count = 6000;
inline constexpr std::uint32_t waveform_sample_rate = 8000;
inline constexpr std::uint16_t waveform_decode_channels = 2;

struct RecordingWaveform {
  std::vector<float> peaks;  // waveform_peak_count values, 0..1 for normal sound
  std::uint8_t channel = 0;  // 0 microphone, 1 system audio
  double covered_ms = 0;     // decoded frames × 1000 ÷ the rate
  friend bool operator==(const RecordingWaveform&, const RecordingWaveform&) = default;
};

// The file the waveform is made of: the first file of the first recorded
// channel (the microphone when there is one, else the system audio).
struct WaveformSource {
  std::filesystem::path file;
  std::uint8_t channel = 0;
  friend bool operator==(const WaveformSource&, const WaveformSource&) = default;
};
std::optional<WaveformSource> waveform_source(const RecordingSources& sources);

// "waveform-microphone.bin" or "waveform-system-audio.bin".
std::string waveform_cache_name(std::uint8_t channel);

// The cached peaks when the cache file is valid for the source as it is on
// disk now; none otherwise. Reads one file; never starts a process.
std::optional<RecordingWaveform> read_waveform_cache(const std::filesystem::path& package,
                                                     const WaveformSource& source);

// Decodes the source at 8,000 Hz in two channels and makes its peaks,
// keeping only block maxima while the sound streams in (blocks sized from
// the probed length, single frames for short files). A stop of `progress`
// kills ffmpeg and waits for it; the error's code is then
// `operation_canceled`.
media::Result<RecordingWaveform> build_waveform(const WaveformSource& source, const Progress& progress = {});

// Writes the cache file for `source` through the package's cache folder
// (made when missing), replacing whatever is there, a link included (its
// target is left alone). Fails on a read-only package.
project::ProjectResult<void> write_waveform_cache(const std::filesystem::path& package,
                                                  const WaveformSource& source,
                                                  const RecordingWaveform& waveform);

// The cache when valid, else a build that is then written (a package that
// cannot be written keeps the peaks in memory only). None when the
// recording has no sound; an error when the build failed or was stopped.
media::Result<std::optional<RecordingWaveform>> recording_waveform(const std::filesystem::path& package,
                                                                   const RecordingSources& sources,
                                                                   const Progress& progress = {});

// The editor's build of the waveform on its own thread. Dropping the job
// (or starting another) stops the build, killing ffmpeg, and joins it.
class WaveformJob {
 public:
  WaveformJob() = default;
  WaveformJob(const WaveformJob&) = delete;
  WaveformJob& operator=(const WaveformJob&) = delete;
  ~WaveformJob() { stop(); }

  // Starts a build for this package and recording (stopping any earlier).
  void start(const std::filesystem::path& package, const RecordingSources& sources);
  // Stops the build and waits for its thread.
  void stop();
  // Waits for the build to end by itself.
  void wait();
  // The source the job was started for (none: not started, or no sound).
  [[nodiscard]] const std::optional<WaveformSource>& source() const { return source_; }
  // Whether the job was started for exactly this recording sound.
  [[nodiscard]] bool started_for(const RecordingSources& sources) const;
  // The finished waveform, once; none while it runs, after it failed, or
  // when it was taken before.
  std::optional<RecordingWaveform> take();
  // Done and total frames of the decode (total 0 while unknown).
  [[nodiscard]] Progress progress() const { return progress_; }
  // The build's error text once it failed (not when stopped).
  [[nodiscard]] std::optional<std::string> error() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<RecordingWaveform> result;
    std::optional<std::string> error;
  };
  bool started_ = false;
  std::optional<WaveformSource> source_;
  std::shared_ptr<Shared> shared_;
  Progress progress_;
  std::stop_source stop_;
  std::jthread thread_;
};

}  // namespace cw::session
