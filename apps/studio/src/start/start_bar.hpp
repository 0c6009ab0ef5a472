// The start screen's bar: its place, the close button, the dividers, the
// source tiles and the device menu.
//
// Threads: UI thread only.
#pragma once

#include <optional>
#include <span>

#include "cw/ui/icons.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {

// Palette colour n.
inline ui::Color pal(const ui::Palette& p, int n) {
  return p.colors[static_cast<std::size_t>(n)];
}

// The bar in an area: centred, min(bar_width, width − 20) wide, 62 high, 10 above the bottom.
ui::Rect bar_place(const ui::Rect& area, float bar_width);
// One 1 × 40 divider.
void bar_divider(ui::Ui& row);
// One 66 × 46 tile.
ui::Response source_tile(ui::Ui& row, ui::Icon icon, std::string_view label, bool selected);
// The rows of the device popup: one per device; a click records that device.
void device_menu(ui::Ui& ui, std::span<const SourceEntry> devices, StartScreenState& state,
                 std::optional<StartAction>& action);

inline constexpr std::string_view kDeviceNotice =
    "Connect an iPhone or iPad with a cable, unlock it and tap Trust, then click Device again";

}  // namespace cw::studio
