// The overlay layers of the first scene as the editor's commands see them:
// the document's rules (cw::edits) applied to the editor, and the live
// writes of a drag, typing or a slider, which take no step of their own.
//
// UI thread only, like the Editor.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/edits/layers.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/project.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

using edits::effective_start_ms;
using edits::layer_group_members;
using edits::visible_clips;

// The drag a press on an overlay item begins (its undo gesture not yet
// pressed): the item at its effective start, a video's length from
// `media`, for a move the rest of its group at their effective starts and
// where the pointer held it (`grab_offset_ms` after its start).
LayerDrag begin_layer_drag(const std::vector<project::Scene>& scenes,
                           const std::vector<project::MediaItem>& media, const project::Clip& clip,
                           DragMode kind, double grab_offset_ms,
                           std::span<const engine::ClipSegment> segments);

// The first scene's overlay tracks and media, parsed once. None when the
// project has no scene, or when one of them is stored but does not read:
// an edit would then replace what it holds, so the reason becomes the
// status line and the caller writes nothing.
std::optional<project::SceneLists> readable_layer_lists(Editor& e, EditorTime now);

// edits::edit_layer_tracks (edit_layer_clip) applied to the editor. False,
// with nothing written and no step, when the lists do not read.
bool edit_layer_tracks(Editor& e, EditorTime now,
                       const std::function<void(std::vector<project::Track>&)>& change);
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

// Ends a live gesture (a drag, a spell of typing): edits::release_layer_gesture
// applied to the editor.
void record_layer_gesture(Editor& e, edits::Gesture& gesture, EditorTime now);

}  // namespace cw::studio
