// Area and window picking: the overlays drawn over a still picture of the
// primary display, on which the user drags out an area or clicks a window.
//
// Threads: UI thread; the overlays keep their state in the pickers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/platform/geometry.hpp"
#include "cw/platform/windows.hpp"
#include "cw/ui/ui.hpp"
#include "start/recording_request.hpp"

namespace cw::studio {

namespace pick_outcome {
struct Pending {};
struct Cancelled {};
struct Window {
  platform::WindowInfo window;
};
// Desktop points, corners ordered and inside the display.
struct Area {
  ui::Rect rect;
};
}  // namespace pick_outcome
using PickOutcome =
    std::variant<pick_outcome::Pending, pick_outcome::Cancelled, pick_outcome::Window, pick_outcome::Area>;

struct AreaPicker {
  std::optional<ui::TextureId> backdrop;
  ui::Rect display_rect;
  std::optional<ui::Vec2> anchor;     // overlay points
  std::optional<ui::Rect> selection;  // overlay points
  std::uint32_t display_id = 0;
  RecordingRequest request;
};

// Colours of both overlays (premultiplied).
inline constexpr ui::Color kOverlayDim{0, 0, 0, 90};
inline constexpr ui::Color kLabelFill{24, 24, 35, 240};  // 25, 25, 37 at alpha 240

// A box with a centred text, corner radius `radius`.
void draw_label(ui::Ui& ui, const ui::Rect& box, float radius, std::string_view text, float size);
// Fills R around `hole` with the dim colour.
void dim_around(const ui::Painter& painter, const ui::Rect& r, const ui::Rect& hole);
// Cancel on Escape or a close of the overlay's window; it beats a pick.
void cancel_on_escape(ui::Ui& ui, bool close_requested, PickOutcome& outcome);

// One frame of the area overlay over `ui`'s whole area (R); `origin` is
// the overlay window's corner on the screen (O).
void area_selection_overlay(ui::Ui& ui, AreaPicker& picker, ui::Vec2 origin, bool close_requested,
                            PickOutcome& outcome);

}  // namespace cw::studio
