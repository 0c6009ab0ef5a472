// The mask and zoom lanes: one box per clip piece an item covers, its
// label, the gestures that select it, seek, open its menu and start a move
// or an edge trim (the drag runs in drags.cpp); their free space, adding a
// zoom, the items' and the free space's menus.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/project/project.hpp"
#include "cw/ui/paint_memo.hpp"
#include "timeline/drags.hpp"
#include "timeline/lanes.hpp"
#include "timeline/selection.hpp"

namespace cw::studio {

// An item's clip pieces in timeline time (in source order), for its source span.
struct EffectPieces {
  std::string id;  // the item's
  double source_start_ms = 0;
  double source_end_ms = 0;
  std::vector<std::pair<double, double>> pieces;
  std::vector<std::pair<double, double>> lane_ms;  // the same on the lane
};

// What the two lanes keep between frames.
struct EffectLanesState {
  // The item whose menu is open.
  std::optional<std::pair<EffectKind, std::string>> menu;
  // The snap marks of the axis at `marks_revision`: every clip start, then the end.
  std::vector<double> marks;
  std::optional<std::uint64_t> marks_revision;
  // The video segments of the axis ordered by source start, with the
  // largest source end up to each: the lanes find an item's pieces by bisecting.
  std::vector<std::uint32_t> by_source;
  std::vector<double> by_source_max_end;
  std::optional<std::uint64_t> by_source_revision;
  // Each item's pieces for the axis at `pieces_revision`, zooms' then
  // masks', by the item's place in its list (found again when another item
  // takes the place): an item over many slices is not found again every frame.
  std::array<std::vector<EffectPieces>, 2> pieces;
  std::optional<std::uint64_t> pieces_revision;
  // The items as the last idle frame painted them, zooms' then masks'.
  std::array<ui::PaintMemo, 2> memos;
};

inline constexpr float kEffectLaneHeight = 56;

float mask_lane_height(const TimelineState& state, const TimelineHost& host);
float zoom_lane_height(const TimelineState& state, const TimelineHost& host);
LaneActions mask_lane(LaneFrame& frame, float top, float height);
// Without zooms the lane has no height, and the free space below the lanes
// is its own: a double-click there adds a zoom.
LaneActions zoom_lane(LaneFrame& frame, float top, float height);

// The snap marks of the axis, made again only with it.
std::span<const double> effect_marks(TimelineState& state);
// The items of the lane of `kind` with its top at `top` (sensed before the
// lane's free space); a click seeks.
void paint_effect_items(LaneFrame& frame, float top, EffectKind kind, std::optional<double>& seek);

// A zoom or mask as its lane lists it: id and source range.
struct EffectSpan {
  std::string id;
  double source_start_ms = 0;
  double source_end_ms = 0;
};
// The first scene's zooms or masks in stored order.
std::vector<EffectSpan> effect_spans(const project::Project& project, EffectKind kind);
// A zoom from source time `source_ms` for up to 3 s, up to the next zoom and
// the recording's end, when that leaves at least 100 ms: one undo step and
// a status either way. The new zoom is not selected.
void add_zoom_at_playhead(TimelineHost& host, double source_ms);
// A zoom selected keeps the audio clip, music and voice-over selections; a
// mask selected clears every other selection but the chapter.
void select_effect(Selection& selection, EffectKind kind, std::string id);

// The labels a zoom tries, widest first: "Zoom 2×" (or "Manual 2×", "2× off")
// with the icon, then "2×" with the icon, then "2×" alone.
std::string zoom_short_label(const project::Zoom& zoom);
std::string zoom_long_label(const project::Zoom& zoom);
// "Highlight" or "Blur", with " off" when disabled.
std::string mask_label(const project::Mask& mask);

// The menus of an item, of the free space and of the mask lane. Each
// closes itself after a row that says so; rows act on the project as it is
// in this frame.
void effect_lane_menu(ui::Ui& menu, EffectKind kind, TimelineHost& host, std::string_view item_id);
void timeline_background_menu(ui::Ui& menu, TimelineHost& host, double menu_time_ms, LaneCommands& out);
void mask_lane_menu(ui::Ui& menu, double menu_time_ms, LaneCommands& out);
// Moves the playhead to `timeline_ms` (within the video) and adds a blur mask there.
void add_mask_at(TimelineHost& host, double timeline_ms);

}  // namespace cw::studio
