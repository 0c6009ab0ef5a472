// The general section's pieces (see cw/studio/panels.hpp for the panel).
// UI thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The speeds the Speed chips offer, and the chip text of one ("1.5×").
inline constexpr std::array<double, 6> speed_choices{1, 1.5, 2, 3, 4, 8};
std::string speed_chip_label(double speed);

// After a speed change: the playhead on the same source moment `source_ms`
// (the first segment holding it), also for the preview's sound. Nothing
// when no segment holds it.
void keep_playhead_on(Editor& e, std::optional<double> source_ms);

// The wallpaper categories of `names` in the chips' order: "Windows", the
// program's preferred ones, then the rest by bytes.
std::vector<std::string> wallpaper_categories(std::span<const std::string> names);

// The editor of the stored "system" kind: categories, random pick, tiles.
void wallpaper_chooser(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
