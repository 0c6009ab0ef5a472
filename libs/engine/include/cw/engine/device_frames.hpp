// The drawn device around the recording (a phone, a phone with a punch-hole
// camera, a tablet), its key text in the configuration, and the text of an
// aspect ratio ("16:9", "4/3"). Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/geometry.hpp"

namespace cw::engine {

enum class DeviceKind { phone, punch_hole, tablet };
enum class DeviceColour { black, silver, natural, white };

struct DeviceFrame {
  DeviceKind kind = DeviceKind::phone;
  DeviceColour colour = DeviceColour::black;

  friend bool operator==(const DeviceFrame&, const DeviceFrame&) = default;
};

// "<kind>-<colour>", such as "punch-hole-natural".
std::string device_frame_key(DeviceFrame frame);
// The frame of a key; white space around it is ignored, case is not.
std::optional<DeviceFrame> parse_device_frame(std::string_view key);

// One filled rounded rectangle.
struct FrameShape {
  std::string colour;  // "#rrggbb"
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;

  friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

struct DeviceShapes {
  std::vector<FrameShape> shapes;    // drawn in order, under the recording
  std::vector<FrameShape> overlays;  // the camera of a phone, drawn over it
  bool overlays_on_top = false;      // true for phones
  project::Rect body;
  double body_radius = 0;
  project::Rect screen;
  project::Rect content;  // where the recording goes, with its own aspect
  double content_radius = 0;
};

// The device fitted into `area` (where the recording would be shown without
// a device), standing when the area is narrower than 1.15 : 1, else lying.
DeviceShapes device_frame_shapes(DeviceKind kind, DeviceColour colour, const project::Rect& area);

// Width / height of "W:H" or "W/H" with both numbers finite and above 0.
std::optional<double> parse_aspect_ratio(std::string_view text);

}  // namespace cw::engine
