/*
 * Draws gradient swatches, wallpaper tiles and shadow sliders, and writes what the user picks into
 * the editor's project. A swatch gets its colours from swatch_colors, which places each mesh point
 * along the gradient and blends the nearest stops. Colours, vertices and triangle indices are
 * built separately and meet only in the mesh call, so all three must keep the same 9 by 9
 * row-by-row numbering. Clicks are committed as edits with the frame's time, while the sliders go
 * through slider_edit.
 */
#include "sidebar/background_look.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "cw/render/color.hpp"
#include "cw/session/assets.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/panel_tiles.hpp"

namespace cw::studio {

namespace {

constexpr std::array<std::string_view, 2> preset_names = {"Indigo", "Mint Peach"};

ui::Rect shrink(const ui::Rect& r, float by) {
  return {{r.min.x + by, r.min.y + by}, {r.max.x - by, r.max.y - by}};
}

ui::Color pal(ui::Role r) {
  return ui::active_palette()[r];
}

// Turns a channel of 0 to 1 into a byte, rounding to nearest: 0.5 gives 127.5 and so 128. The
// clamp comes before the cast because a value outside a byte's range would wrap.
std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L));
}

struct StopColor {
  render::Color color;
  float at = 0;
};

// Finds the first stop at or past t and blends towards it from the stop before. Outside the stops
// the nearest end colour holds. The list must not be empty and must be in ascending order. With
// stops at 0.2 and 0.6, t = 0.3 gives f = 0.25, a quarter of the way to the second colour.
render::Color sample(const std::vector<StopColor>& stops, float t) {
  const auto hit = std::find_if(stops.begin(), stops.end(), [&](const StopColor& s) { return s.at >= t; });
  if (hit == stops.begin()) return hit->color;
  if (hit == stops.end()) return stops.back().color;
  const StopColor& prev = *(hit - 1);
  // The floor keeps the division bounded when two stops lie almost on top of each other.
  const float f = (t - prev.at) / std::max(hit->at - prev.at, 0.000001f);
  const auto mix = [&](float a, float b) { return a + (b - a) * f; };
  return {mix(prev.color.r, hit->color.r), mix(prev.color.g, hit->color.g), mix(prev.color.b, hit->color.b),
          1};
}

// Compares positions and colour text exactly and in order. The gradient's start and end are not
// looked at, so a preset still counts as selected when only its direction differs.
bool same_stops(const project::Gradient& a, const project::Gradient& b) {
  return a.stops.size() == b.stops.size() &&
         std::equal(a.stops.begin(), a.stops.end(), b.stops.begin(),
                    [](const project::GradientStop& x, const project::GradientStop& y) {
                      return x.at == y.at && x.color == y.color;
                    });
}

// The swatch's mesh indices: two triangles per cell of the 8 × 8 cells.
const std::vector<std::uint16_t>& swatch_indices() {
  // Built on first use and then shared by each swatch, since the indices do not depend on size or
  // colour.
  static const std::vector<std::uint16_t> indices = [] {
    std::vector<std::uint16_t> out;
    for (std::uint16_t r = 0; r < 8; ++r)
      for (std::uint16_t c = 0; c < 8; ++c) {
        // The cell's top-left vertex; a row holds 9 vertices, so the one below is 9 further on.
        // Row 1, column 2 gives 11, and the triangles 11, 12, 20 and 12, 21, 20.
        const auto i = static_cast<std::uint16_t>(9 * r + c);
        out.insert(out.end(), {i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 9),
                               static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 10),
                               static_cast<std::uint16_t>(i + 9)});
      }
    return out;
  }();
  return indices;
}

void swatch(ui::Ui& ui, std::string_view name, const project::Gradient& preset, bool selected, Editor& e) {
  const ui::Response r = ui.allocate_exact_size({64, 40}, ui::Sense::Click);
  std::array<ui::Vec2, 81> vertices{};
  for (int row = 0; row < 9; ++row)
    for (int col = 0; col < 9; ++col)
      vertices[static_cast<std::size_t>(9 * row + col)] = {r.rect.min.x + col * 0.125f * r.rect.width(),
                                                           r.rect.min.y + row * 0.125f * r.rect.height()};
  const std::array<ui::Color, 81> colors = swatch_colors(preset);
  const ui::Painter painter = ui.painter();
  painter.mesh_colored(vertices, swatch_indices(), colors);
  const float width = selected ? 2.0f : 1.0f;
  const ui::Color edge =
      selected ? pal(ui::Role::accent_hover) : pal(r.hovered ? ui::Role::text_muted : ui::Role::border);
  // Moving the rectangle in by half the line width keeps a line centred on its edge within the
  // allotted area, so the thicker selected outline does not spill out.
  painter.rect_stroke(shrink(r.rect, width / 2), 2, {width, edge});
  ui.hover_text(r, name);
  if (!r.clicked) return;
  e.apply(edits::commit(e.doc,
                        [&](project::Project& p) -> project::ProjectResult<void> {
                          p.config.styles.background.gradient = preset;
                          return {};
                        }),
          frame_time(ui));
}

}  // namespace

// Projects each mesh point onto the line from start to end and clamps the result to 0 to 1. From
// (0, 0) to (1, 1), the middle point gives (0.5 + 0.5) / 2 = 0.5.
std::array<ui::Color, 81> swatch_colors(const project::Gradient& g) {
  std::vector<StopColor> stops;
  stops.reserve(g.stops.size());
  // A colour that does not parse becomes opaque black, so the stop keeps its place in the blend.
  for (const project::GradientStop& s : g.stops)
    stops.push_back(
        {render::parse_hex_color(s.color).value_or(render::Color{0, 0, 0, 1}), static_cast<float>(s.at)});
  std::array<ui::Color, 81> out{};
  const double dx = g.end.x - g.start.x;
  const double dy = g.end.y - g.start.y;
  // When start and end coincide the floor avoids dividing by zero; t is then 0 for each point and
  // the swatch is one flat colour.
  const double len2 = std::max(dx * dx + dy * dy, 0.000001);
  for (int row = 0; row < 9; ++row)
    for (int col = 0; col < 9; ++col) {
      ui::Color& c = out[static_cast<std::size_t>(9 * row + col)];
      c = {0, 0, 0, 255};
      // sample needs at least one stop, so a gradient without any stays opaque black.
      if (stops.empty()) continue;
      const double t =
          std::clamp(((col / 8.0 - g.start.x) * dx + (row / 8.0 - g.start.y) * dy) / len2, 0.0, 1.0);
      const render::Color s = sample(stops, static_cast<float>(t));
      c = {channel(s.r), channel(s.g), channel(s.b), 255};
    }
  return out;
}

void gradient_preset_swatches(ui::Ui& ui, const project::Gradient& current, Editor& e) {
  ui.horizontal_wrapped([&](ui::Ui& row) {
    for (std::string_view name : preset_names)
      if (const std::optional<project::Gradient> preset = project::gradient_preset(name))
        swatch(row, name, *preset, same_stops(*preset, current), e);
  });
}

void wallpaper_tiles(ui::Ui& ui, std::span<const std::string> names, std::string_view current, Editor& e,
                     float tile_size, std::size_t columns) {
  tile_grid(ui, names.size(), std::max<std::size_t>(columns, 1), [&](ui::Ui& cell, std::size_t i) {
    const std::string& name = names[i];
    const auto path = session::background_image_path(e.session->asset_roots, name);
    // Leaves only this cell's callback; the grid carries on with the next tile.
    if (!thumbnail_tile(cell, path, name, tile_size, name == current).clicked) return;
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            p.config.styles.background.system_name = name;
                            return {};
                          }),
            frame_time(cell));
  });
}

void advanced_shadow_settings(ui::Ui& ui, Editor& e) {
  struct Row {
    std::string_view label;
    // A member pointer lets one loop body both read and write the field that its row stands for.
    double project::Shadow::*field;
    double min, max, reset;
    std::string_view suffix;
  };
  static constexpr std::array<Row, 3> rows = {{
      {"Shadow Distance", &project::Shadow::distance, 0, 100, 25, ""},
      {"Shadow Angle", &project::Shadow::angle, 0, 180, 45, "°"},
      {"Shadow Blur", &project::Shadow::blur, 0, 30, 20, ""},
  }};
  for (const Row& row : rows) {
    double value = e.project().config.styles.shadow.*row.field;
    const ui::SliderRowResult s =
        ui::slider_row(ui, row.label, value, row.min, row.max, row.reset, row.suffix);
    // The lambda captures value by reference, so it writes what the slider row left there this
    // frame.
    slider_edit(e, ui, s.response, s.reset, true,
                [&](project::Project& p) { p.config.styles.shadow.*row.field = value; });
  }
}

}  // namespace cw::studio
