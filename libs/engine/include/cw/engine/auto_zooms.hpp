// Zoom ranges placed where the user clicked (and, when asked, typed) during
// a recording. Pure functions; any thread.
#pragma once

#include <span>
#include <vector>

#include "cw/engine/input_log.hpp"
#include "cw/project/scene.hpp"

namespace cw::engine {

// A candidate zoom range, in recording milliseconds.
struct ZoomWindow {
  double start_ms = 0;
  double end_ms = 0;

  friend bool operator==(const ZoomWindow&, const ZoomWindow&) = default;
};

enum class TypingZooms { off, on };

// New "follow-click-groups" zooms at `level`, ordered by start: each press
// looks from 300 ms before it to 2500 ms after it (ending at least 800 ms
// before the end of the recording); windows less than 2.5 s apart merge.
std::vector<project::Zoom> auto_zooms(const InputLog& log, double duration_ms, double level,
                                      TypingZooms typing);

// Joins each window (in start order) into the previous result when it starts
// at most `max_gap_ms` after that result's end.
std::vector<ZoomWindow> merge_zoom_windows(std::span<const ZoomWindow> windows, double max_gap_ms);

}  // namespace cw::engine
