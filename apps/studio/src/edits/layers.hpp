// The overlay layers of the first scene as the editor's commands see them:
// where a clip starts on the timeline, the other members of its group, the
// clips lying wholly inside a span, and the guarded edit of the track list
// that every layer command, drag and inspector write goes through.
//
// UI thread only, like the Editor.
#pragma once

#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/project.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// Where the clip starts on the timeline: a pinned clip where its recording
// moment lies (the first segment showing it), else its stored start.
double effective_start_ms(const project::Clip& clip, std::span<const engine::ClipSegment> segments);

// Copies of the other clips of the clip's group in the first scene, in
// track and clip order; empty for a clip without a group or not found.
// Group names are compared as plain texts.
std::vector<project::Clip> layer_group_members(const std::vector<project::Scene>& scenes,
                                               std::string_view id);

// The drag a press on an overlay item begins (its undo gesture not yet
// pressed): the item at its effective start, a video's length from
// `media`, for a move the rest of its group at their effective starts and
// where the pointer held it (`grab_offset_ms` after its start).
LayerDrag begin_layer_drag(const std::vector<project::Scene>& scenes,
                           const std::vector<project::MediaItem>& media, const project::Clip& clip,
                           LayerDragKind kind, double grab_offset_ms,
                           std::span<const engine::ClipSegment> segments);

// The ids of the clips that lie wholly within from_ms .. to_ms (half a
// millisecond of tolerance at both ends) and are not pinned, in track and
// clip order, one per step. The range reads `tracks`, which must outlive it.
inline auto visible_clips(const std::vector<project::Track>& tracks, double from_ms, double to_ms) {
  return tracks | std::views::transform([](const project::Track& t) -> const auto& { return t.clips; }) |
         std::views::join | std::views::filter([from_ms, to_ms](const project::Clip& c) {
           return !c.link && c.output_start_ms >= from_ms - 0.5 &&
                  c.output_start_ms + project::track_clip_length(c) <= to_ms + 0.5;
         }) |
         std::views::transform([](const project::Clip& c) { return c.id; });
}

// The first scene's overlay tracks and media, parsed once. None when the
// project has no scene, or when one of them is stored but does not read:
// an edit would then replace what it holds, so the reason becomes the
// status line and the caller writes nothing.
std::optional<project::SceneLists> readable_layer_lists(Editor& e, EditorTime now);

// One undo step around `change` of the first scene's tracks, stored back
// and followed by the after-edit bookkeeping. False, with nothing written
// and no step, when the lists do not read (see above).
bool edit_layer_tracks(Editor& e, EditorTime now,
                       const std::function<void(std::vector<project::Track>&)>& change);

// The same around `change` of the clip with `id` (nothing changes when it
// is gone; the step is taken all the same).
bool edit_layer_clip(Editor& e, EditorTime now, std::string_view id,
                     const std::function<void(project::Clip&)>& change);
// A live edit of the clip with `id`: no undo step; false, with nothing
// written, when the lists do not read.
bool live_edit_layer_clip(Editor& e, EditorTime now, std::string_view id,
                          const std::function<void(project::Clip&)>& change);

// Stores the tracks of a live edit (a drag frame, typing, a slider) without
// an undo step: the session refreshed, the preview drawn again, unsaved.
void store_layer_tracks_live(Editor& e, std::vector<project::Track> tracks, EditorTime now);
// The same for `tracks` of which only the clips at `changed` (track index,
// clip index) differ from what is stored: those alone are written.
void store_layer_clips_live(Editor& e, const std::vector<project::Track>& tracks,
                            std::span<const std::pair<std::size_t, std::size_t>> changed, EditorTime now);

// Ends a live gesture (a drag, a spell of typing): one undo step unless the
// tracks read the same as they did at its press (the stored text is then
// put back as it was, so no step is taken).
void record_layer_gesture(Editor& e, edits::Gesture& gesture, EditorTime now);

}  // namespace cw::studio
