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

// Source outputs of this process recording from `source`, as the server
// lists them. Other tests share the server and may record the same source
// at the same time, so their streams are not counted.
inline int source_outputs_on(const std::string& source) {
  const auto lines = [](const std::string& command) {
    std::vector<std::string> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::string line;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) {
      line += buf.data();
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        out.push_back(std::move(line));
        line.clear();
      }
    }
    if (!line.empty()) out.push_back(std::move(line));
    ::pclose(p);
    return out;
  };
  // The source's index: the first column of its line.
  std::string index;
  for (const auto& line : lines("pactl list short sources")) {
    const std::size_t tab = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab + 1);
    if (tab != std::string::npos && line.substr(tab + 1, tab2 - tab - 1) == source)
      index = line.substr(0, tab);
  }
  if (index.empty()) return 0;
  // Each stream is a block from "Source Output #n" with its "Source: <index>"
  // line and its application.process.id property.
  const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  int n = 0;
  bool on_source = false, ours = false;
  const auto close_block = [&] {
    if (on_source && ours) ++n;
    on_source = ours = false;
  };
  for (const auto& raw : lines("pactl list source-outputs")) {
    const std::size_t first = raw.find_first_not_of(" \t");
    const std::string line = first == std::string::npos ? std::string() : raw.substr(first);
    if (line.starts_with("Source Output #"))
      close_block();
    else if (line.starts_with("Source: "))
      on_source = line.substr(8) == index;
    else if (line == pid)
      ours = true;
  }
  close_block();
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
