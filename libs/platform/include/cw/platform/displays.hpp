// The monitors of the X display and the capture displays made from them.
//
// Monitors come from RandR 1.5 (the server's monitor list, user-defined
// monitors included); `number` is the monitor's 1-based place in that list.
// The scale is one factor for the whole screen: Xft.dpi / 96 from the root
// window's resources, at least 0.5, and 1.0 when unset. Frames in points are
// pixels divided by the scale.
//
// Each call opens its own connection to the display named by DISPLAY and
// closes it again; nothing is cached. An X error never ends the program (see
// x11_errors.hpp). Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cw::platform {

// One monitor as the server reports it, in pixels.
struct MonitorInfo {
  std::string device_name;   // the RandR monitor's name ("DP-1", "screen", or a user monitor's name)
  std::uint64_t handle = 0;  // the monitor's name atom
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;          // Xft.dpi / 96, at least 0.5; 1.0 when unset
  double refresh_rate = 60;  // of the CRTC's mode; 60 when that is 1 Hz or less (or unknown)
  std::uint32_t number = 0;  // 1-based place in the server's list
  bool is_primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// One display a recording can capture, in points.
struct DisplayInfo {
  std::string label;  // "Display <id>", and " (primary)" when the server marks it primary
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
  double refresh_rate = 60;
  std::uint32_t id = 0;  // the monitor's number
  bool is_primary = false;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// All monitors, primary first, then by number. Empty when the display
// cannot be opened or lists nothing.
std::vector<MonitorInfo> list_monitors();
// The displays of list_monitors(), in its order; when none is primary, the
// first becomes primary (its label stays without " (primary)").
std::vector<DisplayInfo> list_displays();
// The mapping of list_displays() over given monitors (already sorted).
std::vector<DisplayInfo> displays_from_monitors(std::span<const MonitorInfo> monitors);

// The scale factor of a monitor (its handle from list_monitors): the
// screen's one factor on X11.
double monitor_scale(std::uint64_t handle);

// The scale factor of the monitor nearest a pixel position. X11 has one
// factor for the whole screen, so the position only matters for its rules
// (rounded half away from zero, saturated to 32 bits, NaN as 0).
double scale_factor_at(double x, double y);

// The scale rule: a DPI of 0 (unset or unreadable) gives 1.0, otherwise
// max(dpi / 96, 0.5).
double scale_from_dpi(double dpi);

// Nothing to do on X11: every coordinate is already in pixels. Kept so the
// callers read the same on every platform.
void ensure_dpi_awareness();

}  // namespace cw::platform
