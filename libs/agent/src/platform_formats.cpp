/*
 * Keeps the table of video formats whose apps cover parts of the frame, finds entries by key or
 * from a project's stored setting, and works out the area left free. platform_format_value reports
 * that area as rounded fractions of the frame; fit_title_position uses it unrounded to move a
 * title inside. The span and pointers handed out refer to the constant table, so callers must not
 * free them.
 */
#include "cw/agent/platform_formats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "cw/core/unicode.hpp"

namespace cw::agent {

namespace {

constexpr std::array<PlatformFormat, 3> formats{{
    {"tiktok", "TikTok", 220, 480, 60, 140},
    {"reels", "Instagram Reels", 270, 670, 65, 120},
    {"shorts", "YouTube Shorts", 288, 672, 48, 192},
}};

// Three decimal places, halves away from zero.
double r3(double v) {
  return std::round(v * 1000) / 1000;
}

// Not finite numbers are written as null.
json::Value number(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// x kept within [lo, hi]; unlike std::clamp, bounds that cross are no
// undefined behaviour (hi wins), and a NaN lands on lo.
double keep_within(double x, double lo, double hi) {
  return std::min(hi, std::max(lo, x));
}

}  // namespace

std::span<const PlatformFormat> platform_formats() {
  return formats;
}

const PlatformFormat* find_platform_format(std::string_view text) {
  // " TikTok " finds "tiktok", but "Instagram Reels" finds nothing, as labels are not compared.
  // Keys in the table must be lower case to match.
  const std::string key = unicode::to_lower(unicode::trim_white_space(text));
  for (const PlatformFormat& f : formats)
    if (f.key == key) return &f;
  return nullptr;
}

const PlatformFormat* current_platform_format(const project::Project& project) {
  const json::Value* stored = project.config.output.extras.find("cwFormat");
  // A missing cwFormat, one that is not a string and an unknown key all give null.
  return stored && stored->is_string() ? find_platform_format(stored->as_string()) : nullptr;
}

json::Object platform_format_value(const PlatformFormat& f) {
  json::Object covered;
  covered.push_back("top", number(f.covered_top_px));
  covered.push_back("bottom", number(f.covered_bottom_px));
  covered.push_back("left", number(f.covered_left_px));
  covered.push_back("right", number(f.covered_right_px));
  json::Object safe;
  safe.push_back("left", number(r3(f.covered_left_px / platform_width_px)));
  safe.push_back("top", number(r3(f.covered_top_px / platform_height_px)));
  // An edge position, not a width: with 140 of 1080 px covered, it is 1 − 0.1296, written as 0.87.
  safe.push_back("right", number(r3(1 - f.covered_right_px / platform_width_px)));
  safe.push_back("bottom", number(r3(1 - f.covered_bottom_px / platform_height_px)));
  json::Object out;
  out.push_back("format", f.key);
  out.push_back("label", f.label);
  out.push_back("width", number(platform_width_px));
  out.push_back("height", number(platform_height_px));
  out.push_back("aspectRatio", number(platform_width_px / platform_height_px));
  out.push_back("coveredPx", std::move(covered));
  out.push_back("safeArea01", std::move(safe));
  return out;
}

// x is the title's left edge, right edge or centre, depending on align; y is its centre in each
// case.
std::pair<double, double> fit_title_position(const PlatformFormat& f, std::string_view align, double x,
                                             double y, double width, double height) {
  const double left = f.covered_left_px / platform_width_px + 0.02;
  const double right = 1 - f.covered_right_px / platform_width_px - 0.02;
  // A title wider than the free span is treated as filling it exactly, which keeps the bounds
  // below from crossing.
  const double w = std::min(width, right - left);
  double new_x = 0;
  if (align == "left")
    new_x = keep_within(x, left, right - w);
  else if (align == "right")
    new_x = keep_within(x, left + w, right);
  else
    new_x = keep_within(x, left + w / 2, right - w / 2);

  const double top = f.covered_top_px / platform_height_px;
  const double bottom = 1 - f.covered_bottom_px / platform_height_px;
  // A title taller than the free band is centred on it: with top 0.1, bottom 0.7 and height 0.8, y
  // becomes 0.4.
  const double new_y = bottom - height / 2 >= top + height / 2
                           ? keep_within(y, top + height / 2, bottom - height / 2)
                           : (top + bottom) / 2;
  return {new_x, new_y};
}

}  // namespace cw::agent
