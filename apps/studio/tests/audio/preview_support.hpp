// What the preview audio tests share: captured log lines, tones made by
// ffmpeg, and the ffmpeg children this process has left.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include "cw/testing/processes.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "fixtures.hpp"

namespace cw::studio::testing {

// Captures what the program logs while it lives.
class LogCapture {
 public:
  LogCapture()
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)), old_(spdlog::default_logger()) {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
  }
  ~LogCapture() { spdlog::set_default_logger(old_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::string text() const {
    std::string out;
    for (const auto& line : sink_->last_formatted()) out += line;
    return out;
  }
  [[nodiscard]] std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& line : sink_->last_formatted()) n += line.find(needle) != std::string::npos;
    return n;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> old_;
};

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
