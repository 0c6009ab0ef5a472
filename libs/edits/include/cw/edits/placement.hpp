// Adding at the playhead: the placement rule for new layer clips, a title,
// an image or video already in the package, and a transition at the
// nearest cut. Each command takes one undo step or none.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "cw/edits/document.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/tracks.hpp"

namespace cw::edits {

// The segment holding timeline time t (the first ending after max(t, 0)),
// else the last one; none on an empty timeline.
std::optional<std::size_t> segment_under(std::span<const engine::ClipSegment> segments, double t);

// Places a new layer clip of wanted length `wanted_ms` at the playhead,
// for that length (no longer than the timeline, never shorter than 200 ms):
// where the rest of the timeline is shorter, it starts earlier so that it
// ends with the timeline. Pinned to the recording time under its start
// unless that is a title card.
void place_new_clip(project::Clip& clip, std::span<const engine::ClipSegment> segments, double playhead_ms,
                    double wanted_ms);

// A title of 3 s placed at `playhead_ms`: "Added a title: write it in the
// sidebar, drag it on the preview", `added` its id.
Result add_title(Document& doc, std::span<const engine::ClipSegment> segments, double playhead_ms);

// An image or video already copied into the package (its media item, a
// video's length probed) placed at `playhead_ms` for its length (4 s for an
// image): "Added over the recording: place it in the sidebar or drag it on
// the preview", `added` its clip's id.
Result add_media_clip(Document& doc, std::span<const engine::ClipSegment> segments, double playhead_ms,
                      project::MediaItem media);

// The slice of the cut nearest `playhead_ms` (on a tie the earlier one);
// none on an empty timeline.
std::optional<std::size_t> nearest_cut(std::span<const engine::ClipSegment> segments, double playhead_ms);

// A transition at the cut before slice `index`: a crossfade ("Added a
// crossfade at the cut"), at the first slice a fade from black ("The video
// now fades in from black"); a cut that has one keeps it, no step, "This
// cut has a transition: change it in the sidebar".
Result add_cut_transition(Document& doc, std::size_t index);

}  // namespace cw::edits
