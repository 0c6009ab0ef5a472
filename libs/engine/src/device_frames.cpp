/*
 * Works out the geometry of a phone or tablet frame that fits a given rectangle, and reads frame
 * keys and aspect ratios from text. device_frame_shapes looks up proportions and a finish, centres
 * the body in the area, then measures rim, glass, corners, buttons and camera from that body, so
 * the picture scales as a whole. Shapes are listed from back to front, so the order of the
 * push_back calls matters. Nothing is kept between calls.
 */
#include "cw/engine/device_frames.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "cw/core/unicode.hpp"

namespace cw::engine {
namespace {

// The order of both tables must follow the enumerators: device_frame_key indexes them by enum
// value and parse_device_frame casts a found index back. After renaming an entry, keys written
// with the old name no longer parse.
constexpr std::array<std::string_view, 3> kind_names = {"phone", "punch-hole", "tablet"};
constexpr std::array<std::string_view, 4> colour_names = {"black", "silver", "natural", "white"};

struct Finish {
  std::string_view outer;
  std::string_view band;
  std::string_view buttons;
};

Finish finish(DeviceColour colour) {
  switch (colour) {
    case DeviceColour::black:
      return {"#55555b", "#2a2a2d", "#232326"};
    case DeviceColour::silver:
      return {"#eceef0", "#c4c6ca", "#aeb0b5"};
    case DeviceColour::natural:
      return {"#d9d1c4", "#b3a897", "#9e9483"};
    case DeviceColour::white:
      return {"#fbfaf8", "#e6e4e0", "#d3d0ca"};
  }
  // A value outside the enumerators gets the same shades as black.
  return {"#55555b", "#2a2a2d", "#232326"};
}

constexpr std::string_view glass_colour = "#050506";
constexpr std::string_view tablet_camera_colour = "#1c1c20";
constexpr std::string_view phone_camera_colour = "#000000";

// rim, glass and corner are multiples of the body's shorter side.
struct Proportions {
  double glass_ratio;    // share of the long side taken by rim and glass
  double screen_aspect;  // width / height of the screen, standing
  double rim;
  double glass;
  double corner;
};

// The first number is twice the sum of rim and glass, for the tablet 2 * (0.011 + 0.05) = 0.122.
// Change them together, or the screen left inside the body loses its aspect.
Proportions proportions(DeviceKind kind) {
  if (kind == DeviceKind::tablet) return {0.122, 0.7, 0.011, 0.05, 0.065};
  return {0.092, 6.0 / 13.0, 0.014, 0.032, 0.17};
}

FrameShape shape(std::string_view colour, double x, double y, double w, double h, double r) {
  return {std::string(colour), x, y, w, h, r};
}

// The caller gives the radius already reduced by the same distance, which keeps the corners
// concentric. A rectangle thinner than twice the inset gets size 0, not a negative one.
FrameShape inset(std::string_view colour, const project::Rect& r, double by, double radius) {
  return shape(colour, r.x + by, r.y + by, std::max(r.width - 2 * by, 0.0), std::max(r.height - 2 * by, 0.0),
               radius);
}

std::optional<double> positive_number(std::string_view text) {
  text = unicode::trim_white_space(text);
  // from_chars takes no leading plus, so one is removed here. "+-5" then reads as -5 and fails the
  // check for a positive value.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "16px" fails. from_chars also reads "inf" and "nan", hence
  // the finite check.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

// Both values must be declared enumerators, since they index the tables directly.
std::string device_frame_key(DeviceFrame frame) {
  std::string key(kind_names[static_cast<std::size_t>(frame.kind)]);
  key += '-';
  key += colour_names[static_cast<std::size_t>(frame.colour)];
  return key;
}

std::optional<DeviceFrame> parse_device_frame(std::string_view key) {
  key = unicode::trim_white_space(key);
  // Split at the last dash, as a kind may hold one itself: "punch-hole-black" gives "punch-hole"
  // and "black".
  const auto dash = key.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto kind = std::find(kind_names.begin(), kind_names.end(), key.substr(0, dash));
  const auto colour = std::find(colour_names.begin(), colour_names.end(), key.substr(dash + 1));
  if (kind == kind_names.end() || colour == colour_names.end()) return std::nullopt;
  return DeviceFrame{static_cast<DeviceKind>(kind - kind_names.begin()),
                     static_cast<DeviceColour>(colour - colour_names.begin())};
}

DeviceShapes device_frame_shapes(DeviceKind kind, DeviceColour colour, const project::Rect& area) {
  const Proportions p = proportions(kind);
  const Finish f = finish(colour);
  const bool phone = kind != DeviceKind::tablet;
  const double x = area.x, y = area.y, w = area.width, h = area.height;

  const double c = w / std::max(h, 1e-9);
  // A square area, and one up to 1.15 times as wide as high, still gets a standing device.
  const bool portrait = c < 1.15;
  // Long side of the body when its short side is 1: the screen is 1 - glass_ratio across, its
  // length follows from the aspect, and the border is added back. A phone gives 0.908 * 13 / 6 +
  // 0.092 = 2.059.
  const double d = (1 - p.glass_ratio) / p.screen_aspect + p.glass_ratio;
  const double r = portrait ? 1 / d : d;

  DeviceShapes out;
  out.overlays_on_top = phone;
  project::Rect& body = out.body;
  // The tighter side of the area decides. A phone in 1920 x 1080 lies down with c = 1.78 below r =
  // 2.059, so it is 1920 wide, about 932 high, and moved down by about 74.
  if (c > r) {
    body.height = h;
    body.width = h * r;
  } else {
    body.width = w;
    body.height = w / r;
  }
  body.x = x + (w - body.width) / 2;
  body.y = y + (h - body.height) / 2;
  const double s = std::min(body.width, body.height);
  const double long_side = portrait ? body.height : body.width;
  const double radius = p.corner * s;
  const double rim = p.rim * s;
  const double glass = p.glass * s;
  const double m = 0.009 * s;
  out.body_radius = radius;

  // Buttons sit half outside the body: along a long side, 2m thick.
  enum class Edge { left, right, top, bottom };
  // The offset runs from the top on the left and right edges, and from the left on the other two.
  const auto button = [&](Edge edge, double offset, double length) {
    switch (edge) {
      case Edge::left:
        return shape(f.buttons, body.x - m, body.y + offset, 2 * m, length, m);
      case Edge::right:
        return shape(f.buttons, body.x + body.width - m, body.y + offset, 2 * m, length, m);
      case Edge::top:
        return shape(f.buttons, body.x + offset, body.y - m, length, 2 * m, m);
      case Edge::bottom:
        return shape(f.buttons, body.x + offset, body.y + body.height - m, length, 2 * m, m);
    }
    return FrameShape{};
  };
  if (phone) {
    // Lying down is the standing device turned a quarter anticlockwise: left becomes bottom, right
    // becomes top, and the camera end points left.
    const Edge side = portrait ? Edge::left : Edge::bottom;
    const Edge other = portrait ? Edge::right : Edge::top;
    out.shapes.push_back(button(side, 0.15 * long_side, 0.04 * long_side));
    out.shapes.push_back(button(side, 0.23 * long_side, 0.07 * long_side));
    out.shapes.push_back(button(side, 0.32 * long_side, 0.07 * long_side));
    out.shapes.push_back(button(other, 0.26 * long_side, 0.10 * long_side));
  } else {
    out.shapes.push_back(button(portrait ? Edge::right : Edge::top, 0.06 * long_side, 0.06 * long_side));
  }

  // Comes after the buttons so that the body covers their inner half.
  out.shapes.push_back(shape(f.outer, body.x, body.y, body.width, body.height, radius));
  // The outer colour shows for the first 35% of the rim and the band for the rest, up to the
  // glass.
  const double k = 0.35 * rim;
  out.shapes.push_back(inset(f.band, body, k, radius - k));
  out.shapes.push_back(inset(glass_colour, body, rim, radius - rim));

  project::Rect& screen = out.screen;
  screen.x = body.x + rim + glass;
  screen.y = body.y + rim + glass;
  screen.width = std::max(body.width - 2 * (rim + glass), 0.0);
  screen.height = std::max(body.height - 2 * (rim + glass), 0.0);

  if (phone) {
    // The screen's short side, which sizes the camera the same way in both positions.
    const double span = portrait ? screen.width : screen.height;
    if (kind == DeviceKind::punch_hole) {
      const double size = 0.034 * span;
      const double along = 0.035 * span;
      out.overlays.push_back(portrait ? shape(phone_camera_colour, screen.x + (screen.width - size) / 2,
                                              screen.y + along, size, size, size / 2)
                                      : shape(phone_camera_colour, screen.x + along,
                                              screen.y + (screen.height - size) / 2, size, size, size / 2));
    } else {
      // The corner radius is half the thickness, so the ends are fully round. Lying down swaps
      // length and thickness.
      const double length = 0.3 * span;
      const double thickness = 0.088 * span;
      const double along = 0.03 * span;
      out.overlays.push_back(portrait ? shape(phone_camera_colour, screen.x + (screen.width - length) / 2,
                                              screen.y + along, length, thickness, 0.044 * span)
                                      : shape(phone_camera_colour, screen.x + along,
                                              screen.y + (screen.height - length) / 2, thickness, length,
                                              0.044 * span));
    }
  } else {
    // The tablet's camera sits in the middle of the glass beside the screen.
    const double n = 0.012 * s;
    // Goes with the shapes and not the overlays, as it lies outside the screen, midway between the
    // rim's inner edge and the screen's edge.
    out.shapes.push_back(portrait ? shape(tablet_camera_colour, screen.x + (screen.width - n) / 2,
                                          ((body.y + rim) + screen.y - n) / 2, n, n, n / 2)
                                  : shape(tablet_camera_colour, ((body.x + rim) + screen.x - n) / 2,
                                          screen.y + (screen.height - n) / 2, n, n, n / 2));
  }

  project::Rect& content = out.content;
  // Fits the area's own aspect into the screen and centres it. One side always matches the screen.
  if (c < screen.width / std::max(screen.height, 1e-9)) {
    content.height = screen.height;
    content.width = c * screen.height;
  } else {
    content.width = screen.width;
    content.height = screen.width / std::max(c, 1e-9);  // an area of no width has c = 0
  }
  content.x = screen.x + (screen.width - content.width) / 2;
  content.y = screen.y + (screen.height - content.height) / 2;
  const bool fills = content.width >= 0.95 * screen.width && content.height >= 0.95 * screen.height;
  // Content that nearly fills the screen follows its corners, otherwise it gets a slight rounding.
  // For a phone that is 0.17 - 0.046 = 0.124 of the short side; for a tablet 0.065 - 0.061 =
  // 0.004, so the floor of 0.02 applies.
  out.content_radius = fills ? std::max(radius - rim - glass, 0.02 * s) : 0.012 * s;
  return out;
}

// "16:9" and "16/9" both give 1.78. A colon is looked for first, and a lone number such as "1.5"
// or a third part as in "4:3:2" gives nothing.
std::optional<double> parse_aspect_ratio(std::string_view text) {
  auto cut = text.find(':');
  if (cut == std::string_view::npos) cut = text.find('/');
  if (cut == std::string_view::npos) return std::nullopt;
  const auto width = positive_number(text.substr(0, cut));
  const auto height = positive_number(text.substr(cut + 1));
  if (!width || !height) return std::nullopt;
  return *width / *height;
}

}  // namespace cw::engine
