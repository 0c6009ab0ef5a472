// The overlay layers on the timeline: a row per overlay track with its
// items, their selection, menu and handles, and the frame-by-frame rule of
// a move or trim that the editor's gesture runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/tracks.hpp"
#include "cw/ui/paint_memo.hpp"
#include "timeline/drags.hpp"
#include "timeline/lanes.hpp"

namespace cw::studio {

struct LayerLaneState {
  // The first scene's overlay tracks and media as of `revision` (the host's).
  std::vector<project::Track> tracks;
  std::vector<project::MediaItem> media;
  std::optional<std::uint64_t> revision;
  // The item whose menu is open.
  std::optional<std::string> menu;
  // The rows and items as the last idle frame painted them.
  ui::PaintMemo memo;
};

// The overlay tracks of the first scene, read once per project revision.
void refresh_lane_tracks(TimelineState& state, const TimelineHost& host);
// A row per track, 44 apart, from the lane's top.
float layer_lane_height(const TimelineState& state, const TimelineHost& host);
LaneActions layer_lane(LaneFrame& frame, float top, float height);

// One frame of a layer gesture at pointer time `pointer_ms`: writes the
// item (and its group) into `tracks` from where they began, keeping 200 ms,
// the file and the timeline, and refusing any overlap of more than half a
// millisecond on a row. False, with `tracks` unchanged, when it does not fit.
bool apply_layer_gesture(std::vector<project::Track>& tracks, const LayerGesture& gesture, double pointer_ms,
                         std::span<const engine::ClipSegment> segments);
// Where an overlay item starts on the timeline: a pinned one where its
// recording time is shown (none when it is cut away), else its stored start.
std::optional<double> layer_item_start_ms(const project::Clip& clip,
                                          std::span<const engine::ClipSegment> segments);
// An item's label: a title's words without asterisks on one line; a media
// item's file name without the stored prefix up to the first "-"; "Media".
std::string layer_item_label(const project::Clip& clip, std::span<const project::MediaItem> media);

}  // namespace cw::studio
