/*
 * Connects the timeline widget to the editor: it answers the widget's questions about the project
 * and passes its edits on, stamped with the time the host was built with. Most calls forward
 * directly to the editor. Playhead moves go through one seek that also moves the preview's sound,
 * and a layer drag is kept in the editor and advanced a step at a time until the button is
 * released. Changes made during a drag are shown at once, while their undo step is recorded at the
 * end.
 */
#include "editor_screen/timeline_host.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cw/engine/cards.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/session/assets.hpp"
#include "cw/ui/ui.hpp"
#include "editor/layers.hpp"
#include "editor_screen/timeline_panel.hpp"
#include "editor_screen/waveforms.hpp"
#include "sidebar/layer_menu.hpp"
#include "sidebar/transitions.hpp"

namespace cw::studio {

// Moves the editor's playhead and, where there is preview sound, its position.
void seek_playhead(Editor& e, double ms) {
  e.playhead_ms = ms;
  if (!e.preview_audio) return;
  PreviewShared& shared = e.preview_audio->shared();
  // The position and the last callback's mark change under one lock, so a thread that takes it
  // cannot pair the new position with the old mark.
  std::lock_guard lock(shared.mutex);
  shared.position_ms = ms;
  shared.last_callback.reset();
}

void add_title_card(Editor& e, std::size_t index, EditorTime now) {
  e.add_title_card(index, now);
}

void delete_title_card(Editor& e, std::size_t index, EditorTime now) {
  e.delete_title_card(index, now);
}

void set_audio_clip_speed(Editor& e, std::string_view clip_id, double speed, EditorTime now) {
  e.set_clip_speed(std::string(clip_id), speed, now);
}

// Created on first use, so callers need no null check. The reference is good while the editor
// keeps this state.
TimelineState& timeline_state(Editor& e) {
  if (!e.timeline) e.timeline = std::make_shared<TimelineState>();
  return *e.timeline;
}

// Keeps a plain pointer, so the editor must outlive the host. The time is fixed here: a host kept
// for later frames would stamp its edits with an old one.
EditorTimelineHost::EditorTimelineHost(Editor& editor, EditorTime now) : editor_(&editor), now_(now) {}

RecordedAudio EditorTimelineHost::recorded_audio() const {
  const session::RecordingSources& sources = editor_->session->sources;
  RecordedAudio a;
  a.microphone = !sources.microphone_paths.empty();
  a.system_audio = !sources.system_audio_paths.empty();
  // The microphone comes first when both were recorded. With neither, `first` keeps its default
  // and the two flags tell that there is no track.
  if (a.microphone)
    a.first = project::AudioClipTrack::Microphone;
  else if (a.system_audio)
    a.first = project::AudioClipTrack::SystemAudio;
  return a;
}

bool EditorTimelineHost::background_music_resolves() const {
  const auto& name = project().config.audio.background_audio_file_name;
  // A name alone is not enough: the file must also be found. The test on the left guards the
  // dereference.
  return name && session::resolve_audio_asset(*editor_->session, *name).has_value();
}

void EditorTimelineHost::set_playhead_ms(double ms) {
  seek_playhead(*editor_, ms);
}

void EditorTimelineHost::set_playing(bool playing) {
  // Needed because starting goes through a toggle, which would stop playback that is already
  // running.
  if (playing == editor_->playing) return;
  if (playing)
    editor_->toggle_playback();
  else
    editor_->stop_playback();
}

// Null without preview sound. The pointer is borrowed from the editor's player and must not be
// kept beyond it.
PreviewShared* EditorTimelineHost::preview_audio() {
  return editor_->preview_audio ? &editor_->preview_audio->shared() : nullptr;
}

void EditorTimelineHost::reveal_general_section() {
  // Only the assistant's section is replaced; any other open section stays as it is.
  if (editor_->section == SidebarSection::agent) editor_->section = SidebarSection::general;
  editor_->sidebar_visible = true;
}

void EditorTimelineHost::live_edit() {
  // A drag's frame: shown at once, saved later; its undo step and the
  // rest of the bookkeeping come when it ends.
  Editor& e = *editor_;
  e.session->refresh();
  // The playhead has not moved, so without this render_preview would keep the old picture.
  e.rendered_at.reset();
  e.dirty = true;
  e.last_edit_at = now_;
}

void EditorTimelineHost::add_title_card(std::size_t index) {
  // The qualified name is needed: inside the class the bare one finds this member instead of the
  // free function.
  studio::add_title_card(*editor_, index, now_);
}

void EditorTimelineHost::delete_title_card(std::size_t index) {
  studio::delete_title_card(*editor_, index, now_);
}

void EditorTimelineHost::transition_submenu(ui::Ui& menu, std::size_t index) {
  studio::transition_submenu(*editor_, menu, index);
}

void EditorTimelineHost::set_clip_speed(std::string_view audio_clip_id, double speed) {
  set_audio_clip_speed(*editor_, audio_clip_id, speed, now_);
}

void EditorTimelineHost::reload_preview_audio() {
  Editor& e = *editor_;
  if (e.preview_audio) e.preview_audio->reload(PreviewProject{e.project(), *e.session, e.session->folder()});
}

void EditorTimelineHost::add_chapter_at(double timeline_ms) {
  editor_->add_chapter_at(timeline_ms, now_);
}

void EditorTimelineHost::remove_chapter(std::string_view id) {
  editor_->remove_chapter(id, now_);
}

void EditorTimelineHost::reveal_chapter(std::string_view id) {
  editor_->selection.chapter = std::string(id);
  editor_->section = SidebarSection::chapters;
  editor_->sidebar_visible = true;
}

void EditorTimelineHost::add_blur_mask() {
  studio::add_blur_mask(*editor_, now_);
}

void EditorTimelineHost::select_layer(std::string_view id) {
  editor_->select_layer(std::string(id));
}

void EditorTimelineHost::layer_item_menu(ui::Ui& menu, std::string_view id, double menu_time_ms) {
  layer_clip_menu(menu, *editor_, id, menu_time_ms);
}

void EditorTimelineHost::start_layer_gesture(const project::Clip& clip, DragMode kind,
                                             double grab_offset_ms) {
  editor_->move_layer_item(clip, kind, grab_offset_ms, now_);
}

// Advances a layer drag by one frame and returns whether it goes on. The drag is taken out of the
// editor first and put back at the end, so every early return leaves none behind.
bool EditorTimelineHost::step_layer_gesture(std::optional<double> pointer_ms, bool button_held) {
  Editor& e = *editor_;
  std::optional<LayerDrag> drag = std::exchange(e.layer_drag, std::nullopt);
  if (!drag) return false;
  // Release records the gesture as it stands; the pointer's position in this last frame is not
  // applied.
  if (!button_held) {
    record_layer_gesture(e, drag->gesture, now_);
    return false;
  }
  if (pointer_ms) {
    // Without a pointer position or readable lists nothing moves in this frame, but the drag stays
    // alive.
    if (std::optional<project::SceneLists> lists = readable_layer_lists(e, now_)) {
      // Built from the clip stored with the drag, which this step does not change, so the pointer
      // is measured against the same start each time instead of adding up small moves.
      const LayerGesture gesture{drag->clip, drag->media_duration_ms, drag->members, drag->grab_offset_ms,
                                 drag->kind};
      // The lists are edited in place and handed over only when the gesture reports success.
      if (apply_layer_gesture(lists->tracks, gesture, *pointer_ms, e.session->segments()))
        store_layer_tracks_live(e, std::move(lists->tracks), now_);
    }
  }
  e.layer_drag = std::move(drag);
  return true;
}

void EditorTimelineHost::move_clip_to_layer(std::string key, std::int32_t step) {
  editor_->move_clip_to_layer(std::move(key), step, now_);
}
void EditorTimelineHost::split_audio_clip_at(std::string id, double timeline_ms, bool move_right_part_down) {
  editor_->split_audio_clip_at(std::move(id), timeline_ms, move_right_part_down, now_);
}
void EditorTimelineHost::split_music_clip_at(std::string id, double timeline_ms) {
  editor_->split_music_clip_at(std::move(id), timeline_ms, now_);
}
void EditorTimelineHost::split_voice_over_take_at(std::string id, double timeline_ms) {
  editor_->split_voice_over_take_at(std::move(id), timeline_ms, now_);
}
void EditorTimelineHost::delete_selection() {
  editor_->delete_selection(now_);
}
void EditorTimelineHost::remove_background_audio() {
  editor_->remove_background_audio(now_);
}
void EditorTimelineHost::refresh_microphones() {
  editor_->refresh_microphones();
}
void EditorTimelineHost::sync_preview_audio() {
  Editor& e = *editor_;
  if (e.preview_audio)
    e.preview_audio->sync_with_project(PreviewProject{e.project(), *e.session, e.session->folder()});
}
std::string EditorTimelineHost::music_title(std::string_view file_name) const {
  return project::asset_title(file_name);
}

// In window coordinates. With a window 800 high and a panel of 250, provided that is not below the
// minimum, the top edge lies at 550 plus the top margin and the row space.
ui::Rect timeline_widget_rect(ui::Vec2 window, float sidebar_width, float panel_height) {
  const float height = std::max(panel_height, timeline_panel_min_height);
  // Bound by position, so the names here must follow the order in which the margins are declared.
  const auto [left, right, top, bottom] = timeline_panel_margins;
  // Below the control row (editor_screen/timeline_panel.cpp) and its space.
  return ui::Rect{{left, window.y - height + top + timeline_row_space},
                  {window.x - sidebar_width - right, window.y - bottom}};
}

}  // namespace cw::studio
