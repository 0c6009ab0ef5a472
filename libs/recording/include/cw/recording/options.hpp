// What a recording captures and how: the options the recording screen fills,
// the capture target and the capture plan made from it. Plain records; copy
// freely, any thread.
//
// Debug forms print each record as its name and its fields in braces
// ("Area { display_id: 1, rect_points: Rect { x: 10.0, … } }"): whole floats
// with ".0", texts quoted with escapes, optionals as None or Some(…). The
// recorder writes them into the recording's log.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/project/geometry.hpp"

namespace cw::recording {

// Desktop points (pixels divided by the display's scale), y growing downwards.
using project::Rect;

// What the screen capture shows.
struct CaptureTarget {
  // A whole display, by its display number.
  struct Display {
    std::uint32_t display_id = 0;
    friend bool operator==(const Display&, const Display&) = default;
  };
  // A rectangle of the desktop in points, on that display.
  struct Area {
    std::uint32_t display_id = 0;
    Rect rect_points;
    friend bool operator==(const Area&, const Area&) = default;
  };
  // One window, by its window id.
  struct Window {
    std::uint32_t window_id = 0;
    friend bool operator==(const Window&, const Window&) = default;
  };
  // A window picked in the system's screen-sharing dialog; not planned.
  struct PortalWindow {
    friend bool operator==(const PortalWindow&, const PortalWindow&) = default;
  };
  // A connected device (phone, tablet) recorded from its own video; refused by the recorder.
  struct Device {
    std::string id;
    friend bool operator==(const Device&, const Device&) = default;
  };

  using Case = std::variant<Display, Area, Window, PortalWindow, Device>;
  Case value = Display{};

  CaptureTarget() = default;
  template <typename C>
  requires std::constructible_from<Case, C&&> CaptureTarget(C&& c) : value(std::forward<C>(c)) {}

  template <typename C>
  [[nodiscard]] const C* get_if() const {
    return std::get_if<C>(&value);
  }
  // Display { display_id: 2 }, Area { … }, Window { window_id: 65890 }, PortalWindow, Device { id: "…" }
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

// The capture plan of a display, made before the display recorder starts.
struct DisplayPlan {
  std::uint32_t display_id = 0;  // number of the display captured
  std::optional<Rect> crop;      // the captured part relative to the display's corner; none: whole display
  Rect bounds;                   // the captured rectangle on the desktop, in points
  double scale = 1;              // the display's scale factor, at least 1
  std::uint32_t width_px = 0;    // recorded picture: even, 2 … 4096
  std::uint32_t height_px = 0;   // even, at least 2
  double recording_scale = 1;    // bounds.width / width_px: points per recorded pixel
  double refresh_rate = 60;      // Hz

  // DisplayPlan { display_id: 1, crop: Some(Rect { … }), bounds: Rect { … }, scale: 1.5, … }
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const DisplayPlan&, const DisplayPlan&) = default;
};

// The options of one recording, filled by the recording screen.
struct RecorderOptions {
  std::filesystem::path output_dir;                // must not exist yet, or be empty
  std::vector<std::uint32_t> excluded_window_ids;  // the program's own windows
  std::string version;                             // "clipwright-0.1.70"
  std::optional<std::string> microphone;           // device name; none: no microphone
  std::optional<std::string> camera;               // device name; none: no camera
  CaptureTarget target;
  double camera_quality = 0.85;  // quality of the video encodings
  std::uint32_t fps = 60;        // must be above 0
  bool system_audio = false;
  bool capture_keystrokes = false;
  bool track_input = false;  // input and cursor recorders
  bool exclude_finder_desktop_icons = false;

  // RecorderOptions { output_dir: "…", excluded_window_ids: [1, 2], …, fps: 60, … }
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const RecorderOptions&, const RecorderOptions&) = default;
};

// Pieces of the debug forms, for the debug forms of other records.
std::string debug_f64(double value);       // 640.0, 0.6666666666666666, 1e16, NaN, inf
std::string debug_rect(const Rect& rect);  // Rect { x: 10.0, y: 20.0, width: 640.0, height: 360.0 }

}  // namespace cw::recording
