// The timeline widget over the editor: the editor's project, playhead,
// playback, preview sound, selection, sidebar, undo history and status
// line as the widget's host, and the editor's bottom panel that draws it.
//
// Threads: the UI thread only, inside the editor's frame. The preview
// audio's shared state is written under its lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cw/ui/geometry.hpp"
#include "editor/editor.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {

// The host for one frame at the frame's time `now`. The widget's selection
// is the editor's own record.
class EditorTimelineHost : public TimelineHost {
 public:
  EditorTimelineHost(Editor& editor, EditorTime now);

  const project::Project& project() const override { return editor_->project(); }
  project::Project& project_for_edit() override { return editor_->project(); }
  std::span<const engine::ClipSegment> segments() const override { return editor_->session->segments(); }
  double recording_length_ms() const override { return editor_->recording_length_ms(); }
  RecordedAudio recorded_audio() const override;
  // The session's: every refresh raises it, and undo, redo and reloads
  // from disk all refresh through after_edit.
  std::uint64_t revision() const override { return editor_->session->revision; }
  bool background_music_resolves() const override;

  double playhead_ms() const override { return editor_->playhead_ms; }
  void set_playhead_ms(double ms) override;
  bool playing() const override { return editor_->playing; }
  void set_playing(bool playing) override;
  PreviewShared* preview_audio() override;

  Selection& selection() override { return editor_->selection; }
  void reveal_general_section() override;

  edits::Document& document() override { return editor_->doc; }
  void live_edit() override;
  bool apply(const edits::Result& result) override { return editor_->apply(result, now_); }
  void set_status(std::string text) override { editor_->set_status(std::move(text), now_); }
  TaskRunner* tasks() override { return editor_->tasks.get(); }

  void add_title_card(std::size_t index) override;
  void delete_title_card(std::size_t index) override;
  void transition_submenu(ui::Ui& menu, std::size_t index) override;
  void set_clip_speed(std::string_view audio_clip_id, double speed) override;
  void reload_preview_audio() override;

  void add_chapter_at(double timeline_ms) override;
  void remove_chapter(std::string_view id) override;
  void reveal_chapter(std::string_view id) override;
  void add_blur_mask() override;
  const engine::InputLog* input_log() const override { return &editor_->session->input_log; }
  void select_layer(std::string_view id) override;
  void layer_item_menu(ui::Ui& menu, std::string_view id, double menu_time_ms) override;
  void start_layer_gesture(const project::Clip& clip, DragMode kind, double grab_offset_ms) override;
  bool step_layer_gesture(std::optional<double> pointer_ms, bool button_held) override;
  // The audio lanes' commands and views (editor_screen/timeline_host.cpp).
  void move_clip_to_layer(std::string key, std::int32_t step) override;
  void split_audio_clip_at(std::string id, double timeline_ms, bool move_right_part_down) override;
  void split_music_clip_at(std::string id, double timeline_ms) override;
  void split_voice_over_take_at(std::string id, double timeline_ms) override;
  void delete_selection() override;
  void remove_background_audio() override;
  void refresh_microphones() override;
  void sync_preview_audio() override;
  std::string music_title(std::string_view file_name) const override;

 private:
  Editor* editor_;
  EditorTime now_;
};

// The editor's title-card and audio-clip commands, each one undo step with
// its status line. A change that cannot be made (a stored list that does
// not read) changes nothing and says why.
void add_title_card(Editor& e, std::size_t index, EditorTime now);
void delete_title_card(Editor& e, std::size_t index, EditorTime now);
void set_audio_clip_speed(Editor& e, std::string_view clip_id, double speed, EditorTime now);
// Moves the playhead and the preview sound's position there; playback
// goes on as it was.
void seek_playhead(Editor& e, double ms);

// The timeline widget's state, made on first use.
TimelineState& timeline_state(Editor& e);

// The bottom panel's content: the timeline widget over the editor.
void timeline_panel(ui::Ui& ui, Editor& e);

// The bottom panel's size limits and inner margins (left, right, top, bottom).
inline constexpr float timeline_panel_height = 280;
inline constexpr float timeline_panel_min_height = 200;
inline constexpr float timeline_panel_margins[4] = {12, 12, 4, 10};
// The sidebar's width before the user resizes it.
inline constexpr float sidebar_default_width = 430;

// Where the widget lies in an editor window of `window` points whose
// sidebar takes `sidebar_width` on the right and whose bottom panel is
// `panel_height` high.
ui::Rect timeline_widget_rect(ui::Vec2 window, float sidebar_width = sidebar_default_width,
                              float panel_height = timeline_panel_height);

}  // namespace cw::studio
