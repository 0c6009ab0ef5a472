// Shaping, measuring and rasterising text with a FontSet: runs by face,
// HarfBuzz shaping, glyph coverage on float canvases, box blur and blending
// into premultiplied RGBA bitmaps. Pure apart from the font caches; any
// thread may call.
#pragma once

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

// A float canvas of coverage in 0..1.
struct Coverage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> values;

  Coverage() = default;
  Coverage(std::uint32_t w, std::uint32_t h) : width(w), height(h), values(std::size_t{w} * h, 0.0f) {}
  void clear() { std::fill(values.begin(), values.end(), 0.0f); }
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
// Source-over of (r, g, b) at alpha a onto one premultiplied pixel.
void blend_over(std::uint8_t* pixel, float r, float g, float b, float a);
float rounded_box_coverage(std::uint32_t column, std::uint32_t row, float cx, float cy, float half_width,
                           float half_height, float radius);
bool is_right_to_left(std::span<const std::string> texts);
bool is_cjk(char32_t c);

}  // namespace cw::render
