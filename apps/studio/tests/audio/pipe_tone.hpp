// A tone fed into the test sound server's pipe source (s16le mono 48 kHz)
// in real time, as a microphone would deliver it, until the feeder goes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <stop_token>
#include <thread>
#include <vector>

namespace cw::studio::testing {

class PipeTone {
 public:
  // A 1 kHz sine of peak `amplitude` (of full scale); its samples reach the peak.
  explicit PipeTone(double amplitude) {
    const char* fifo = std::getenv("CW_TEST_PIPE_SOURCE");
    if (!fifo) return;
    fd_ = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    std::vector<std::int16_t> period(48);
    for (std::size_t i = 0; i < period.size(); ++i)
      period[i] = static_cast<std::int16_t>(
          std::lround(amplitude * 32768.0 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 48.0)));
    thread_ = std::jthread([this, period](std::stop_token stop) {
      // 10 ms blocks at their moments: the source's pace, not a wait for anything.
      std::vector<std::int16_t> block;
      for (int i = 0; i < 10; ++i) block.insert(block.end(), period.begin(), period.end());
      const auto start = std::chrono::steady_clock::now();
      for (long n = 0; !stop.stop_requested(); ++n) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * n));
        if (::write(fd_, block.data(), block.size() * 2) < 0) return;
      }
    });
  }
  ~PipeTone() {
    thread_ = {};
    if (fd_ >= 0) ::close(fd_);
  }
  PipeTone(const PipeTone&) = delete;
  PipeTone& operator=(const PipeTone&) = delete;
  [[nodiscard]] bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::jthread thread_;
};

}  // namespace cw::studio::testing
