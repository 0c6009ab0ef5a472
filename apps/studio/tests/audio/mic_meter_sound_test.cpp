// The meter on the tests' sound server, whose default source is the pipe.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "audio/mic_meter.hpp"
#include "pipe_tone.hpp"

namespace cw::studio {
namespace {

// Source outputs recording from `source`, as the server lists them.
int source_outputs_on(const std::string& source) {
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

TEST(MicMeterSound, AToneAtATenthFillsSixtyPercent) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  testing::PipeTone tone(0.1);
  ASSERT_TRUE(tone.ok());
  auto meter = build_input_stream("default");
  ASSERT_TRUE(meter);
  EXPECT_EQ(meter->device, "default");
  EXPECT_EQ(source_outputs_on("cw_pipe_source"), 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (meter->read() < 0.099f && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // The capsule is 8.8 points high: within a point of 60 %.
  EXPECT_NEAR(meter_fill(meter->read()) * 8.8f, 0.6f * 8.8f, 1.0f) << meter->read();
  meter.reset();
  EXPECT_EQ(source_outputs_on("cw_pipe_source"), 0);
}

TEST(MicMeterSound, AnUnknownNameOpensTheDefaultAndKeepsTheNameAsked) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  auto by_name = build_input_stream("Pipe-Input");
  ASSERT_TRUE(by_name);
  by_name.reset();
  auto meter = build_input_stream("No Such Microphone");
  ASSERT_TRUE(meter);
  EXPECT_EQ(meter->device, "No Such Microphone");
  EXPECT_EQ(source_outputs_on("cw_pipe_source"), 1);
}

}  // namespace
}  // namespace cw::studio
