// The image tiles of the wallpaper and photo grids, the download ring laid
// over a tile, and the credit link. They keep nothing between frames. UI
// thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/platform/shell.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// A square tile of `side`: the centred square of the image at `path`, or
// while there is none (no path, loading, unreadable) the placeholder text.
ui::Response thumbnail_tile(ui::Ui& ui, const std::optional<std::filesystem::path>& path,
                            std::string_view label, float side, bool selected);

// The tile's placeholder: the first 8 characters of the label's last part.
std::string tile_placeholder(std::string_view label);
// The tile's hover text: the last part without ".jpg"/".png" ends, "-" as " ".
std::string tile_hover_text(std::string_view label);
// The texture's part that shows its centred square (u0, v0, u1, v1).
ui::Rect centred_square_uv(std::uint32_t width, std::uint32_t height);

// A scrim over `rect` with a ring: the fraction done and its percentage, or
// a turning quarter arc when the progress is not known yet.
void progress_ring(ui::Ui& ui, const ui::Rect& rect, bool determinate, float fraction);
float ring_radius(const ui::Rect& rect);
// The arc's points around `c`.
std::vector<ui::Vec2> ring_arc(ui::Vec2 c, float radius, bool determinate, float fraction, double time);

// `text` as a link to `link` (its hover text); a primary click opens web
// links only, through `opener`.
void link_label(ui::Ui& ui, std::string_view text, std::string_view link, platform::LinkOpener& opener);

// Tiles in rows of `per_row` with 8 × 8 points between them.
void tile_grid(ui::Ui& ui, std::size_t count, std::size_t per_row,
               ui::FunctionRef<void(ui::Ui&, std::size_t)> cell);

}  // namespace cw::studio
