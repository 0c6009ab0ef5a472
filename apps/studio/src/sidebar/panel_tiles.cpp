/*
 * Draws square image tiles with a text fallback, a progress ring to lay over a tile, and credit
 * links. The label text, the crop and the arc come from plain functions without drawing, which the
 * drawing functions then use. A grid cell draws thumbnail_tile first and passes the rectangle it
 * returns to progress_ring, which paints over it and so has to come second.
 */
#include "sidebar/panel_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cw/ui/grid.hpp"
#include "cw/ui/links.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/path_textures.hpp"
#include "fmt/format.h"

namespace cw::studio {

namespace {

using ui::Role;

constexpr float tile_rounding = 9;

// A negative `by` shrinks the rectangle, which puts the hover outline inside the tile.
ui::Rect grown(const ui::Rect& r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

// The same colour at 60 % of its opacity.
ui::Color dimmed(ui::Color c) {
  // Adding 0.5 before the cast rounds to the nearest value: 255 gives 153. All four channels
  // shrink together, which keeps the hue only for colours premultiplied by their alpha.
  const auto f = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(v * 0.6 + 0.5, 255.0)); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

// A label without a slash is used whole; one that ends in a slash gives an empty part.
std::string_view last_part(std::string_view label) {
  const auto slash = label.rfind('/');
  return slash == std::string_view::npos ? label : label.substr(slash + 1);
}

}  // namespace

std::string tile_placeholder(std::string_view label) {
  const std::string_view part = last_part(label);
  std::size_t end = 0;
  // Counts UTF-8 characters rather than bytes: the inner loop takes the continuation bytes
  // (10xxxxxx) after each first byte, so the cut does not split a character.
  for (int n = 0; n < 8 && end < part.size(); ++n) {
    ++end;
    while (end < part.size() && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(part.substr(0, end));
}

// The loops also strip repeated ends: "sky/deep-blue.png.jpg" gives "deep blue".
std::string tile_hover_text(std::string_view label) {
  std::string_view part = last_part(label);
  while (part.ends_with(".jpg")) part.remove_suffix(4);
  while (part.ends_with(".png")) part.remove_suffix(4);
  std::string text(part);
  std::ranges::replace(text, '-', ' ');
  return text;
}

// A 400 × 200 image gives u from 0.25 to 0.75 and the full range of v. A size of 0 counts as 1, so
// that neither division is by zero.
ui::Rect centred_square_uv(std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
  if (w > h) return {{(1 - h / w) / 2, 0}, {(1 + h / w) / 2, 1}};
  return {{0, (1 - w / h) / 2}, {1, (1 + w / h) / 2}};
}

ui::Response thumbnail_tile(ui::Ui& ui, const std::optional<std::filesystem::path>& path,
                            std::string_view label, float side, bool selected) {
  const ui::Palette p = ui::active_palette();
  ui::Response r = ui.allocate_exact_size({side, side}, ui::Sense::Click);
  ui::Painter paint = ui.painter();
  std::optional<ui::PathTexture> texture;
  if (path) texture = ui::path_texture(ui.ctx(), *path, 256);
  if (texture) {
    paint.image_uv(texture->id, r.rect, centred_square_uv(texture->width, texture->height), tile_rounding);
    paint.rect_stroke(grown(r.rect, 1.5f), tile_rounding + 1.5f, ui::Stroke{3, p[Role::panel]});
  } else {
    paint.rect_filled(r.rect, tile_rounding, p[Role::surface]);
    const ui::Galley g = ui.ctx().layout(tile_placeholder(label), 9);
    const ui::Vec2 c = r.rect.center();
    paint.text({c.x - g.size.x / 2, c.y - g.size.y / 2}, g, p[Role::text_muted]);
  }
  // Selection goes before hover, so a selected tile keeps its outline under the pointer.
  if (selected) {
    paint.rect_stroke(grown(r.rect, 2), tile_rounding, ui::Stroke{2, p[Role::text]});
  } else if (r.hovered) {
    paint.rect_stroke(grown(r.rect, -0.75f), tile_rounding, ui::Stroke{1.5f, p[Role::text_muted]});
  }
  if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
  ui.hover_text(r, tile_hover_text(label));
  return r;
}

float ring_radius(const ui::Rect& rect) {
  const float w = rect.max.x - rect.min.x;
  const float h = rect.max.y - rect.min.y;
  // With a NaN height the width alone counts. A side of 100 gives a radius of 18; sides below
  // about 56 get 10, and those above about 122 get 22.
  const float side = std::isnan(h) ? w : std::min(w, h);
  return std::clamp(side * 0.18f, 10.0f, 22.0f);
}

std::vector<ui::Vec2> ring_arc(ui::Vec2 c, float radius, bool determinate, float fraction, double time) {
  constexpr float turn = 2 * std::numbers::pi_v<float>;
  // Known progress starts at the top and, as y grows downwards, runs clockwise. Otherwise the
  // start angle moves with `time`.
  const float start = determinate ? -std::numbers::pi_v<float> / 2 : static_cast<float>(time) * 5;
  // A fraction of 0 still draws 2 % of the ring, so that a mark is visible from the start. Nothing
  // caps the fraction at 1 here; the photo grid does so before its call.
  const float sweep = determinate ? std::max(fraction, 0.02f) * turn : turn / 4;
  // 48 segments make a full turn, so the quarter arc has 12 segments and 13 points.
  const auto n = std::max(static_cast<int>(std::ceil(sweep / turn * 48)), 2);
  std::vector<ui::Vec2> points;
  points.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float a = start + static_cast<float>(i) * sweep / static_cast<float>(n);
    points.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
  return points;
}

void progress_ring(ui::Ui& ui, const ui::Rect& rect, bool determinate, float fraction) {
  const ui::Palette p = ui::active_palette();
  ui::Painter paint = ui.painter();
  paint.rect_filled(rect, tile_rounding, dimmed(p[Role::bg]));
  const ui::Vec2 c = rect.center();
  const float r = ring_radius(rect);
  paint.circle_stroke(c, r, ui::Stroke{3, dimmed(p[Role::text_faint])});
  paint.polyline(ring_arc(c, r, determinate, fraction, ui.ctx().input_time()), false,
                 ui::Stroke{3, p[Role::accent]});
  if (determinate) {
    const ui::Galley g = ui.ctx().layout(fmt::format("{}%", std::nearbyint(fraction * 100.0)), 11);
    paint.text({c.x - g.size.x / 2, c.y + r + 12 - g.size.y / 2}, g, p[Role::text]);
  }
  // The arc moves only while frames keep coming, so each ring drawn asks for the next frame.
  ui.ctx().request_repaint();
}

void link_label(ui::Ui& ui, std::string_view text, std::string_view link, platform::LinkOpener& opener) {
  const ui::Response r = ui::hyperlink(ui, text);
  ui.hover_text(r, link);
  // Links come from outside (credits, replies): only web links are opened.
  if (r.clicked && platform::is_web_link(link)) (void)opener.open(link);
}

void tile_grid(ui::Ui& ui, std::size_t count, std::size_t per_row,
               ui::FunctionRef<void(ui::Ui&, std::size_t)> cell) {
  ui::grid(ui, count, per_row, {8, 8}, cell);
}

}  // namespace cw::studio
