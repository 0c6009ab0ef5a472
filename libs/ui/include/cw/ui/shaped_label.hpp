// Labels for texts whose scripts join or reorder (right-to-left, Indic,
// South-East Asian). Such texts are shaped and rasterised by the renderer's
// title-text renderer, plugged in as a function, uploaded once per key as a
// texture and then only drawn. Textures of keys that went undrawn in a frame
// are freed at its end, so resizing a panel does not leave one texture per
// width behind. Other texts are ordinary labels.
//
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/ui/layout.hpp"

namespace cw::ui {

// What the label asks of the renderer (the renderer's title-text request).
struct TitleWord {
  std::string text;
  std::uint32_t line = 0;
  float opacity = 1;
  float blur = 0;
  std::uint8_t color_index = 0;
  friend bool operator==(const TitleWord&, const TitleWord&) = default;
};
enum class TitleAlign : std::uint8_t { Left, Center, Right };
enum class TitleFont : std::uint8_t { SansSerif };
struct TitleTextRequest {
  std::vector<TitleWord> words;
  std::vector<std::string> subtitle_lines;
  float subtitle_opacity = 0;
  std::array<std::array<float, 4>, 3> colors{};  // straight RGBA in 0..1
  float size = 14;                               // pixels
  float max_width = 0;                           // pixels
  float padding = 1;
  bool shadow = false;
  TitleAlign align = TitleAlign::Left;
  TitleFont font = TitleFont::SansSerif;
};
// Premultiplied RGBA, top row first, width × height × 4 bytes.
struct TextBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
using TitleTextRenderer = std::function<std::optional<TextBitmap>(const TitleTextRequest&)>;

// Plugs the renderer in for this context. Without one, shaped texts fall
// back to ordinary labels.
void set_title_text_renderer(Context& ctx, TitleTextRenderer renderer);

void shaped_label(Ui& ui, std::string_view text, Color color);

// Routing rules, exposed for tests and callers that size rows.
bool needs_shaping(std::string_view text);
bool is_right_to_left(std::string_view text);

// The cache key: compared whole, never by a hash alone.
struct ShapedLabelKey {
  std::string text;
  std::uint32_t pixel_width = 0;
  std::uint32_t font_size_tenths = 0;
  std::uint32_t color = 0;
  friend bool operator==(const ShapedLabelKey&, const ShapedLabelKey&) = default;
};
ShapedLabelKey shaped_label_key(std::string_view text, float available_width, float pixels_per_point,
                                Color color);
TitleTextRequest shaped_label_request(std::string_view text, Color color, float label_width,
                                      float pixels_per_point);

// Textures held by the context's shaped-label cache (for tests and the note).
std::size_t shaped_label_textures(Context& ctx);

}  // namespace cw::ui
