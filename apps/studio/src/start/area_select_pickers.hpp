// The shell's side of picking: the pickers it keeps while the start screen
// stays, their overlay windows over the primary display with its still
// picture, and the picked window's frame read again once it is in front.
//
// Threads: UI thread.
#pragma once

#include <optional>
#include <span>

#include "cw/platform/displays.hpp"
#include "cw/ui/window.hpp"
#include "start/area_select.hpp"
#include "start/window_select.hpp"

namespace cw::studio {

inline constexpr std::uint64_t kAreaOverlayId = 0xA12EA;
inline constexpr std::uint64_t kWindowOverlayId = 0x3170;

// A picked window brought to the front, whose frame is looked up again on
// the next frames (it may move or grow as it comes up).
struct RaisedWindow {
  platform::WindowInfo window;
  RecordingRequest request;
  int tries = 0;
};

struct Pickers {
  std::optional<AreaPicker> area;
  std::optional<WindowPicker> window;
  std::optional<RaisedWindow> raised;
};

// The primary display of `displays` (else the first) as a rectangle, and
// its number; none without displays.
std::optional<std::pair<ui::Rect, std::uint32_t>> picking_display(
    std::span<const platform::DisplayInfo> displays);
// The pickers over the primary of `displays` (the start screen's, as its
// scan found them); nothing without displays.
void start_area_picking(Pickers& pickers, ui::Context& ctx, RecordingRequest request,
                        std::span<const platform::DisplayInfo> displays);
void start_window_picking(Pickers& pickers, ui::Context& ctx, RecordingRequest request,
                          std::span<const platform::DisplayInfo> displays);
// The display's still picture as the texture "screen-backdrop"; none when it cannot be read.
std::optional<ui::TextureId> load_screen_backdrop(ui::Context& ctx, const ui::Rect& display);

// One frame of the pickers; gives the completed request when one is picked
// (the shell then begins the recording).
std::optional<RecordingRequest> run_pickers(Pickers& pickers, ui::Context& ctx, ui::WindowFrame& frame);

}  // namespace cw::studio
