/*
 * Holds fixed value lists and small conversions for tool arguments and results.
 */
#include "cw/agent/tool_values.hpp"

#include <cmath>

namespace cw::agent {

json::Array layout_type_values() {
  return {"screen-only", "camera-overlay", "split-screen", "fullscreen-camera", "cutout-camera"};
}

std::vector<std::string> text_animation_names() {
  return {"none", "fade",       "blur",        "words",    "rise",
          "zoom", "slide-left", "slide-right", "slide-up", "slide-down"};
}

// Removes the prefix with its leading slash, so "/config/audio/volume" becomes "audio/volume". The
// result is a view into the caller's text.
std::string_view strip_config_prefix(std::string_view pointer) {
  constexpr std::string_view prefix = "/config/";
  while (pointer.starts_with(prefix)) pointer.remove_prefix(prefix.size());
  return pointer;
}

std::vector<double> numbers_from_values(std::span<const json::Value> values) {
  std::vector<double> numbers;
  for (const json::Value& v : values)
    if (v.is_number()) numbers.push_back(v.as_number());
  return numbers;
}

// Rounds to one decimal, halves away from zero: 12.34 becomes 123.4, then 123, then 12.3.
double round_tenths(double ms) {
  return std::round(ms * 10) / 10 + 0.0;  // + 0.0 turns -0.0 into 0.0
}

}  // namespace cw::agent
