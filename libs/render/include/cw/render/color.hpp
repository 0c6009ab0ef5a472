// Colours as frame descriptions and text requests carry them: straight (not
// premultiplied) RGBA, four floats in 0..1.
#pragma once

#include <optional>
#include <string_view>

namespace cw::render {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend bool operator==(const Color&, const Color&) = default;
};

// "#rrggbb", "#rrggbbaa" or "#rgb" (any number of leading '#', white space
// around it allowed) as a colour; nothing for any other text. Pure.
std::optional<Color> parse_hex_color(std::string_view text);

}  // namespace cw::render
