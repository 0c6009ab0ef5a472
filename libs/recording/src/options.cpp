/*
 * Makes the debug text of capture targets, display plans and recorder options, in the form `Name {
 * field: value }`. The larger texts are put together from the smaller: options print their target,
 * targets and plans print rectangles, and floats go through debug_f64. Nothing is changed or kept
 * between calls.
 */
#include "cw/recording/options.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "cw/core/overloaded.hpp"
#include "cw/core/quoting.hpp"
#include "cw/project/errors.hpp"

namespace cw::recording {

// Takes the shortest digits apart and sets the point by hand, so that a finite number written
// without an exponent has a digit on both sides of it. 1234.5 arrives as 1.2345e+03: digits 12345,
// exponent 3, point after four digits.
std::string debug_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back to the value, as d.ddde±x.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign = sci.starts_with('-') ? "-" : "";
  // The sign is kept apart from the digits, which is how -0.0 comes out as `-0.0`.
  if (!sign.empty()) sci.remove_prefix(1);
  auto e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  // atoi takes the leading plus and zeros, so `+03` gives 3.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  double magnitude = std::fabs(value);
  // Very large and very small magnitudes keep the exponent: 1e16, 1.5e-5.
  if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4))
    return fmt::format("{}{}e{}", sign, mantissa, exponent);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  std::string whole;
  std::string fraction;
  if (magnitude == 0) {
    whole = "0";
  } else if (exponent >= 0) {
    auto point = static_cast<std::size_t>(exponent) + 1;
    // 120 arrives as 1.2e+02, with fewer digits than places before the point, so 12 is filled up
    // to 120; the empty fraction then becomes 0, giving `120.0`.
    if (digits.size() < point) digits.append(point - digits.size(), '0');
    whole = digits.substr(0, point);
    fraction = digits.substr(point);
  } else {
    whole = "0";
    // 0.05 arrives as 5e-02: one zero, then the 5.
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  if (fraction.empty()) fraction = "0";
  return sign + whole + "." + fraction;
}

std::string debug_rect(const Rect& rect) {
  return fmt::format("Rect {{ x: {}, y: {}, width: {}, height: {} }}", debug_f64(rect.x), debug_f64(rect.y),
                     debug_f64(rect.width), debug_f64(rect.height));
}

// std::visit needs a case for each kind of target and one common return type, hence the
// spelled-out std::string where a bare literal is returned.
std::string CaptureTarget::debug_string() const {
  return std::visit(
      Overloaded{
          [](const Display& t) { return fmt::format("Display {{ display_id: {} }}", t.display_id); },
          [](const Area& t) {
            return fmt::format("Area {{ display_id: {}, rect_points: {} }}", t.display_id,
                               debug_rect(t.rect_points));
          },
          [](const Window& t) { return fmt::format("Window {{ window_id: {} }}", t.window_id); },
          [](const PortalWindow&) -> std::string { return "PortalWindow"; },
          [](const Device& t) { return fmt::format("Device {{ id: {} }}", debug_quoted(t.id)); },
      },
      value);
}

std::string DisplayPlan::debug_string() const {
  return fmt::format(
      "DisplayPlan {{ display_id: {}, crop: {}, bounds: {}, scale: {}, width_px: {}, height_px: {}, "
      "recording_scale: {}, refresh_rate: {} }}",
      display_id, crop ? "Some(" + debug_rect(*crop) + ")" : std::string("None"), debug_rect(bounds),
      debug_f64(scale), width_px, height_px, debug_f64(recording_scale), debug_f64(refresh_rate));
}

namespace {
// An empty text still prints as Some, so it can be told from one that is not set.
std::string debug_optional_text(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : std::string("None");
}
}  // namespace

// Arguments are matched to the braces by position, so a new field has to go in at the same place
// in both lists.
std::string RecorderOptions::debug_string() const {
  return fmt::format(
      "RecorderOptions {{ output_dir: {}, excluded_window_ids: [{}], version: {}, microphone: {}, camera: "
      "{}, "
      "target: {}, camera_quality: {}, fps: {}, system_audio: {}, capture_keystrokes: {}, track_input: {}, "
      "exclude_finder_desktop_icons: {} }}",
      debug_quoted(project::display_path(output_dir)), fmt::join(excluded_window_ids, ", "),
      debug_quoted(version), debug_optional_text(microphone), debug_optional_text(camera),
      target.debug_string(), debug_f64(camera_quality), fps, system_audio, capture_keystrokes, track_input,
      exclude_finder_desktop_icons);
}

}  // namespace cw::recording
