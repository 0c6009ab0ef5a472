// The preview area: the frame at the playhead drawn by the compositor into
// its target, shown by the toolkit as a native texture fitted into the
// central area; a click plays or pauses. UI thread.
#pragma once

#include <optional>

#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The crop controls' row above the picture, as high as its buttons, with its space.
inline constexpr float crop_row_height = 32 + 6;

// The image's rectangle for a preview of aspect `aspect` at `scale` in `area`,
// centred on it.
ui::Rect fit_preview(const ui::Rect& area, double aspect, float scale);

// The zoom level the last composed frame shows; the badge shows from 1.02.
double preview_zoom_level(const engine::ZoomTrack& track);
inline bool shows_zoom_badge(double level) {
  return level >= 1.02;
}

// The window's new inside height and outer position when the preview area is
// too short at start; none when it need not grow.
struct StartupGrowth {
  ui::Vec2 inner_size;
  ui::Vec2 outer_position;
};
std::optional<StartupGrowth> startup_growth(float area_height, const ui::Rect& inner, ui::Vec2 monitor);

// Renders the playhead's frame when it is not the one shown.
void render_preview(Editor& e, EditorTime now);
// The whole area, drawn into `ui` (the central panel's inside).
void preview_area(ui::Ui& ui, Editor& e, ui::WindowFrame& frame);

}  // namespace cw::studio
