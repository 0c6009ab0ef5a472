// The recorded session of the engine's tests: the event files of one
// recording session (tests/data/keystrokes-0.json, mouseclicks-0.json) read
// as the program reads them, and the hand-written golden files beside them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/core/records.hpp"
#include "cw/engine/input_log.hpp"
#include "cw/project/input_events.hpp"
#include "test_data.hpp"

namespace cw::engine::testing {

struct RecordedSession {
  std::vector<project::InputEvent> clicks;
  std::vector<project::InputEvent> keys;

  // Session 0 started at 250,000 ms of the recorder's clock, on a
  // 1920 x 1080 display at the desktop's origin, and lasted 60 s.
  static constexpr double start_process_time_ms = 250'000;
  static constexpr double duration_ms = 60'000;

  [[nodiscard]] InputLog log() const {
    return build_input_log({{}, clicks, keys, project::Rect{0, 0, 1920, 1080}, {}, start_process_time_ms, 0});
  }
};

inline RecordedSession recorded_session() {
  RecordedSession s;
  auto clicks = json::from_json<std::vector<project::InputEvent>>(read_data("mouseclicks-0.json"));
  auto keys = json::from_json<std::vector<project::InputEvent>>(read_data("keystrokes-0.json"));
  EXPECT_TRUE(clicks) << clicks.error().to_string();
  EXPECT_TRUE(keys) << keys.error().to_string();
  if (clicks) s.clicks = std::move(*clicks);
  if (keys) s.keys = std::move(*keys);
  return s;
}

}  // namespace cw::engine::testing
