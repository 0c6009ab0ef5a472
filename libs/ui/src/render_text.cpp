/*
 * Connects the UI's title text to the render library's text drawing. The callback set on the
 * context turns each request into the renderer's own type, has it drawn, and hands the pixels back
 * as a UI bitmap.
 */
#include "cw/ui/render_text.hpp"

namespace cw::ui {

render::TitleTextRequest to_render_request(const TitleTextRequest& r) {
  render::TitleTextRequest out;
  out.words.reserve(r.words.size());
  for (const auto& w : r.words) out.words.push_back({w.text, w.line, w.opacity, w.blur, w.color_index});
  out.subtitle_lines = r.subtitle_lines;
  for (std::size_t i = 0; i < 3; ++i)
    out.colors[i] = {r.colors[i][0], r.colors[i][1], r.colors[i][2], r.colors[i][3]};
  out.size = r.size;
  out.subtitle_opacity = r.subtitle_opacity;
  out.max_width = r.max_width;
  out.padding = r.padding;
  out.shadow = r.shadow;
  // No default case: a value outside the enum leaves the alignment that the new render request
  // starts with.
  switch (r.align) {
    case TitleAlign::Left:
      out.align = render::TextAlign::Left;
      break;
    case TitleAlign::Center:
      out.align = render::TextAlign::Center;
      break;
    case TitleAlign::Right:
      out.align = render::TextAlign::Right;
      break;
  }
  switch (r.font) {
    case TitleFont::SansSerif:
      out.font = render::FontKind::SansSerif;
      break;
  }
  return out;
}

void use_render_title_text(Context& ctx) {
  set_title_text_renderer(ctx, [](const TitleTextRequest& req) -> std::optional<TextBitmap> {
    std::optional<render::TextBitmap> bmp = render::render_title_text(to_render_request(req));
    // An empty result is passed on as empty, not as a zero-sized bitmap.
    if (!bmp) return std::nullopt;
    return TextBitmap{bmp->width, bmp->height, std::move(bmp->pixels)};
  });
}

}  // namespace cw::ui
