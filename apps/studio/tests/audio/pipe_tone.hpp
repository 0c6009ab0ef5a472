// The tests' sound server: a tone fed into its pipe source (s16le mono
// 48 kHz) in real time, as a microphone would deliver it, until the feeder
// goes; and the streams recording from a source, as pactl lists them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace cw::studio::testing {

// Source outputs recording from `source`, as the server lists them.
inline int source_outputs_on(const std::string& source) {
  FILE* p = ::popen("pactl list short source-outputs", "r");
  if (!p) return -1;
  std::string all;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) all += buf.data();
  ::pclose(p);
  // Each line: index, source index, client, format; compare by index.
  FILE* q = ::popen(("pactl list short sources | awk '$2==\"" + source + "\"{print $1}'").c_str(), "r");
  if (!q) return -1;
  std::string index;
  if (std::fgets(buf.data(), buf.size(), q)) index = buf.data();
  ::pclose(q);
  while (!index.empty() && (index.back() == '\n')) index.pop_back();
  int n = 0;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    const std::string line = all.substr(at, end - at);
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      const std::size_t tab2 = line.find('\t', tab + 1);
      if (line.substr(tab + 1, tab2 - tab - 1) == index) ++n;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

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
