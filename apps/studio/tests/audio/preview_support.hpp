// What the preview audio tests share: captured log lines, tones made by
// ffmpeg, and the ffmpeg children this process has left.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include "cw/testing/log_capture.hpp"
#include "cw/testing/processes.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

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

// ffmpeg children of this process that have not been reaped.
inline int ffmpeg_children() {
  return cw::testing::children_named("ffmpeg");
}

}  // namespace cw::studio::testing
