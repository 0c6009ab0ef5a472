// Drags on the timeline: each starts at a press with the values it needs
// from then, is applied each frame from those values plus the pointer's
// movement, writes the project live, and ends with one undo step (its
// edits::Gesture) when the primary button goes up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/edits/document.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/project.hpp"
#include "cw/project/tracks.hpp"
#include "timeline/axis.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

class TimelineHost;
struct TimelineState;

// What a drag does to the item it holds, for every item a lane drags.
enum class DragMode : std::uint8_t { Move = 0, TrimStart = 1, TrimEnd = 2 };

enum class EffectKind : std::uint8_t { Zoom, Mask };

// Trimming one edge of a clip's recorded range.
struct ClipEdgeDrag {
  bool edge_is_start = true;
  std::uint64_t slice_index = 0;
  double timeline_start_ms = 0;  // the clip's timeline range at the press
  double timeline_end_ms = 0;
};
// Moving or trimming a zoom or a mask (source times).
struct EffectItemDrag {
  std::string item_id;
  EffectKind kind = EffectKind::Zoom;
  DragMode mode = DragMode::Move;
};

// A drag of a zoom, a mask or a clip edge: its gesture (the project at the
// press), the marks it snaps to, the pointer's x at the press, the dragged
// range at the press and its bounds.
struct EffectDrag {
  edits::Gesture gesture;
  std::vector<double> marks;  // timeline ms, fixed at the press
  float press_x = 0;
  double start_ms = 0;  // source ms at the press
  double end_ms = 0;
  double lower_ms = 0;  // bounds of the start and the end
  double upper_ms = 0;
  std::variant<ClipEdgeDrag, EffectItemDrag> target;
};

// A move or trim of a detached audio clip: the clip as it was at the press
// and the gesture's one undo step.
struct DetachedAudioDrag {
  project::AudioClip clip;
  edits::Gesture gesture;
  std::string key;  // the clip's id
  float start_x = 0;
  DragMode mode = DragMode::Move;
  std::uint32_t lanes_before = 1;  // lanes in use at the press; one more is the new lane
};

// A move or trim of a music clip ("mu:<id>") or a voice-over take
// ("vo:<id>"), with the item's values at the press.
struct AudioDrag {
  edits::Gesture gesture;
  std::string key;
  double grab_offset_ms = 0;  // pointer time at the press minus the start (moves)
  double start_ms = 0;
  double end_ms = 0;
  double file_offset_ms = 0;
  double source_length_ms = 0;  // infinite for music, which loops
  DragMode mode = DragMode::Move;
  std::uint32_t lanes_before = 1;
};

// A move or trim of an overlay layer item, as it began: the item with its
// effective start, a video's length, the rest of its group (moves only) and
// where the pointer held it.
struct LayerGesture {
  project::Clip clip;
  std::optional<double> media_duration_ms;
  std::vector<project::Clip> members;
  double grab_offset_ms = 0;
  DragMode kind = DragMode::Move;
};

// The end of a drag's turn: true while the button is held (the drag goes
// on and the next frame is asked for); else the gesture's undo step.
bool end_turn(ui::Ui& ui, TimelineState& st, TimelineHost& host, edits::Gesture& gesture);

// Applies the effect drag (clip edges, zooms, masks) for this frame; sets `snap_guide` when one snapped.
void apply_drags(ui::Ui& ui, TimelineState& state, TimelineHost& host, const LaneGeometry& g);

// The drag of a clip edge pressed at `press_x`, for the segment at `pos` of
// the host's segments.
EffectDrag clip_edge_drag(TimelineHost& host, std::size_t pos, bool edge_is_start, float press_x);

// The drag of a zoom or mask, or none when no item has the id. `marks` are
// the widget's marks; the other items' edges are added to them.
std::optional<EffectDrag> move_effect_item(TimelineHost& host, EffectKind kind, std::string_view id,
                                           DragMode mode, float press_x, std::vector<double> marks);

}  // namespace cw::studio
