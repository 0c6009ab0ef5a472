// Adding and removing title cards: the slices themselves are the timeline
// engine's; here they get their undo step, the playhead, the selection and
// the titles lying on a removed card.
#include <algorithm>
#include <mutex>

#include "cw/engine/cards.hpp"
#include "edits/layers.hpp"

namespace cw::studio {

namespace {

constexpr std::string_view new_card_title = "Your *title* here";
constexpr double new_card_ms = 3000;
constexpr double playhead_into_new_card_ms = 1200;

}  // namespace

void Editor::add_title_card(std::size_t index, EditorTime now) {
  // The engine refuses over overlay or audio lists that do not read; the
  // media list is checked here so every layer command says the same.
  if (!readable_layer_lists(*this, now)) return;
  project::Project before = project();
  auto title = engine::insert_title_card(project().scenes.front(), index, new_card_title, new_card_ms);
  if (!title) {
    project() = std::move(before);
    set_status(title.error().to_string(), now);
    return;
  }
  push_undo(std::move(before));
  after_edit(now);
  const auto segments = session->segments();
  if (index < segments.size()) {
    playhead_ms = std::clamp(segments[index].timeline_start_ms + playhead_into_new_card_ms, 0.0,
                             segments.back().timeline_end_ms);
    if (preview_audio) {
      std::lock_guard lock(preview_audio->shared().mutex);
      preview_audio->shared().position_ms = playhead_ms;
      preview_audio->shared().last_callback.reset();
    }
  }
  if (!title->empty()) select_layer(std::move(*title));
  set_status("Added a title card: write its words in the sidebar", now);
}

void Editor::delete_title_card(std::size_t index, EditorTime now) {
  const auto segments = session->segments();
  if (project().scenes.empty() || index >= segments.size() || !segments[index].is_still) return;
  const double from = segments[index].timeline_start_ms;
  const double to = segments[index].timeline_end_ms;
  std::optional<project::SceneLists> lists = readable_layer_lists(*this, now);
  if (!lists) return;
  selection.clip.reset();
  project::Project before = project();
  project::Scene& scene = project().scenes.front();
  // The titles go first, while the times after the card are still those of
  // the timeline with it.
  std::vector<std::string> on_card;
  for (std::string id : visible_clips(lists->tracks, from, to)) on_card.push_back(std::move(id));
  for (const std::string& id : on_card) project::remove_track_clip(lists->tracks, id);
  auto stored = scene.set_tracks(std::move(lists->tracks));
  project::ProjectResult<bool> removed =
      stored ? engine::remove_title_card(scene, index) : std::unexpected(stored.error());
  if (!removed) {
    project() = std::move(before);
    set_status(removed.error().to_string(), now);
    return;
  }
  push_undo(std::move(before));
  after_edit(now);
  set_status("Removed the title card", now);
}

}  // namespace cw::studio
