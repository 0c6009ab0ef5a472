// Drags on the timeline: applied each frame from the state at the press plus
// the pointer's movement, written into the project live, and ended with one
// undo step when the primary button goes up.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/timeline.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

// The end of a drag's turn: put back while the button is held, else one undo step.
template <class Drag>
void end_turn(ui::Ui& ui, TimelineState& st, TimelineHost& host, std::optional<Drag>& slot, Drag drag) {
  if (ui::button_down(ui, 0)) {
    slot = std::move(drag);
    ui.ctx().request_repaint();
    return;
  }
  st.snap_guide.reset();
  host.record_undo(std::move(drag.snapshot));
}

// Applies the effect drag (clip edges, zooms, masks) for this frame; sets `snap_guide` when one snapped.
void apply_drags(ui::Ui& ui, TimelineState& state, TimelineHost& host, const LaneGeometry& g);

// The drag of a clip edge pressed at `press_x`, for the segment at `pos` of
// the host's segments.
EffectDrag clip_edge_drag(const TimelineHost& host, std::size_t pos, bool edge_is_start, float press_x);

// The drag of a zoom or mask, or none when no item has the id. `marks` are
// the widget's marks; the other items' edges are added to them.
std::optional<EffectDrag> move_effect_item(const TimelineHost& host, EffectKind kind, std::string_view id,
                                           EffectDragMode mode, float press_x, std::vector<double> marks);

}  // namespace cw::studio
