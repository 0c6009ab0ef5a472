// Captures made in memory for the voice tests.
#pragma once

#include <memory>
#include <vector>

#include "audio/mic_capture.hpp"

namespace cw::studio::testing {

// A capture without a stream holding the given samples and counters.
inline MicCapture held_capture(std::vector<float> samples, std::uint32_t rate, std::uint32_t voiced = 10,
                               std::uint32_t clipped = 0) {
  MicCapture c;
  c.state = std::make_shared<SharedCapture>();
  c.state->state.samples = std::move(samples);
  c.state->state.voiced_windows = voiced;
  c.state->state.clipped_samples = clipped;
  c.level = std::make_shared<MicLevel>(0);
  c.sample_rate = rate;
  return c;
}

}  // namespace cw::studio::testing
