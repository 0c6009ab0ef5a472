// The lanes the widget draws itself: the clip lane (clips, title cards,
// their labels, waveform, cut markers, trim handles and menu), the zoom and
// mask lanes, the chapters and the overlay layers, and their free space.
#pragma once

#include <optional>
#include <span>

#include "timeline/timeline.hpp"
#include "cw/ui/context.hpp"
#include "cw/ui/pointer.hpp"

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

// The zoom or mask lane of `kind` with its top at `top`: `lanes` is the
// visible rectangle of the lanes, `marks` the timeline times its drags snap
// to (every clip start, then the end).
struct EffectLaneArea {
  ui::Rect lanes;
  float top = 0;
  EffectKind kind = EffectKind::Zoom;
  ui::Id parent = 0;
  LaneGeometry geometry;
  std::span<const double> marks;
};
void paint_effect_lanes(ui::Ui& ui, TimelineState& state, TimelineHost& host, const EffectLaneArea& area,
                        std::optional<double>& seek);

// The chapters lane (22 points high from `top`): its marks and their drags,
// and on its free space a double-click that adds a chapter.
void paint_chapters_lane(ui::Ui& ui, TimelineState& state, TimelineHost& host, const ui::Rect& lanes,
                         float top, ui::Id base_id, const LaneGeometry& geometry, std::optional<double>& seek);

// The free space of the mask lane (from `mask_top`, when there are masks)
// and of the zoom lane or, without zooms, everything below `zoom_top`: the
// lane boxes, seeking, a double-click that adds a zoom, and their menus.
// Call after the items so that they take the pointer first.
void effect_lane_backgrounds(ui::Ui& ui, TimelineState& state, TimelineHost& host, const ui::Rect& widget,
                             std::optional<float> mask_top, float zoom_top, ui::Id parent,
                             const LaneGeometry& geometry, std::optional<double>& seek);
// The overlay tracks of the first scene, read once per project revision.
void refresh_lane_tracks(TimelineState& state, const TimelineHost& host);
// The layers lane: a row per overlay track from `first_row_top`, 44 apart,
// and the items on them with their gestures.
void paint_layers_lane(ui::Ui& ui, TimelineState& state, TimelineHost& host, const ui::Rect& lanes,
                       float first_row_top, ui::Id parent, const LaneGeometry& geometry,
                       std::optional<double>& seek);

// A press on a lane's free space: a double-click, a click or drag that
// seeks, or nothing (the release that ends a double-click is no click).
enum class FreeSpaceGesture : std::uint8_t { none, double_click, seek };
FreeSpaceGesture free_space_gesture(TimelineState& state, const ui::PointerResponse& r);

// The lane boxes alone, painted before the items.
void paint_effect_lane_boxes(const ui::Painter& painter, const ui::Rect& widget, std::optional<float> mask_top,
                             std::optional<float> zoom_top);

// The waveform's peak index for a source time, or none for a time that is
// not a number. Negative times give the first peak.
std::optional<std::size_t> peak_index(double source_ms, double covered_ms, std::size_t count);
// A waveform's height for a peak amplitude, as a share of the most: a 50 dB
// scale, on which speech is seen and silence still shows 4 %.
double waveform_level(double amplitude);

}  // namespace cw::studio
