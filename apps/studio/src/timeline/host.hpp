// The editor as the timeline widget sees it: the project it reads and
// edits, the playhead, the selection, and the bookkeeping the editor runs
// after an edit (undo steps, refresh, status). Every call is made on the
// UI thread during the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/core/tasks.hpp"
#include "cw/edits/document.hpp"
#include "cw/engine/input_log.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/project.hpp"
#include "cw/project/tracks.hpp"
#include "timeline/drags.hpp"
#include "timeline/selection.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

struct PreviewShared;

// What the recording holds of sound, in recording order.
struct RecordedAudio {
  bool microphone = false;
  bool system_audio = false;
  // The first recorded channel (the waveform shows it).
  std::optional<project::AudioClipTrack> first;
  [[nodiscard]] bool any() const { return microphone || system_audio; }
};

// The editor's side. Every call is made on the UI thread during the frame.
class TimelineHost {
 public:
  virtual ~TimelineHost() = default;

  [[nodiscard]] virtual const project::Project& project() const = 0;
  // The project to change in place (drags change it live, then call live_edit).
  virtual project::Project& project_for_edit() = 0;
  // The current segments of the first scene (rebuilt by live_edit and by applying an edit).
  [[nodiscard]] virtual std::span<const engine::ClipSegment> segments() const = 0;
  [[nodiscard]] virtual double recording_length_ms() const = 0;
  [[nodiscard]] virtual RecordedAudio recorded_audio() const = 0;
  // Grows whenever the project changed; the widget checks files once per value.
  [[nodiscard]] virtual std::uint64_t revision() const = 0;
  // Whether the configured background music names a file that exists.
  [[nodiscard]] virtual bool background_music_resolves() const = 0;

  [[nodiscard]] virtual double playhead_ms() const = 0;
  virtual void set_playhead_ms(double ms) = 0;
  [[nodiscard]] virtual bool playing() const = 0;
  virtual void set_playing(bool playing) = 0;
  // The preview audio's shared state, or null when the editor has none.
  virtual PreviewShared* preview_audio() = 0;

  virtual Selection& selection() = 0;
  // A title card was clicked: the sidebar leaves the assistant for General and shows.
  virtual void reveal_general_section() = 0;

  // The project and its undo history: the widget's own edits are
  // edits::commit over it, and its drags edits::Gesture.
  virtual edits::Document& document() = 0;
  // After a live change of a drag: refresh the session, the preview, the
  // unsaved flag and the edit time.
  virtual void live_edit() = 0;
  // Brings the editor up to date after an edit: the after-edit work when
  // the project changed, the sound decoded again when asked, the status.
  // True when the project changed.
  virtual bool apply(const edits::Result& result) = 0;
  virtual void set_status(std::string text) = 0;
  // The program's task runner for work the frame hands off (waveform
  // peaks), or null: a host without one does that work in the frame.
  virtual TaskRunner* tasks() { return nullptr; }

  // Commands of the editor the clip menu offers.
  virtual void add_title_card(std::size_t index) = 0;
  virtual void delete_title_card(std::size_t index) = 0;
  virtual void transition_submenu(ui::Ui& menu, std::size_t index) = 0;
  virtual void set_clip_speed(std::string_view audio_clip_id, double speed) = 0;
  virtual void reload_preview_audio() = 0;

  // Chapters, masks, automatic zooms and overlay layers, as the editor has
  // them. A host without them (a bare test host) keeps these defaults.
  virtual void add_chapter_at(double /*timeline_ms*/) {}
  virtual void remove_chapter(std::string_view /*id*/) {}
  // A chapter to rename: it is selected and the sidebar shows the chapters section.
  virtual void reveal_chapter(std::string_view id) { selection().chapter = std::string(id); }
  // A blur mask at the playhead (the editor's command, with its status).
  virtual void add_blur_mask() {}
  // The recording's input log (clicks, keys), empty for an imported video.
  [[nodiscard]] virtual const engine::InputLog* input_log() const { return nullptr; }

  // Overlay layers: selecting an item (the rest unselected), its menu, and
  // the gesture that moves or trims one. `start_layer_gesture` begins it;
  // every later frame `step_layer_gesture` applies the pointer's time, or
  // ends it with its undo step once the button is up. True while it runs.
  virtual void select_layer(std::string_view id) {
    selection() = Selection{};
    selection().layer_item = std::string(id);
  }
  virtual void layer_item_menu(ui::Ui& /*menu*/, std::string_view /*id*/, double /*menu_time_ms*/) {}
  virtual void start_layer_gesture(const project::Clip& /*clip*/, DragMode /*kind*/,
                                   double /*grab_offset_ms*/) {}
  virtual bool step_layer_gesture(std::optional<double> /*pointer_ms*/, bool /*button_held*/) {
    return false;
  }
  // Commands of the editor the audio lanes and their menus use; each one
  // keeps its own undo step and status text.
  virtual void move_clip_to_layer(std::string /*key*/, std::int32_t /*step*/) {}
  virtual void split_audio_clip_at(std::string /*id*/, double /*timeline_ms*/,
                                   bool /*move_right_part_down*/) {}
  virtual void split_music_clip_at(std::string /*id*/, double /*timeline_ms*/) {}
  virtual void split_voice_over_take_at(std::string /*id*/, double /*timeline_ms*/) {}
  virtual void delete_selection() {}
  virtual void remove_background_audio() {}
  // Shows the voice-over bar with a fresh list of microphones.
  virtual void refresh_microphones() {}
  // Brings the preview sound's lists up to a live change of a drag.
  virtual void sync_preview_audio() {}
  // The asset title of a music file name ("Calm Piano" for "calm-piano.mp3").
  [[nodiscard]] virtual std::string music_title(std::string_view file_name) const {
    return std::string(file_name);
  }
};

}  // namespace cw::studio
