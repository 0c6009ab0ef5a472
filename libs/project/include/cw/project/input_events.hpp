// One keyboard or mouse event of a recording session, as its event files
// (keystrokes-<n>.json, mouseclicks-<n>.json, mousemoves-<n>.json) hold it.
// Positions are desktop points; times are on the recorder's process clock
// (processTimeMs) and in Unix time (unixTimeMs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct InputEvent {
  // Modifier keys held, in the order "shift", "control", "option", "command".
  std::vector<std::string> active_modifiers;
  std::optional<std::string> button;  // "left", "right" or "other"
  std::optional<double> caret_x;
  std::optional<double> caret_y;
  std::optional<std::string> character;
  std::optional<std::string> cursor_id;
  std::optional<bool> is_a_repeat;
  std::optional<std::uint32_t> key_code;
  double process_time_ms = 0;
  std::string type;  // "keyDown", "keyUp", "mouseDown", "mouseUp", "mouseMoved", "mouseDragged", ...
  double unix_time_ms = 0;
  std::optional<double> x;
  std::optional<double> y;
  json::Object extras;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
  static const json::Record<InputEvent>& record();
};

}  // namespace cw::project
