/*
 * Ties the timeline widget to an open session: edits change the session's project, while the
 * playhead, selection and undo snapshots stay in the host. Changes during a drag only refresh the
 * session and set the dirty flag. A finished gesture goes through record_undo, which keeps the
 * project from before it and then runs after_edit.
 */
#include "timeline/panel.hpp"

#include <algorithm>

namespace cw::studio {
namespace {
constexpr std::size_t kUndoLimit = 100;
constexpr std::string_view kNotYet = "not available in this build yet";
}  // namespace

RecordedAudio SessionTimelineHost::recorded_audio() const {
  RecordedAudio a;
  a.microphone = !session_->sources.microphone_paths.empty();
  a.system_audio = !session_->sources.system_audio_paths.empty();
  if (a.microphone)
    a.first = project::AudioClipTrack::Microphone;
  else if (a.system_audio)
    a.first = project::AudioClipTrack::SystemAudio;
  return a;
}

bool SessionTimelineHost::background_music_resolves() const {
  const auto& name = project().config.audio.background_audio_file_name;
  return name && session::resolve_audio_asset(*session_, *name).has_value();
}

void SessionTimelineHost::live_edit() {
  session_->refresh();
  *dirty_ = true;
}

void SessionTimelineHost::push_undo() {
  undo_.push_back(project());
  // The 101st snapshot pushes out the oldest.
  if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
}

void SessionTimelineHost::record_undo(project::Project snapshot) {
  if (snapshot != project()) {
    undo_.push_back(std::move(snapshot));
    if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
  }
  // Runs even when nothing changed, so the dirty flag is set either way.
  after_edit();
}

void SessionTimelineHost::after_edit() {
  session_->refresh();
  *dirty_ = true;
  // Needs the refreshed segments: a playhead at 9000 ms moves to 7000 when an edit shortens the
  // timeline to that.
  playhead_ms_ = std::clamp(playhead_ms_, 0.0, engine::timeline_length_ms(segments()));
}

void SessionTimelineHost::add_title_card(std::size_t) {
  set_status(std::string(kNotYet));
}
void SessionTimelineHost::delete_title_card(std::size_t) {
  set_status(std::string(kNotYet));
}
void SessionTimelineHost::set_clip_speed(std::string_view, double) {
  set_status(std::string(kNotYet));
}

void draw_timeline_panel(ui::Ui& ui, TimelinePanel& panel, const ui::Rect& area) {
  ui.child(area, ui::Layout::top_down(),
           [&](ui::Ui& inner) { timeline_view(inner, panel.state, panel.host); });
}

}  // namespace cw::studio
