// Pieces of the General section the background panel draws: the gradient
// preset swatches, the wallpaper tiles and the shadow sliders. Each edits
// the editor's project through the sidebar's edit patterns and keeps no
// state between frames. UI thread only.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "cw/project/geometry.hpp"
#include "cw/ui/color.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// A swatch's 9 × 9 mesh colours, row by row, sampling `g` diagonally across
// the unit square by its own start and end.
std::array<ui::Color, 81> swatch_colors(const project::Gradient& g);

// The built-in presets in a wrapping row; `current` is the background's
// gradient this frame. A click writes the preset's whole gradient.
void gradient_preset_swatches(ui::Ui& ui, const project::Gradient& current, Editor& e);

// The wallpapers as tiles of `tile_size` points, `columns` to a row (0
// counts as 1); a click writes the name as the background's system name.
void wallpaper_tiles(ui::Ui& ui, std::span<const std::string> names, std::string_view current, Editor& e,
                     float tile_size, std::size_t columns);

// The shadow's distance, angle and blur sliders.
void advanced_shadow_settings(ui::Ui& ui, Editor& e);

}  // namespace cw::studio
