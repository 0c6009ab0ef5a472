// The vertical short-video formats a project can be made for, whose apps
// cover bands at the picture's edges with their own buttons and captions,
// and the placement of a title inside what stays visible. Every format is
// 1080 x 1920 pixels. The project keeps its choice as `cwFormat` in the
// output settings' extras.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "cw/core/json.hpp"
#include "cw/project/project.hpp"

namespace cw::agent {

struct PlatformFormat {
  std::string_view key;
  std::string_view label;
  // Covered bands, in pixels of the 1080 x 1920 frame.
  double covered_top_px = 0;
  double covered_bottom_px = 0;
  double covered_left_px = 0;
  double covered_right_px = 0;
};

inline constexpr double platform_width_px = 1080;
inline constexpr double platform_height_px = 1920;

// tiktok, reels, shorts, in this order.
std::span<const PlatformFormat> platform_formats();

// The format whose key is `text` trimmed and lower-cased (" Shorts" finds
// shorts); null otherwise.
const PlatformFormat* find_platform_format(std::string_view text);

// The format the project's `cwFormat` names; null when it is absent, not a
// text or not a known key.
const PlatformFormat* current_platform_format(const project::Project& project);

// {format, label, width, height, aspectRatio, coveredPx{top, bottom, left,
// right}, safeArea01{left, top, right, bottom}}, the safe area rounded to
// three places.
json::Object platform_format_value(const PlatformFormat& format);

// The (x, y) of a title box of `width` x `height` (0..1 of the frame) kept
// inside the format's uncovered area, x 0.02 in from the side bands. x is the
// box's left edge, centre or right edge by `align` ("left", "right", else
// centre), y its vertical centre. A box wider than the area counts as wide
// as the area; one taller than it is centred between the bands.
std::pair<double, double> fit_title_position(const PlatformFormat& format, std::string_view align, double x,
                                             double y, double width, double height);

}  // namespace cw::agent
