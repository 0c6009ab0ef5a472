// The text bitmaps of titles, captions and keyboard-shortcut labels, drawn
// with the held fonts. Each returns nothing when there is nothing to draw,
// when a size or width is not a finite number, or when the bitmap would be
// beyond max_text_bitmap_side. Any thread may call.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cw/render/text/text.hpp"

namespace cw::render {

enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct TitleWord {
  std::string text;
  std::uint64_t line = 0;  // words of different keys never share a line
  float opacity = 1.0f;
  float blur = 0.0f;
  std::uint8_t color_index = 0;  // 0 text, 1 accent
};

struct TitleTextRequest {
  std::vector<TitleWord> words;
  std::vector<std::string> subtitle_lines;
  std::array<Color, 3> colors{};  // text, accent, subtitle
  float size = 0.0f;
  float subtitle_opacity = 1.0f;
  float max_width = 0.0f;
  float padding = 0.0f;
  bool shadow = false;
  TextAlign align = TextAlign::Left;
  FontKind font = FontKind::SansSerif;
};

// What one drawing pass writes into.
struct TextCanvas {
  TextBitmap& bitmap;
  Coverage* shadow_mask = nullptr;
};

void draw_text_pass(TextCanvas& canvas, const FontSet& set, std::string_view text, float pen_x,
                    float baseline_y, const Color& color, float opacity, float blur);
std::optional<TextBitmap> render_title_text(const TitleTextRequest& request);

struct CaptionWord {
  std::string text;
  float reveal = 1.0f;
  float offset = 0.0f;  // in units of 0.33 × size, down
  bool shown = true;
  bool highlighted = false;
};

struct CaptionTextRequest {
  std::vector<CaptionWord> words;
  Color text_color;
  Color highlight_color;
  Color background_color;
  float size = 0.0f;
  float max_width = 0.0f;
  bool highlight_box = false;
  bool shadow = false;
  bool grow = false;
  FontKind font = FontKind::SansSerif;
};

std::optional<TextBitmap> render_caption_text(const CaptionTextRequest& request);

struct TextLayerRequest {
  std::vector<std::string> keys;
  Color text_color;
  Color background_color;
  float size = 0.0f;  // key cap height
  float max_width = 0.0f;
  FontKind font = FontKind::SansSerif;
};

struct KeyCapLayout {
  std::vector<float> widths;
  FontSet label_set;
  float gap = 0.0f;
  float total_width = 0.0f;
};

KeyCapLayout layout_key_caps(const std::vector<const FontFace*>& faces, const std::vector<std::string>& keys,
                             float cap_height);
std::optional<TextBitmap> render_text_layer(const TextLayerRequest& request);

}  // namespace cw::render
