// The editor's timeline widget: the first scene on a zoomable, scrollable
// lane axis with a ruler and a playhead, and under it the lanes (chapters,
// clips, audio, overlay layers, masks, zooms), each a drawer with its own
// state that the view stacks in a loop.
//
// The widget knows the editor only through TimelineHost (timeline/host.hpp).
// It keeps its own state in a TimelineState that the editor owns.
//
// Threads: UI thread only. The one state shared with another thread is the
// preview audio's, written under its lock.
#pragma once

#include <cstdint>
#include <optional>

#include "timeline/audio_lanes.hpp"
#include "timeline/axis.hpp"
#include "timeline/chapter_lane.hpp"
#include "timeline/clip_lane.hpp"
#include "timeline/drags.hpp"
#include "timeline/effect_lanes.hpp"
#include "timeline/host.hpp"
#include "timeline/lanes.hpp"
#include "timeline/layer_lane.hpp"
#include "timeline/selection.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

// The widget's state between frames; the editor owns one. A fresh state
// fits the whole recording into the width on its first frame.
struct TimelineState {
  float px_per_second = 40;
  float scroll_x = 0;
  // How far the lanes below the ruler are scrolled up when they are taller
  // than the panel.
  float scroll_y = 0;
  bool follow_playhead = true;
  bool was_playing = false;
  double context_time_ms = 0;       // timeline time of the last secondary click on a lane
  std::optional<float> snap_guide;  // x of the mark the drag of this frame snapped to
  // The release that ends a double-click on a lane's free space is no click.
  bool swallow_click = false;
  LaneAxis axis;  // of the host's segments at `axis_revision`
  std::optional<std::uint64_t> axis_revision;
  // The drag of a clip edge, a zoom or a mask.
  std::optional<EffectDrag> effect_drag;

  // Each lane's own.
  ChapterLaneState chapters;
  ClipLaneState clips;
  AudioLaneState audio;
  LayerLaneState layers;
  EffectLanesState effects;
};

// The lanes in the order they lie under the ruler.
std::span<const LaneKind> lane_kinds();

// One frame of the widget in the whole available area of `ui`.
void timeline_view(ui::Ui& ui, TimelineState& state, TimelineHost& host);

// The widget's height for a project (the ruler, chapters and clip lane, and
// what the project shows below them).
float timeline_height(const TimelineState& state, const TimelineHost& host, float available_height);

}  // namespace cw::studio
