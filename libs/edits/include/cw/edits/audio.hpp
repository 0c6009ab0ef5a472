// The first scene's sound items: detached audio clips, voice-over takes and
// the background music's clips. Removing and splitting them, moving one to
// another lane, an audio clip's speed, the music as a whole. A stored list
// that does not read is kept as it is: the command refuses, takes no step
// and its status says why ("Could not change the project: …").
#pragma once

#include <cstdint>
#include <string_view>

#include "cw/edits/document.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::edits {

// The slowest and fastest an audio clip plays.
inline constexpr double min_clip_speed = 0.25;
inline constexpr double max_clip_speed = 16;

// The music clip with the id goes, "Removed music clip"; the last one takes
// the music file with it (never an empty list), "Removed background music",
// and the preview's sound is decoded again. `timeline` is the first scene's.
Result remove_music_clip(Document& doc, const engine::Timeline& timeline, std::string_view id);
// Every take (audio clip) with the id goes, the audio lanes closed up:
// "Removed voice-over" ("Removed audio clip"), one step even when none has it.
Result remove_voice_over(Document& doc, std::string_view id);
Result remove_audio_clip(Document& doc, std::string_view id);

// Cuts the placed take (music clip) `id` at timeline time `t`: "Split
// voice-over" ("Split music"), `added` the right part's id; too near an end
// no step and "Move the playhead inside the voice-over (music clip) to split it".
Result split_voice_over_at(Document& doc, const engine::Timeline& timeline, std::string_view id, double t);
Result split_music_clip_at(Document& doc, const engine::Timeline& timeline, std::string_view id, double t);
// Cuts the audio clip `id` at `t`, with `move_right_part_down` the right part
// a lane lower: one step also when it is too close to an edge to cut ("Too
// close to the clip edge to split"), as the lane menus expect.
Result split_audio_clip_at(Document& doc, std::string_view id, double t, bool move_right_part_down);

// `key`: an audio clip's id, "vo:<id>" or "mu:<id>"; `step` −1 up, +1 down.
// One step also when there is no room: "Moved to layer {n}", "No room on the
// layer below (above)".
Result move_to_layer(Document& doc, const engine::Timeline& timeline, std::string_view key,
                     std::int32_t step);

// The audio clip's speed, clamped to min_clip_speed … max_clip_speed (NaN
// plays as the slowest): "Audio clip speed {n}×"; a missing clip no step.
Result set_audio_clip_speed(Document& doc, std::string_view id, double speed);

// The music file and its stored clips go: one step, no status, the
// preview's sound decoded again.
Result remove_background_audio(Document& doc);

}  // namespace cw::edits
