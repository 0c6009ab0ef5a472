/*
 * Edits the sound of the first scene: removes, splits, moves and re-speeds its voice-overs, music
 * and audio clips. Changes are handed to commit as functions on the next state of the project, and
 * the status and the id of a new clip are filled in after a step was taken, so a refusal keeps its
 * own message. Music lists and speed changes are worked out from the current project first and
 * then moved into the change; voice-overs and the other audio clips are edited inside it. Removing
 * the last music clip goes through the same path as removing the background audio.
 */
#include "cw/edits/audio.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "cw/engine/lanes.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/voice_overs.hpp"
#include "fmt/format.h"
#include "spdlog/spdlog.h"

namespace cw::edits {

namespace {

// A stored list that does not read is kept as it was; the edit says so.
Refusal stored(const project::ProjectResult<void>& result) {
  // Success becomes an empty Refusal, which lets the commit go on; an error becomes its text with
  // a prefix, which the user then reads as the status.
  if (result) return {};
  return std::unexpected("Could not change the project: " + project::to_string(result.error()));
}

// Clears the file name and the clip list together, since either one left behind would still
// describe music. The list is overwritten even when it does not read, and a failure there is
// logged without undoing the cleared name. The project must have a scene.
void drop_music(project::Project& p) {
  p.config.audio.background_audio_file_name.reset();
  if (auto r = p.scenes.front().set_music_clips(std::nullopt, project::UnreadableList::Replace); !r)
    spdlog::warn("music clips not removed: {}", project::to_string(r.error()));
}

// Sets the status of a step that was taken. Without the check, a refused edit would report success
// in place of its reason.
Result with_status(Result r, std::string status) {
  if (r.stepped) r.status = std::move(status);
  return r;
}

}  // namespace

// Removes one clip by filtering the list the engine gives for this timeline and storing the rest.
// With clips A and B, removing A stores B; removing B after that empties the list and takes the
// other path, which drops the file name too. An unknown id filters nothing out.
Result remove_music_clip(Document& doc, const engine::Timeline& timeline, std::string_view id) {
  if (doc.project().scenes.empty()) return {};
  const project::Project& p = doc.project();
  auto clips = engine::music_clips(p.scenes.front(), p.config.audio, timeline);
  std::erase_if(clips, [&](const project::MusicClip& c) { return c.id == id; });
  if (clips.empty())
    // The last music clip is never stored as an empty list: the music goes.
    return with_status(remove_background_audio(doc), "Removed background music");
  return with_status(commit(doc,
                            [&](project::Project& next) {
                              // The list is moved out of the enclosing function, so this change
                              // can run once; a second run would store an emptied list.
                              return stored(next.scenes.front().set_music_clips(std::move(clips)));
                            }),
                     "Removed music clip");
}

Result remove_voice_over(Document& doc, std::string_view id) {
  return with_status(commit(doc,
                            [&](project::Project& p) {
                              // Voice-overs are a plain member of the scene, so they are erased in
                              // place, with no list to read and store back as for audio clips.
                              std::erase_if(p.scenes.front().voice_overs,
                                            [&](const project::VoiceOver& v) { return v.id == id; });
                            }),
                     "Removed voice-over");
}

Result remove_audio_clip(Document& doc, std::string_view id) {
  return with_status(commit(doc,
                            [&](project::Project& p) -> Refusal {
                              project::Scene& scene = p.scenes.front();
                              auto clips = scene.audio_clips();
                              // A list that does not read is left as it is, with no refusal:
                              // nothing can be searched for the id.
                              if (!clips) return {};
                              std::erase_if(*clips, [&](const project::AudioClip& c) { return c.id == id; });
                              // Runs after the erase, so that the layers are worked out from the
                              // clips that remain.
                              project::compact_audio_layers(*clips);
                              return stored(scene.set_audio_clips(std::move(clips)));
                            }),
                     "Removed audio clip");
}

// Splits inside the change and refuses when the engine returns no id, so a playhead outside the
// take costs no undo step. `second` lives outside the change because the id is needed once the
// commit has returned.
Result split_voice_over_at(Document& doc, const engine::Timeline& timeline, std::string_view id, double t) {
  std::optional<std::string> second;
  Result r = commit(doc, [&](project::Project& p) -> Refusal {
    second = engine::split_voice_over_at(p.scenes.front(), timeline, id, t);
    if (!second) return std::unexpected("Move the playhead inside the voice-over to split it");
    return {};
  });
  if (!r.stepped) return r;
  r.added = std::move(second);
  r.status = "Split voice-over";
  return r;
}

Result split_music_clip_at(Document& doc, const engine::Timeline& timeline, std::string_view id, double t) {
  if (doc.project().scenes.empty()) return {};
  const project::Project& p = doc.project();
  auto clips = engine::music_clips(p.scenes.front(), p.config.audio, timeline);
  const auto it = std::ranges::find(clips, id, &project::MusicClip::id);
  if (it == clips.end()) return {};
  // Splitting before the commit lets a bad position be refused without starting one. The clip is a
  // local copy, so the project is still untouched here.
  auto right = project::split_music_clip(*it, t);
  if (!right) return refused("Move the playhead inside the music clip to split it");
  // Copied now because the next line moves the right part away.
  std::string right_id = right->id;
  // The right part goes directly behind the clip it came from, which keeps the two in order. The
  // insert may reallocate the list, so `it` must not be used after it.
  clips.insert(it + 1, std::move(*right));
  Result r = commit(doc, [&](project::Project& next) {
    return stored(next.scenes.front().set_music_clips(std::move(clips)));
  });
  if (!r.stepped) return r;
  r.added = std::move(right_id);
  r.status = "Split music";
  return r;
}

// Unlike the voice-over and music splits, a split that yields no id is not refused: the list is
// stored back as it stands, and the status says that the position was too close to the edge.
Result split_audio_clip_at(Document& doc, std::string_view id, double t, bool move_right_part_down) {
  std::optional<std::string> second;
  Result r = commit(doc, [&](project::Project& p) -> Refusal {
    project::Scene& scene = p.scenes.front();
    auto clips = scene.audio_clips();
    if (!clips) return {};
    second = project::split_audio_clip_by_id(*clips, id, t, move_right_part_down);
    return stored(scene.set_audio_clips(std::move(clips)));
  });
  if (!r.stepped) return r;
  if (!second)
    r.status = "Too close to the clip edge to split";
  else
    r.status = move_right_part_down ? "Split audio — right part moved to the layer below" : "Split audio";
  return r;
}

// An empty lane from the engine means that there was no room, which is not an error and does not
// refuse the commit. The lane counts from 0 and the status from 1, so lane 2 reads "Moved to layer
// 3". A positive step means downwards.
Result move_to_layer(Document& doc, const engine::Timeline& timeline, std::string_view key,
                     std::int32_t step) {
  std::optional<std::uint32_t> lane;
  Result r = commit(doc, [&](project::Project& p) -> Refusal {
    auto moved = engine::move_audio_item_to_layer(p.scenes.front(), p.config.audio, timeline, key, step);
    if (!moved) return std::unexpected("Could not change the project: " + project::to_string(moved.error()));
    lane = *moved;
    return {};
  });
  if (!r.stepped) return r;
  if (lane)
    r.status = fmt::format("Moved to layer {}", *lane + 1);
  else
    r.status = step > 0 ? "No room on the layer below" : "No room on the layer above";
  return r;
}

Result set_audio_clip_speed(Document& doc, std::string_view id, double speed) {
  if (doc.project().scenes.empty()) return {};
  // NaN would pass a clamp unchanged; it plays as the slowest speed.
  const double clamped =
      std::isnan(speed) ? min_clip_speed : std::clamp(speed, min_clip_speed, max_clip_speed);
  std::optional<std::vector<project::AudioClip>> clips = doc.project().scenes.front().audio_clips();
  if (!clips) return {};
  // Looked up before the commit, so a clip that is gone ends here without an undo step.
  auto it = std::ranges::find(*clips, id, &project::AudioClip::id);
  if (it == clips->end()) return {};
  it->speed = clamped;
  // A stored list the store refuses to overwrite keeps the project as it
  // was: its reason is the status, and no undo step is taken.
  return with_status(
      commit(doc, [&](project::Project& p) { return p.scenes.front().set_audio_clips(std::move(clips)); }),
      fmt::format("Audio clip speed {}\u00d7", clamped));
}

// Asks for the sound refresh, which finish_commit passes on in place of the plain edit refresh.
// The result carries no status; remove_music_clip adds its own.
Result remove_background_audio(Document& doc) {
  return commit(doc, drop_music, Refresh::sound);
}

}  // namespace cw::edits
