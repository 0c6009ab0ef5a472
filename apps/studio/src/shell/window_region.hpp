// The compact window's shape: the rounded rectangles of its bars and the
// cards floated over them, given to the window system only when they change.
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "cw/platform/window_modes.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// The region last given to the window system.
struct WindowShape {
  struct NoHandle {};
  struct NothingApplied {};
  struct NoRegion {};
  using Applied = std::vector<platform::RoundedRect>;
  using State = std::variant<NoHandle, NothingApplied, NoRegion, Applied>;
  State state;
  std::uint64_t window = 0;
  [[nodiscard]] bool has_handle() const { return !std::holds_alternative<NoHandle>(state); }
};

// Stands for the window system: applies a region to the native window
// (platform::set_window_region in the program).
using RegionSetter = std::function<bool(std::uint64_t, std::span<const platform::RoundedRect>)>;

// Rounded rectangles in points (with radius) to window pixels.
struct RegionRect {
  ui::Rect rect;
  float radius = 0;
};
std::vector<platform::RoundedRect> region_pixels(std::span<const RegionRect> rects, float pixels_per_point);

// Gives the window `bars` (none: the plain rectangular window) with the
// `cards` drawn over it this frame, when that differs from what it has. A
// wanted region that comes out empty leaves the window as it is; a refused
// one is tried again next frame.
void apply_window_region(WindowShape& shape, const RegionSetter& set_region,
                         std::optional<std::vector<RegionRect>> bars, std::span<const ui::Rect> cards,
                         float pixels_per_point);

}  // namespace cw::studio
