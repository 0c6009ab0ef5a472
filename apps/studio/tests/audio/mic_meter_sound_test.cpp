// The meter on the tests' sound server, whose default source is the pipe.
#include <gtest/gtest.h>

#include <string>

#include "audio/mic_meter.hpp"
#include "pipe_tone.hpp"

namespace cw::studio {
namespace {

TEST(MicMeterSound, AToneAtATenthFillsSixtyPercent) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  testing::PipeTone tone(0.1);
  ASSERT_TRUE(tone.ok());
  // Counted against what already records the source: the meter adds one
  // stream and takes it away again.
  const int others = testing::source_outputs_on("cw_pipe_source");
  auto meter = build_input_stream("default");
  ASSERT_TRUE(meter);
  EXPECT_EQ(meter->device, "default");
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), others + 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (meter->read() < 0.099f && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // The capsule is 8.8 points high: within a point of 60 %.
  EXPECT_NEAR(meter_fill(meter->read()) * 8.8f, 0.6f * 8.8f, 1.0f) << meter->read();
  meter.reset();
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), others);
}

TEST(MicMeterSound, AnUnknownNameOpensTheDefaultAndKeepsTheNameAsked) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  auto by_name = build_input_stream("Pipe-Input");
  ASSERT_TRUE(by_name);
  by_name.reset();
  const int others = testing::source_outputs_on("cw_pipe_source");
  auto meter = build_input_stream("No Such Microphone");
  ASSERT_TRUE(meter);
  EXPECT_EQ(meter->device, "No Such Microphone");
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), others + 1);
}

}  // namespace
}  // namespace cw::studio
