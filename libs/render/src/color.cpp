/*
 * Turns hex colour text into four channels in 0..1, or nothing when the length or a character does
 * not fit; alpha is 1 unless eight digits give it.
 */
#include "cw/render/color.hpp"

#include <cstdint>

#include "cw/core/unicode.hpp"

namespace cw::render {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> parse_hex_color(std::string_view text) {
  text = unicode::trim_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  int digits[8];
  // Checked before the loop, so that it never writes past the eight digits; empty text ends here
  // too.
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hex_digit(text[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  auto channel = [](int byte) { return static_cast<float>(byte) / 255.0f; };
  // Times 17 doubles a digit: "8" gives 136, the same as "88".
  if (text.size() == 3)
    return Color{channel(digits[0] * 17), channel(digits[1] * 17), channel(digits[2] * 17), 1.0f};
  auto pair = [&](int i) { return channel(digits[2 * i] * 16 + digits[2 * i + 1]); };
  return Color{pair(0), pair(1), pair(2), text.size() == 8 ? pair(3) : 1.0f};
}

}  // namespace cw::render
