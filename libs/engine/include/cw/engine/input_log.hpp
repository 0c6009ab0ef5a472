// A recording session's keyboard and mouse activity on one clock
// (milliseconds from the session's start) and in one space (pixels relative
// to the captured display's origin at the time of each event).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/project/geometry.hpp"
#include "cw/project/input_events.hpp"
#include "cw/project/recording_metadata.hpp"

namespace cw::engine {

struct CursorMove {
  double x = 0;
  double y = 0;
  std::uint64_t cursor = 0;  // index into InputLog::cursor_ids
  double t_ms = 0;

  friend bool operator==(const CursorMove&, const CursorMove&) = default;
};

struct Click {
  double t_ms = 0;
  double x = 0;
  double y = 0;
  bool is_down = false;  // a press ("mouseDown" or "rightMouseDown")
  bool is_right = false;

  friend bool operator==(const Click&, const Click&) = default;
};

struct CaretSpot {
  double t_ms = 0;
  double x = 0;
  double y = 0;

  friend bool operator==(const CaretSpot&, const CaretSpot&) = default;
};

struct KeyPress {
  std::vector<std::string> modifiers;
  std::optional<std::string> character;
  std::optional<std::uint32_t> key_code;
  double t_ms = 0;
  bool is_repeat = false;

  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

struct InputLog {
  std::vector<CursorMove> moves;        // sorted by time
  std::vector<std::string> cursor_ids;  // in order of first appearance
  std::vector<Click> clicks;            // in file order
  std::vector<double> key_down_times;   // in file order
  std::vector<CaretSpot> carets;        // sorted by time
  std::vector<KeyPress> key_presses;    // in file order

  friend bool operator==(const InputLog&, const InputLog&) = default;
};

// The session's events, mapped to the display and filtered.
struct InputSession {
  std::span<const project::InputEvent> mouse_moves;
  std::span<const project::InputEvent> mouse_clicks;
  std::span<const project::InputEvent> keystrokes;
  project::Rect display_bounds;                       // pixels
  std::span<const project::BoundsMove> bounds_moves;  // empty when the area never moved
  double start_process_time_ms = 0;
  // Cursor moves farther than this (Manhattan, pixels) from both of the next
  // two are dropped as jitter; 0 or less keeps every move.
  double shake_threshold_px = 0;
};

// Never fails. The bounds moves need not be sorted.
InputLog build_input_log(const InputSession& session);

}  // namespace cw::engine
