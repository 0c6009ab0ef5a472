// Shaping, measuring and rasterising text with a FontSet: runs by face,
// HarfBuzz shaping, glyph coverage on float canvases, box blur and blending
// into premultiplied RGBA bitmaps. Pure apart from the font caches; any
// thread may call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/render/color.hpp"
#include "cw/render/text/fonts.hpp"

namespace cw::render {

// Premultiplied RGBA, rows top to bottom, no padding; starts transparent.
struct TextBitmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The largest side of a text bitmap; a larger one is not made (a warning is
// logged) so that project text cannot ask for gigabytes.
inline constexpr std::uint32_t max_text_bitmap_side = 16384;

// A bitmap of max(ceil(w), 1) × max(ceil(h), 1), or nothing (with a warning)
// when a side is not finite or beyond max_text_bitmap_side.
std::optional<TextBitmap> new_text_bitmap(double width, double height);

struct PositionedGlyph {
  const FontFace* face = nullptr;
  float x = 0.0f;  // from the pen's start
  float y = 0.0f;  // from the baseline, down
  std::uint16_t glyph = 0;
};

struct ShapedText {
  std::vector<PositionedGlyph> glyphs;
  float advance = 0.0f;
};

struct WordWidths {
  std::vector<float> widths;
  float total = 0.0f;
};

// A float canvas of coverage in 0..1. Drawing text records the rectangle it
// touched, so that clearing and reading back can stay inside it.
struct Coverage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> values;
  // Columns x0..x1 and rows y0..y1 (exclusive) that text was drawn into.
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  Coverage() = default;
  Coverage(std::uint32_t w, std::uint32_t h) : width(w), height(h), values(std::size_t{w} * h, 0.0f) {}
  void touch(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
    if (x1 == x0 || y1 == y0) {
      x0 = left, y0 = top, x1 = right, y1 = bottom;
      return;
    }
    x0 = std::min(x0, left), y0 = std::min(y0, top), x1 = std::max(x1, right), y1 = std::max(y1, bottom);
  }
  // Zeroes the canvas (only the touched part: the rest is zero already, as
  // long as values are written through drawing alone).
  void clear() {
    for (std::uint32_t y = y0; y < y1; ++y)
      std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width + x0), x1 - x0, 0.0f);
    x0 = y0 = x1 = y1 = 0;
  }
};

ShapedText shape_text(const FontSet& set, std::string_view text);
// How many runs (one face each) `text` is shaped in (tests).
std::size_t run_count(const FontSet& set, std::string_view text);
float word_gap(const FontSet& set, std::string_view previous, std::string_view next);
WordWidths measure_words(std::span<const std::string> words, const FontSet& set);
// Adds the text's coverage at pen (x, baseline) to the canvas, min(sum, 1).
void draw_text_coverage(const FontSet& set, std::string_view text, float pen_x, float baseline_y,
                        Coverage& canvas);
void box_blur(Coverage& canvas, std::uint32_t radius);
// A value rounded half away from zero and clamped to 0..255 (std::round
// without the library call; the values are never negative once clamped).
inline std::uint8_t round_to_byte(float v) {
  v = std::clamp(v, 0.0f, 255.0f);
  const auto i = static_cast<int>(v);
  return static_cast<std::uint8_t>(i + (v - static_cast<float>(i) >= 0.5f ? 1 : 0));
}
// Source-over of (r, g, b) at alpha a onto one premultiplied pixel; nothing
// when a is not above 0.
inline void blend_over(std::uint8_t* p, float r, float g, float b, float a) {
  if (!(a > 0)) return;
  const float keep = 1.0f - a;
  p[0] = round_to_byte(r * a * 255.0f + keep * static_cast<float>(p[0]));
  p[1] = round_to_byte(g * a * 255.0f + keep * static_cast<float>(p[1]));
  p[2] = round_to_byte(b * a * 255.0f + keep * static_cast<float>(p[2]));
  p[3] = round_to_byte(a * 255.0f + keep * static_cast<float>(p[3]));
}
// Inline so that the renderers' loops over rows of pixels vectorise.
// The same at pixel centre (px, py).
inline float rounded_box_coverage_at(float px, float py, float cx, float cy, float hw, float hh, float rho) {
  // std::max, std::min and std::clamp spelt out on values, so that loops
  // over a row of pixels have no branches to keep them from vectorising.
  const float qx = std::fabs(px - cx) - (hw - rho), qy = std::fabs(py - cy) - (hh - rho);
  const float ox = qx < 0.0f ? 0.0f : qx, oy = qy < 0.0f ? 0.0f : qy;
  const float far = qx < qy ? qy : qx;
  const float d = (0.0f < far ? 0.0f : far) + std::sqrt(ox * ox + oy * oy) - rho;
  const float v = 0.5f - d;
  return v < 0.0f ? 0.0f : (1.0f < v ? 1.0f : v);
}
inline float rounded_box_coverage(std::uint32_t column, std::uint32_t row, float cx, float cy, float hw, float hh,
                                  float rho) {
  return rounded_box_coverage_at(static_cast<float>(column) + 0.5f, static_cast<float>(row) + 0.5f, cx, cy, hw, hh,
                                 rho);
}
bool is_right_to_left(std::span<const std::string> texts);
bool is_cjk(char32_t c);

}  // namespace cw::render
