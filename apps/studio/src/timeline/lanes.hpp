// The lanes the widget draws itself: the clip lane (clips, title cards,
// their labels, waveform, cut markers, trim handles and menu).
#pragma once

#include <optional>

#include "timeline/timeline.hpp"
#include "cw/ui/context.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

struct ClipLaneArea {
  ui::Rect widget;  // the widget's rectangle; lane y values are offsets from its top
  ui::Id id = 0;    // the widget's id
  LaneGeometry geometry;
};

// Paints and handles the clip lane; a click or scrub sets `seek`.
void clip_lane(ui::Ui& ui, TimelineState& state, TimelineHost& host, const ClipLaneArea& area,
               std::optional<double>& seek);

// The waveform's peak index for a source time, or none for a time that is
// not a number. Negative times give the first peak.
std::optional<std::size_t> peak_index(double source_ms, double covered_ms, std::size_t count);

}  // namespace cw::studio
