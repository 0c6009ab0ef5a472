// The audio items' own commands: a lane up or down, a clip's speed, and
// the background music as a whole. Each takes its undo step first, even
// when nothing changes, as the lane menus expect.
#include <algorithm>
#include <cmath>
#include <string>

#include "cw/engine/lanes.hpp"
#include "cw/media/ffmpeg.hpp"
#include "editor/editor.hpp"
#include "fmt/format.h"
#include "spdlog/spdlog.h"

namespace cw::studio {

namespace {

constexpr double min_clip_speed = 0.25;
constexpr double max_clip_speed = 16;

}  // namespace

void Editor::move_clip_to_layer(std::string key, std::int32_t step, EditorTime now) {
  snapshot_undo();
  project::Project& p = project();
  auto moved =
      engine::move_audio_item_to_layer(p.scenes.front(), p.config.audio, session->timeline, key, step);
  after_edit(now);
  if (!moved) {
    set_status("Could not change the project: " + project::to_string(moved.error()), now);
  } else if (*moved) {
    set_status(fmt::format("Moved to layer {}", **moved + 1), now);
  } else {
    set_status(step > 0 ? "No room on the layer below" : "No room on the layer above", now);
  }
}

void Editor::set_clip_speed(std::string id, double speed, EditorTime now) {
  // NaN would pass a clamp unchanged; it plays as the slowest speed.
  const double clamped =
      std::isnan(speed) ? min_clip_speed : std::clamp(speed, min_clip_speed, max_clip_speed);
  project::Scene& scene = project().scenes.front();
  std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips();
  if (!clips) return;
  auto it = std::ranges::find(*clips, id, &project::AudioClip::id);
  if (it == clips->end()) return;
  it->speed = clamped;
  project::Project before = project();
  // A stored list the store refuses to overwrite keeps the project as it
  // was: its reason is the status, and no undo step is taken.
  if (auto stored = scene.set_audio_clips(std::move(clips)); !stored) {
    set_status(project::to_string(stored.error()), now);
    return;
  }
  push_undo(std::move(before));
  after_edit(now);
  set_status("Audio clip speed " + media::shortest_decimal(clamped) + "\u00d7", now);
}

void Editor::remove_background_audio(EditorTime now) {
  selection.music_clip.reset();
  snapshot_undo();
  project::Project& p = project();
  p.config.audio.background_audio_file_name.reset();
  if (auto r = p.scenes.front().set_music_clips(std::nullopt, project::UnreadableList::Replace); !r)
    spdlog::warn("music clips not removed: {}", project::to_string(r.error()));
  after_edit(now);
  // The mixer drops the music it had decoded.
  if (preview_audio) preview_audio->reload(PreviewProject{p, *session, session->folder()});
}

}  // namespace cw::studio
