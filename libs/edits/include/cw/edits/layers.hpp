// The overlay layers of the first scene: where a clip starts on the
// timeline, the other members of its group, the clips lying wholly inside a
// span, and the commands over the track list (insert, delete, group, a
// clip's change, title cards). Over a stored track or media list that does
// not read, each command refuses, takes no step and its status says why.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/edits/document.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/project.hpp"

namespace cw::edits {

// Where the clip starts on the timeline: a pinned clip where its recording
// moment lies (the first segment showing it), else its stored start.
double effective_start_ms(const project::Clip& clip, std::span<const engine::ClipSegment> segments);

// Copies of the other clips of the clip's group in the first scene, in
// track and clip order; empty for a clip without a group or not found.
// Group names are compared as plain texts.
std::vector<project::Clip> layer_group_members(const std::vector<project::Scene>& scenes,
                                               std::string_view id);

using project::visible_clips;

// The first scene's overlay tracks and media, parsed once; an error when
// one of them is stored but does not read (an edit would then replace what
// it holds). The project must have a scene.
project::ProjectResult<project::SceneLists> layer_lists(const project::Project& p);

// Stores tracks read through layer_lists (nothing else wrote them
// meanwhile), so the stored value is only replaced by what was read from
// it and need not be parsed again to check: a drag stores every frame.
void store_layer_tracks(project::Project& p, std::vector<project::Track> tracks);

// One step around `change` of the first scene's tracks.
Result edit_layer_tracks(Document& doc, const std::function<void(std::vector<project::Track>&)>& change);
// The same around `change` of the clip with `id` (nothing changes when it
// is gone; the step is taken all the same).
Result edit_layer_clip(Document& doc, std::string_view id, const std::function<void(project::Clip&)>& change);
// The same around `change` of the title's style (none for an item without words).
Result edit_title_style(Document& doc, std::string_view id,
                        const std::function<void(project::TextStyle&)>& change);

// Adds `clip` to the tracks, its media stored once: `added` the clip's id.
Result insert_layer_item(Document& doc, project::Clip clip, std::optional<project::MediaItem> media);
// The item goes, "Removed".
Result delete_layer(Document& doc, std::string_view id);
// Takes the named group apart, or with `regroup` puts it together again:
// "Ungrouped: each part moves on its own", "Grouped: the parts move together".
Result set_layer_group(Document& doc, std::string_view name, bool regroup);

// A card titled "Your *title* here" of 3 s before the slice at `index`
// (appended past the end): "Added a title card: write its words in the
// sidebar", `added` its title's id (empty when it has none).
Result add_title_card(Document& doc, std::size_t index);
// Where the playhead goes after add_title_card: 1.2 s into the card at
// `index` of the new `segments`; none past their end.
std::optional<double> new_title_card_playhead(std::span<const engine::ClipSegment> segments,
                                              std::size_t index);
// The card at segment `index` of `segments` with the titles lying on it,
// "Removed the title card"; nothing (no status) on a recording clip or an
// index past the end.
Result delete_title_card(Document& doc, std::span<const engine::ClipSegment> segments, std::size_t index);

// Ends a live gesture over the tracks (a drag, a spell of typing): one step
// unless the tracks read the same as they did at its press (the stored text
// is then put back as it was, so no step is taken).
Result release_layer_gesture(Document& doc, Gesture& gesture);

}  // namespace cw::edits
