// What the start screen hands the shell when the user asks to record: the
// source and the choices of the bar. The shell completes it after an area
// or a window has been picked; the recording screens read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cw/core/rect.hpp"

namespace cw::studio {

enum class SourceKind : std::uint8_t { Display = 0, Window = 1, Area = 2, Device = 3, None = 255 };

// A rectangle in the displays' coordinates, in points.
using RequestRegion = cw::Rect;

struct RecordingRequest {
  std::optional<RequestRegion> region;  // filled after an area or window pick
  std::optional<std::string> display;   // the display number, in decimal
  std::optional<std::string> window;    // the picked window's id, in decimal
  std::optional<std::string> camera;
  std::optional<std::string> microphone;
  std::optional<std::string> device;  // the Device source's device id
  std::uint64_t countdown_ms = 5000;
  bool system_audio = false;
  bool capture_input = true;
  SourceKind kind = SourceKind::None;
  bool operator==(const RecordingRequest&) const = default;
};

}  // namespace cw::studio
