// The editor's state for one open project: the document with its undo
// history and save bookkeeping, the playhead, the preview and its sound,
// the selection and the sidebar, and the screens' own state (drags, dialogs,
// the timeline widget's zoom and scroll). No toolkit header appears here (the
// ui facade is only declared): the document commands (cw::edits) work on its
// document, and the screens (editor/*.cpp over the ui facade) draw it.
//
// Threads: the UI thread only, where the window's GL device is current.
// `preview_audio` shares its playback state with the sound server's thread
// and its decode jobs (audio/preview_audio.hpp); nothing else here is
// shared.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/enhance_job.hpp"
#include "audio/mic_capture.hpp"
#include "audio/microphones.hpp"
#include "audio/my_voice.hpp"
#include "audio/narration.hpp"
#include "audio/preview_audio.hpp"
#include "audio/studio_voice.hpp"
#include "audio/take_file.hpp"
#include "cw/core/tasks.hpp"
#include "cw/edits/document.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/project/project.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/session.hpp"
#include "cw/session/waveform_cache.hpp"
#include "editor/add_at_playhead.hpp"
#include "editor/disk_watch.hpp"
#include "editor/file_import.hpp"
#include "editor/first_picture.hpp"
#include "editor/job_slots.hpp"
#include "editor/presets.hpp"
#include "editor/save_writes.hpp"
#include "editor/services.hpp"
#include "editor/template_job.hpp"
#include "export/export_dialog.hpp"
#include "timeline/drags.hpp"
#include "timeline/selection.hpp"

namespace cw::ui {
class Ui;
struct WindowFrame;
}  // namespace cw::ui

namespace cw::studio {

// Editor times are seconds of the frame's input clock (monotonic).
using EditorTime = double;

enum class SidebarSection : std::uint8_t {
  general = 0,
  cursor = 1,
  camera_layout = 2,
  camera_style = 3,
  captions = 4,
  audio = 5,
  narration = 6,
  shortcuts = 7,
  animations = 8,
  agent = 9,
  device = 10,
  chapters = 11,
};

// The crop rectangle being edited on the preview.
struct CropDrag {
  project::Rect start_rect{};
  std::int8_t edge_x = 0;
  std::int8_t edge_y = 0;
  float start_x = 0, start_y = 0;
};
struct CropEdit {
  project::Rect rect{0, 0, 1, 1};
  std::optional<CropDrag> drag;
};
// A slider's or colour wheel's gesture, press to release one undo step (a
// click, a key or a reset is a gesture of one frame): the control under way
// (its widget id) and the project as it was before its first new value.
struct ControlGesture {
  edits::Gesture gesture;
  std::uint64_t control = 0;
};
// A drag of one area of a mask on the preview, one undo step in all.
struct MaskDrag {
  edits::Gesture gesture;
  std::string mask_id;
  std::size_t area_index = 0;
  project::Rect start_rect{};  // 0 … 1 of the recording
  float start_x = 0, start_y = 0;
  std::int8_t edge_x = 0;
  std::int8_t edge_y = 0;
};

// ---- overlay layers: their gestures (editor/layers.cpp, editor_screen/layers_preview.cpp)
// A move or trim of a layer item on the timeline, one undo step in all.
struct LayerDrag {
  project::Clip clip;                       // as it began, with its effective start
  std::optional<double> media_duration_ms;  // a video's length; none otherwise
  edits::Gesture gesture;
  std::string clip_id;
  std::vector<project::Clip> members;  // the rest of its group, effective starts; empty for trims
  double grab_offset_ms = 0;           // pointer time minus the item's start
  DragMode kind = DragMode::Move;
};
// A drag of a layer item on the preview, with the members of its group
// that were drawn when it began; rectangles are pixels of the preview frame.
struct PreviewLayerMember {
  project::Clip clip;
  project::Rect drawn;
};
struct PreviewLayerDrag {
  project::Clip clip;
  edits::Gesture gesture;
  std::vector<PreviewLayerMember> members;
  float start_x = 0, start_y = 0;  // screen points
  project::Rect drawn;
  std::vector<project::Track> tracks;  // read when it began, moved by each frame as stored
};
// A title being rewritten in place on the preview.
struct InlineTitleEdit {
  std::string id;
  bool focus_requested = false;
};

// A chosen microphone: its id, label and default flag.
using MicrophoneChoice = AudioDeviceInfo;

struct TimelineState;
struct PhotoSearch;      // sidebar/photo_search.hpp
struct MusicPanelState;  // sidebar/sound/music_panel.hpp
// The script of an AI take as the voice-over panel edits it (one take's).
struct VoiceOverScriptEdit {
  std::string take;
  std::string script;
};

// The layer inspector's tracks and media as it last read them.
struct LayerUiState {
  // The first scene's tracks (or why they do not read) and, once asked
  // for, media as the inspector read them at a session revision: parsed
  // once per change.
  std::optional<std::uint64_t> inspected_revision;
  project::ProjectResult<std::vector<project::Track>> inspected_tracks;
  std::optional<std::vector<project::MediaItem>> inspected_media;
};

// The preview's image as the toolkit knows it: the GL name of the
// compositor's target and the size it was registered at.
struct PreviewTexture {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct StatusLine {
  std::string text;
  EditorTime at = 0;
};

// How the editor opens: the preview's sound and the configuration folder
// (tests choose a sink or none, and a folder of their own).
struct EditorOptions {
  PreviewOptions audio{};
  std::optional<std::filesystem::path> config_dir{};  // none: the share option off
  EditorTime now = 0;                                 // the clock at opening
  // The program's task runner (none: the editor makes its own).
  std::shared_ptr<TaskRunner> tasks{};
  // The program's own file chooser where no desktop portal answers (none:
  // the dialogs say that there is no chooser).
  platform::ChooserFallback own_chooser{};
  // Drawn where the session was opened (first_picture.hpp): the editor
  // takes its compositor over and shows it without drawing again (shared,
  // so that options stay copyable; the opening editor moves it out).
  std::shared_ptr<FirstPicture> first_picture{};
  // The services the editor calls (none given: the stand-ins).
  EditorServices services{};
};

struct Editor {
  // Disk, process and sound-server work the frame hands off; its tasks
  // capture values only, never the editor.
  std::shared_ptr<TaskRunner> tasks = std::make_shared<TaskRunner>();
  // What the panels, the voice jobs, the export window and the assistant
  // call: the record the editor was opened with.
  EditorServices services;
  // ---- project and document
  std::filesystem::path folder;
  // The configuration folder the editor was opened with (agent.json, the
  // share option); none without a home folder.
  std::optional<std::filesystem::path> config_dir;
  std::unique_ptr<session::ProjectSession> session;
  std::optional<std::filesystem::file_time_type> project_mtime;
  // The project as the editor last read it from project.json or wrote it
  // there: what an outside save is merged against (editor/outside_save.hpp).
  project::Project disk_project;
  std::optional<EditorTime> last_disk_check;
  DiskWatch disk_watch;  // the look under way
  bool dirty = false;
  std::optional<EditorTime> last_edit_at;
  // The first edit since the project was last clean: continuous editing
  // is still saved this long after it (the autosave's upper bound).
  std::optional<EditorTime> unsaved_since;
  bool preview_stale = false;
  // The export's save leaves the package's picture until the export has
  // ended: drawn beside the export's start, the picture's own device and
  // decoders raised the program's peak by up to 60 MB.
  bool picture_after_export = false;
  // The session's project and its undo history (100 steps, fewer for a
  // large project): every edit goes through it.
  edits::Document doc;
  std::optional<StatusLine> status;
  // A failed save waits this long before the autosave tries again.
  std::optional<EditorTime> save_failed_at;
  // The autosave's writes on the task runner.
  SaveWrites save_writes;

  // ---- playback and preview
  double playhead_ms = 0;
  bool playing = false;
  std::optional<EditorTime> playback_clock;
  std::optional<double> rendered_at;
  // The playhead as the last frame left it: a drag that moves it (a scrub)
  // composes the preview only once it rests (preview_area).
  std::optional<double> last_frame_playhead_ms;
  std::pair<std::uint32_t, std::uint32_t> preview_size{2, 1080};
  float preview_scale = 1.0f;
  bool performance_preview = false;
  std::optional<PreviewTexture> preview_texture;
  bool picture_shown = false;  // the log has told of the first picture
  // None when it could not be made ("Preview error: {}" once at opening).
  std::optional<render::Compositor> compositor;
  std::unique_ptr<PreviewAudio> preview_audio;
  std::uint8_t toolbar_frames = 0;
  // Renders of the preview so far (tests and benchmarks count them).
  std::uint64_t renders = 0;

  // ---- selection and sidebar
  Selection selection;
  SidebarSection section = SidebarSection::agent;
  bool sidebar_visible = true;
  // The my-voice form's microphone menu: the voice-over bar's, at least
  // as wide as the given button width.
  std::function<void(ui::Ui&, float)> microphone_popup;
  // The editing of chapter titles, one undo step until it ends.
  edits::Gesture chapter_title;

  // ---- voice-over and microphone
  bool voice_bar_open = false;
  bool voice_recording = false;  // a voice-over take is being recorded
  // The microphone opened for metering while the voice-over bar shows (its
  // capture is released with the last owner), and its two level readings.
  std::shared_ptr<void> mic_monitor;
  std::array<float, 2> mic_levels{};
  std::deque<float> level_history;
  std::optional<EditorTime> last_level_sample;
  std::optional<MicrophoneChoice> mic_choice;            // none: the system default
  std::optional<std::vector<AudioDeviceInfo>> mic_list;  // none until first listed
  // The sound server's device list being taken on a task (microphone_menu.hpp).
  std::optional<Receiver<std::vector<AudioDeviceInfo>>> mic_listing;

  // ---- dialogs, panels and jobs
  ExportDialog export_dialog;  // its choices start from their defaults each opening
  std::optional<CropEdit> crop_dialog;
  std::optional<MaskDrag> mask_drag;
  MyVoiceRecorder my_voice;  // the My voice form
  // The timeline widget's zoom, scroll and drags, made at its first frame
  // (its type is the GUI side's: timeline_state() in editor_screen/timeline_host.hpp).
  std::shared_ptr<TimelineState> timeline;
  LayerUiState layer_ui;
  AssistantState assistant;
  TranscriptionSlot transcription;  // editor/job_results.hpp
  // The voice jobs (editor/voice_commands.hpp polls them every frame);
  // closing the editor cancels and joins each.
  NarrationState narration_state;
  EnhanceJob voice_enhance;
  StudioVoiceJob studio_voice;
  std::optional<PresetDialog> preset_dialog;
  std::optional<std::string> title_edit;
  // The recording's waveform build (editor_screen/waveforms.hpp); leaving the
  // editor stops it.
  session::WaveformJob recording_waveform;

  // ---- requests to the shell
  bool fresh_project = false;
  bool from_template = false;
  bool trash_requested = false;
  std::optional<std::filesystem::path> new_folder;

  // The device of a job that opened the session on its own context: the
  // session's first textures belong to it, and what they release on this
  // thread waits in it until it is activated here.
  render::gpu::DeviceHandle opened_on;

  Editor() = default;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  ~Editor();

  // The editor over a loaded session, on the window's device. Never fails:
  // no sound output, an unmakeable compositor and unreadable start files
  // fall back (see editor.cpp).
  static std::unique_ptr<Editor> open(const std::filesystem::path& folder, session::ProjectSession session,
                                      render::gpu::DeviceHandle device, render::gpu::QueueHandle queue,
                                      EditorOptions options = {});

  [[nodiscard]] project::Project& project() { return session->package.project; }
  [[nodiscard]] const project::Project& project() const { return session->package.project; }
  [[nodiscard]] double timeline_end_ms() const;

  // ---- the status line and the undo history (editor/history.cpp)
  void set_status(std::string text, EditorTime now);
  void push_undo(project::Project snapshot) { doc.push_step(std::move(snapshot)); }
  void snapshot_undo() { doc.push_step(); }
  void record_undo(project::Project before, EditorTime now);
  void undo(EditorTime now);
  void redo(EditorTime now);
  // The sidebar's slider or wheel under way (sidebar/edit_patterns.hpp);
  // ending it takes its step, and undo and redo end it first.
  ControlGesture control_gesture;
  void end_control_gesture();
  void after_edit(EditorTime now);
  // Brings the editor up to date after a command: the after-edit work when
  // the project changed, the preview's sound decoded again when asked, and
  // the status text when there is one.
  // True when the project changed.
  bool apply(const edits::Result& result, EditorTime now);

  // ---- commands (editor/commands.cpp): one undo step, no status
  void set_background_image(std::string name, EditorTime now);

  // ---- chapters (editor/commands.cpp over cw::edits): each one undo step,
  // taken even when nothing changes; no status
  // A chapter at timeline time `time_ms` (kept before the end), titled from
  // the words said there; it becomes the selected chapter and the sidebar
  // shows the chapters section.
  void add_chapter_at(double time_ms, EditorTime now);
  // Every chapter with the id goes.
  void remove_chapter(std::string_view id, EditorTime now);

  // ---- crop and clip boundaries (editor/crop.cpp)
  // Ends crop editing and stores its rectangle, clamped: one undo step and
  // "Cropped" or "Crop removed", nothing when it equals the stored crop.
  void apply_crop(EditorTime now);
  // To the next or previous clip start (or the end); stops playback. False
  // when there is none to go to.
  bool jump_to_clip_boundary(bool forward);

  // ---- selection
  void select_layer(std::string id);
  void select_mask(std::string id);
  void select_music_clip(std::string id);
  void select_voice_over(std::string id);

  // ---- overlay layers (editor/layers.cpp, editor/title_cards.cpp): each
  // command one undo step; over a stored track or media list that does not
  // read, each refuses, says why and writes nothing.
  std::optional<LayerDrag> layer_drag;
  std::optional<PreviewLayerDrag> preview_layer_drag;
  std::optional<InlineTitleEdit> inline_title_edit;
  edits::Gesture inline_title;
  edits::Gesture title_text;  // while the inspector's words are typed
  // Starts a move or trim gesture of the timeline's layers lane.
  void move_layer_item(const project::Clip& clip, DragMode kind, double grab_offset_ms, EditorTime now);
  // Places a new item (and stores its media once), then selects it.
  void insert_layer_item(project::Clip clip, std::optional<project::MediaItem> media, EditorTime now);
  // Applies a command that added a layer item and selects the item.
  void select_added_layer(const edits::Result& result, EditorTime now);
  void delete_layer(std::string_view id, EditorTime now);
  // Takes the named group apart, or with `regroup` puts it together again.
  void set_layer_group(std::string_view name, bool regroup, EditorTime now);
  // A card with a title before the slice at `index` (appended past the end).
  void add_title_card(std::size_t index, EditorTime now);
  // The card at `index` with the titles lying on it; nothing on a recording clip.
  void delete_title_card(std::size_t index, EditorTime now);
  // One undo step, then `change` on the title's style (dropped when the item
  // is gone or has no words).
  void edit_title_style(std::string_view id, const std::function<void(project::TextStyle&)>& change,
                        EditorTime now);
  // The inspector's slider over one number of the item (sidebar/layer_inspector.cpp).
  void layer_slider_row(ui::Ui& ui, std::string_view id, std::string_view label,
                        const std::function<double(const project::Clip&)>& get,
                        const std::function<void(project::Clip&, double)>& set, double min, double max,
                        double default_value, std::string_view suffix,
                        const project::Clip* shown = nullptr);  // the item as the frame began

  // One frame of the editor screen (editor_screen/editor_frame.cpp, over the GUI):
  // the disk watch, the autosave, the playback clock, the panels. True
  // when the user asked to leave the editor.
  bool update(ui::Ui& ui, ui::WindowFrame& frame);

  // ---- saving: `full` also renews the preview image and says "Saved"
  // The status text on failure ("Save failed: …"), which is also shown.
  std::expected<void, std::string> save(bool full, EditorTime now);
  // A full save when dirty or the preview is stale and the folder is there.
  void save_if_changed(EditorTime now);

  // ---- playback (editor/playback.cpp)
  void toggle_playback();
  void stop_playback();
  // One frame of the playback clock while playing.
  void step_playback(EditorTime now);
  // Opens the voice-over bar with a fresh list of microphones.
  void refresh_microphones();

  // The length of the open recording, milliseconds.
  [[nodiscard]] double recording_length_ms() const;

  // ---- delete, split and the audio items (editor/delete_split.cpp,
  // editor/audio_items.cpp): each reports in the status line
  // The first selected kind goes: chapter, music clip, voice-over, audio
  // clip, zoom, mask, layer item, clip (never the last recording clip).
  void delete_selection(EditorTime now);
  // The selected take, music or audio clip when it holds the playhead,
  // else the recording clip under it.
  void split_at_playhead(EditorTime now);
  void split_voice_over_take_at(std::string id, double timeline_ms, EditorTime now);
  void split_music_clip_at(std::string id, double timeline_ms, EditorTime now);
  void split_audio_clip_at(std::string id, double timeline_ms, bool move_right_part_down, EditorTime now);
  // `key`: an audio clip's id, "vo:<id>" or "mu:<id>"; step −1 up, +1 down.
  void move_clip_to_layer(std::string key, std::int32_t step, EditorTime now);
  // Clamped to 0.25 … 16.
  void set_clip_speed(std::string id, double speed, EditorTime now);
  // The music file and its stored clips, one undo step, no status.
  void remove_background_audio(EditorTime now);
  // The image-or-video dialog of the add tools, run off the frame; empty:
  // the desktop portal's (tests put their own).
  MediaPicker pick_media;
  // Where no portal answers, the file dialogs ask the program's own chooser.
  platform::ChooserFallback own_chooser;
  // A picked file on its way in (editor/file_import.hpp).
  std::optional<FileImport> file_import;
  // "Save project as template" while it copies (editor/template_job.hpp).
  std::unique_ptr<TemplateJob> template_job;
  // Opens an existing absolute folder in the file manager; none: xdg-open.
  std::function<void(const std::filesystem::path&)> open_folder;
  // ---- voice-over takes (editor/voice_over_recording.cpp)
  // The running take; `voice_recording` says the same for the tool bar.
  std::optional<MicCapture> recording;
  // The running take's file, written as it records: in the package's
  // voiceovers/, or in the rescue folder (`take_rescued` says why the
  // package refused it); none when neither could be made (kept in memory).
  std::unique_ptr<TakeFile> take_file;
  std::optional<std::string> take_rescued;
  bool take_made_folder = false;  // voiceovers/ was made for this take
  // Starts a take at the playhead (rewound to 0 near the end) over the
  // playing, muted preview; nothing while a take or an export runs or an
  // export's result waits. Failures go to the status line.
  void start_voice_over_take(EditorTime now);
  // Stops the running take and keeps it as a take of the first scene, one
  // undo step, selected; the preview sounds again whatever the outcome.
  void add_voice_over_take(EditorTime now);
  // Takes a crash cut short while they recorded into this package are
  // added as takes of the first scene, one undo step, with a status.
  void recover_voice_over_takes(EditorTime now);
  // The voice-over bar's meter, which `mic_monitor` owns (editor_screen/voice_over_bar.cpp).
  std::weak_ptr<MicMeterKeeper> bar_meter;
  // ---- the look panels (sidebar/background_panel.cpp, camera_panel.cpp)
  // The dialog for one existing file under a named filter of extensions
  // ("png"), run off the frame; empty: the desktop portal's. Tests answer
  // it themselves.
  std::function<MediaChoice(std::string_view filter, std::span<const std::string> extensions)> pick_file;
  // The stock-photo picker's search, results and jobs, made at its first
  // frame; closing the editor stops its jobs.
  std::shared_ptr<PhotoSearch> photos;
  // Why the last file chosen with the backdrop's "Choose image…" was not
  // taken, said under that button until a picture is taken.
  std::optional<std::string> backdrop_image_refusal;
  // ---- the captions panel (sidebar/captions_panel.cpp)
  // The save dialog of the caption export: the chosen path, none when
  // cancelled, or why it failed; empty: the desktop portal's.
  std::function<std::expected<std::optional<std::filesystem::path>, std::string>(
      const platform::SaveFileRequest&)>
      save_captions_dialog;
  // The caption export while its dialog and write run on a task: the status
  // text it ends with (none: the dialog was cancelled).
  std::optional<Receiver<std::optional<std::string>>> captions_export;
  // ---- the sound panels (sidebar/sound/)
  // The music library's tabs, search, covers and download, made at its
  // first frame; closing the editor stops its jobs.
  std::shared_ptr<MusicPanelState> music;
  std::optional<VoiceOverScriptEdit> voice_over_script;
};

// The toolkit memory key under which the sidebar lends its section's
// ui::ScrollView* to the panels while they are drawn.
inline constexpr std::string_view kSidebarScrollKey = "sidebar_scroll_view";

// A take just recorded: a fresh id, the file, where it starts and how long
// it is, at full volume on no chosen lane.
project::VoiceOver new_voice_over_take(double source_start_ms, double length_ms, std::string file_name);

// A blur mask at the playhead for up to 3 s, over the middle of the frame,
// when there is room for at least 500 ms: playback pauses, one undo step,
// the mask selected, and a status either way (editor/masks.cpp).
void add_blur_mask(Editor& e, EditorTime now);

// The preview's render width for a canvas, rounded, clamped and even; a
// width that rounds to 0 is 2.
std::uint32_t preview_width_for(double canvas_width, double canvas_height, std::uint32_t height);

// The playhead that a saved source time gives: the first segment holding
// it, else 0.
double restored_playhead_ms(std::span<const engine::ClipSegment> segments, const json::Object& data);

// The key under which a save keeps the playhead's source time.
inline constexpr std::string_view playback_position_key = "last-playback-position-source-time-ms";

// The modification time of the folder's project.json; none when missing.
std::optional<std::filesystem::file_time_type> project_json_mtime(const std::filesystem::path& folder);

// ⌘, ⇧ and ⌥ of a text as "Ctrl+", "Shift+" and "Alt+".
std::string with_platform_keys(std::string_view text);

// Where a voice-over take is kept when the project's folder refuses it:
// the data folder's Clipwright/Voice-overs.
std::filesystem::path voice_take_rescue_folder();

}  // namespace cw::studio
