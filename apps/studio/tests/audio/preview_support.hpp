// What the preview audio tests share: captured log lines, tones made by
// ffmpeg, and the ffmpeg children this process has left.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include "cw/testing/log_capture.hpp"
#include "cw/testing/processes.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cw/platform/audio.hpp"
#include "fixtures.hpp"

namespace cw::studio::testing {

using cw::testing::LogCapture;

// A sine of `hz` for `seconds` at 48 kHz (lavfi's amplitude, 1/8 of full scale).
inline void make_tone(const std::filesystem::path& file, int hz, double seconds) {
  std::filesystem::create_directories(file.parent_path());
  auto made = media::testing::ffmpeg(
      {"-f", "lavfi", "-i", fmt::format("sine=frequency={}:sample_rate=48000:duration={}", hz, seconds),
       file.string()});
  ASSERT_TRUE(made) << made.error();
}

// The sink's monitor, recorded as mono floats.
struct Monitor {
  std::mutex m;
  std::condition_variable arrived;
  std::vector<float> samples;
  bool ended = false;
  std::unique_ptr<platform::AudioCaptureStream> stream;

  Monitor() {
    auto s = platform::AudioCaptureStream::open(
        "cw_null_sink.monitor", platform::SampleFormat::F32, 48000, 1, "preview test monitor",
        [this](std::span<const std::byte> bytes, const platform::BufferTiming&) {
          {
            std::lock_guard lock(m);
            const std::size_t at = samples.size();
            samples.resize(at + bytes.size() / sizeof(float));
            std::memcpy(samples.data() + at, bytes.data(), bytes.size() / sizeof(float) * sizeof(float));
          }
          arrived.notify_all();
        },
        [this](std::string) {
          {
            std::lock_guard lock(m);
            ended = true;
          }
          arrived.notify_all();
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(s) << s.error().to_string();
    if (s) stream = std::move(*s);
  }
  // How many samples have come so far.
  std::size_t heard() {
    std::lock_guard lock(m);
    return samples.size();
  }
  // The strongest power of `hz` in the 0.1 s windows after sample `from`.
  double tone_power_after(std::size_t from, int hz) {
    std::vector<float> after;
    {
      std::lock_guard lock(m);
      after.assign(samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, samples.size())),
                   samples.end());
    }
    double best = 0;
    for (std::size_t at = 0; at + 4800 <= after.size(); at += 4800)
      best = std::max(best, media::testing::tone_power(std::span(after).subspan(at, 4800), 48000, hz));
    return best;
  }
  // Waits, buffer by buffer, until `done` holds (lock held when it is asked).
  template <typename Done>
  bool wait(Done done) {
    std::unique_lock lock(m);
    return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return done(); });
  }
};

// ffmpeg children of this process that have not been reaped.
inline int ffmpeg_children() {
  return cw::testing::children_named("ffmpeg");
}

}  // namespace cw::studio::testing
