// The editor's timeline widget: the first scene on a zoomable, scrollable
// lane axis with a ruler and a playhead, one box per clip and title card,
// trimming of a clip's recorded range from its edges with snapping, drags of
// zooms and masks, and the clip's context menu with its value submenus.
//
// The widget knows the editor only through TimelineHost: the project it
// reads and edits, the playhead, the selection, and the bookkeeping the
// editor runs after an edit (undo steps, refresh, status). It keeps its own
// state in a TimelineState that the editor owns.
//
// Threads: UI thread only. The one state shared with another thread is the
// preview audio's, written under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "cw/engine/chapters.hpp"
#include "cw/engine/input_log.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/project.hpp"
#include "cw/project/tracks.hpp"
#include "cw/ui/color.hpp"
#include "cw/ui/geometry.hpp"
#include "cw/ui/painter.hpp"

namespace cw::ui {
class Ui;
}

namespace cw::studio {

struct PreviewShared;

// ---- The lane axis -----------------------------------------------------

// Where lane time sits on screen: lane time 0 is 12 points right of
// `origin_x` when unscrolled. The lane painters get the same three numbers.
struct LaneGeometry {
  float origin_x = 0;
  float px_per_second = 40;
  float scroll_x = 0;
};

inline constexpr float kAxisMargin = 12;
inline constexpr float kMinPxPerSecond = 5;
inline constexpr float kMaxPxPerSecond = 400;
inline constexpr float kSnapDistance = 6;

// A segment's length on the lane axis: a title card its timeline length, a
// video clip its source length (a 2× clip keeps the width of its footage).
double lane_length_ms(const engine::ClipSegment& segment);

// The segments with their lane offsets summed once, so that both mappings
// bisect. Rebuild (assign) after every change of the segments; assign keeps
// its storage, so a frame's rebuild allocates nothing once it has grown.
class LaneAxis {
 public:
  LaneAxis() = default;
  explicit LaneAxis(std::span<const engine::ClipSegment> segments) { assign(segments); }
  void assign(std::span<const engine::ClipSegment> segments);

  [[nodiscard]] std::span<const engine::ClipSegment> segments() const { return segments_; }
  // The sum of the lane lengths (not floored).
  [[nodiscard]] double length_ms() const { return offsets_.empty() ? 0 : offsets_.back(); }
  [[nodiscard]] double timeline_end_ms() const {
    return segments_.empty() ? 0 : segments_.back().timeline_end_ms;
  }
  // Timeline time to lane time and back; times past either end extend one to one.
  [[nodiscard]] double to_lane_ms(double timeline_ms) const;
  [[nodiscard]] double to_timeline_ms(double lane_ms) const;
  // Segment i's start and end on the lane, read without a search.
  [[nodiscard]] double lane_start_ms(std::size_t i) const { return offsets_[i]; }
  [[nodiscard]] double lane_end_ms(std::size_t i) const { return offsets_[i + 1]; }
  // The first segment after `i` whose lane start is not before `lane_ms`
  // (the count when none), searched outward from i: as dear as the
  // segments it passes are many, not as the whole list.
  [[nodiscard]] std::size_t first_start_from(std::size_t i, double lane_ms) const;

 private:
  std::vector<engine::ClipSegment> segments_;
  std::vector<double> offsets_;  // lane offset of each segment, then the total
};

float lane_ms_to_x(const LaneGeometry& g, double lane_ms);
float timeline_ms_to_lane_x(const LaneGeometry& g, const LaneAxis& axis, double timeline_ms);
double lane_x_to_timeline_ms(const LaneGeometry& g, const LaneAxis& axis, float x);
double lane_x_to_lane_ms(const LaneGeometry& g, float x);

// A snap of a dragged edge: snapped, the time it snapped to and how far (in
// points) it was. Marks within 6 points win by nearness, the first of equals;
// the playhead only when strictly nearer, or when no mark is within reach.
struct Snap {
  bool snapped = false;
  double time_ms = 0;
  float distance = 0;
};
Snap snap_time_to_marks(std::span<const double> marks, double playhead_ms, double t, const LaneGeometry& g,
                        const LaneAxis& axis);
// The same rule; the list may be empty.
Snap snap_edge_to_marks(std::span<const double> marks, double playhead_ms, double t, const LaneGeometry& g,
                        const LaneAxis& axis);

// The one clamp of a moving edge: into lo..hi, and when the bounds leave no
// room (lo above hi) the edge stays where it was at the press.
double clamp_moving_edge(double value, double lo, double hi, double at_press);

// ---- Labels and boxes --------------------------------------------------

// "2", "1.5", "0.75": whole numbers without decimals, else two decimals
// without trailing zeros.
std::string format_trimmed_number(double x);
// The ruler's step in seconds at a zoom, and a tick's label ("0:02", "1:00", "0:00.5").
double ruler_step_seconds(float px_per_second);
std::string ruler_label(double seconds);
// Each channel (alpha too) times f, plus 0.5, clamped to 0..255 and truncated.
ui::Color scale_color(ui::Color c, float f);
// A lane item's box: fill at 26 % (42 % selected), outline at 75 % 1 point
// (full, 2 points selected) inside the rectangle, corners 8.
void paint_lane_item(const ui::Painter& painter, const ui::Rect& rect, ui::Color color, bool selected);

// ---- Drags -------------------------------------------------------------

// Trimming one edge of a clip's recorded range.
struct ClipEdgeDrag {
  bool edge_is_start = true;
  std::uint64_t slice_index = 0;
  double timeline_start_ms = 0;  // the clip's timeline range at the press
  double timeline_end_ms = 0;
};
enum class EffectKind : std::uint8_t { Zoom, Mask };
enum class EffectDragMode : std::uint8_t { Move, TrimStart, TrimEnd };
// Moving or trimming a zoom or a mask (source times).
struct EffectItemDrag {
  std::string item_id;
  EffectKind kind = EffectKind::Zoom;
  EffectDragMode mode = EffectDragMode::Move;
};

// A drag of a zoom, a mask or a clip edge: the project at the press (its
// undo snapshot), the marks it snaps to, the pointer's x at the press, the
// dragged range at the press and its bounds.
struct EffectDrag {
  project::Project snapshot;
  std::vector<double> marks;  // timeline ms, fixed at the press
  float press_x = 0;
  double start_ms = 0;  // source ms at the press
  double end_ms = 0;
  double lower_ms = 0;  // bounds of the start and the end
  double upper_ms = 0;
  std::variant<ClipEdgeDrag, EffectItemDrag> target;
};

// ---- Audio lanes: drags of detached clips, music and voice-over items ---

enum class AudioDragMode : std::uint8_t { Move = 0, TrimStart = 1, TrimEnd = 2 };

// A move or trim of a detached audio clip: the clip and the project as they
// were at the press (the project is the gesture's one undo step).
struct DetachedAudioDrag {
  project::AudioClip clip;
  project::Project snapshot;
  std::string key;  // the clip's id
  float start_x = 0;
  AudioDragMode mode = AudioDragMode::Move;
  std::uint32_t lanes_before = 1;  // lanes in use at the press; one more is the new lane
};

// A move or trim of a music clip ("mu:<id>") or a voice-over take
// ("vo:<id>"), with the item's values at the press.
struct AudioDrag {
  project::Project snapshot;
  std::string key;
  double grab_offset_ms = 0;  // pointer time at the press minus the start (moves)
  double start_ms = 0;
  double end_ms = 0;
  double file_offset_ms = 0;
  double source_length_ms = 0;  // infinite for music, which loops
  AudioDragMode mode = AudioDragMode::Move;
  std::uint32_t lanes_before = 1;
};

// The audio lanes' view of the first scene, parsed once per project change:
// the stored detached clips and music, the lane items and the recording's
// parts. `key` is the host's revision with the audio drags' own writes.
struct AudioLaneView {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> key;
  std::uint8_t channels = 0;  // 1 microphone, 2 system audio
  project::SceneLists lists;
  std::vector<project::AudioClip> items;
  std::vector<engine::LaneItem> parts;
  std::uint32_t lanes_in_use = 1;
  engine::Timeline timeline;
  // The lane of each take and music item ("vo:", "mu:" keys).
  std::map<std::string, std::uint32_t, std::less<>> item_layers;
  // Each part's start and end in lane time, for the axis at `lane_ms_axis`.
  std::vector<std::pair<double, double>> part_lane_ms;
  std::optional<std::uint64_t> lane_ms_axis;
};

// Peaks of a decoded music file and the file's decoded length.
struct MusicPeaks {
  std::vector<float> peaks;
  double length_ms = 0;
};

// A move or trim of an overlay layer item, as it began: the item with its
// effective start, a video's length, the rest of its group (moves only) and
// where the pointer held it.
enum class LayerGestureKind : std::uint8_t { Move = 0, TrimStart = 1, TrimEnd = 2 };
struct LayerGesture {
  project::Clip clip;
  std::optional<double> media_duration_ms;
  std::vector<project::Clip> members;
  double grab_offset_ms = 0;
  LayerGestureKind kind = LayerGestureKind::Move;
};

// The recording's audio peaks as the waveform cache holds them.
struct RecordingPeaks {
  std::vector<float> peaks;  // 0..1
  double covered_ms = 0;     // source length the peaks cover
  // The recorded channel the peaks are of (0 microphone, 1 system audio),
  // and whether the build has delivered them or failed.
  std::uint8_t channel = 0;
  bool ready = false;
  bool failed = false;
};

// The widget's state between frames; the editor owns one. A fresh state
// fits the whole recording into the width on its first frame.
struct TimelineState {
  std::optional<EffectDrag> effect_drag;
  std::optional<DetachedAudioDrag> detached_drag;
  std::optional<AudioDrag> audio_drag;
  float px_per_second = 40;
  float scroll_x = 0;
  // How far the lanes below the ruler are scrolled up when they are taller
  // than the panel.
  float scroll_y = 0;
  bool follow_playhead = true;
  bool was_playing = false;
  double context_time_ms = 0;       // timeline time of the last secondary click on a lane
  std::optional<float> snap_guide;  // x of the mark the drag of this frame snapped to
  RecordingPeaks recording_peaks;
  // The clip whose context menu is open.
  std::optional<std::uint64_t> menu_slice;
  // Whether the background music file resolves, as checked at `music_revision`.
  std::optional<std::uint64_t> music_revision;
  bool music_present = false;
  LaneAxis axis;  // of the host's segments at `axis_revision`
  std::optional<std::uint64_t> axis_revision;

  // Chapter, zoom and mask lanes: the project before a chapter drag, the
  // pointer's time offset from the mark at its press, and the item whose
  // menu is open.
  std::optional<project::Project> chapter_drag_snapshot;
  std::string chapter_drag_id;
  double chapter_grab_offset_ms = 0;
  std::optional<std::string> menu_chapter;
  std::optional<std::pair<EffectKind, std::string>> menu_effect;
  std::vector<double> effect_marks;  // the snap marks of the axis at `effect_marks_revision`
  std::optional<std::uint64_t> effect_marks_revision;
  // The video segments of `axis` ordered by source start, with the largest
  // source end up to each: the lanes find an item's pieces by bisecting.
  std::vector<std::uint32_t> by_source;
  std::vector<double> by_source_max_end;
  std::optional<std::uint64_t> by_source_revision;
  // Each zoom's and mask's clip pieces in timeline time (in source order),
  // by id, for the axis at `effect_pieces_revision` and the item's source
  // span: an item over many slices is not found again every frame.
  struct EffectPieces {
    double source_start_ms = 0;
    double source_end_ms = 0;
    std::vector<std::pair<double, double>> pieces;
  };
  std::unordered_map<std::string, EffectPieces> effect_pieces;
  std::optional<std::uint64_t> effect_pieces_revision;
  // The chapters on the timeline as of `axis_revision`.
  std::vector<engine::TimelineChapter> lane_chapters;
  std::optional<std::uint64_t> lane_chapters_revision;
  // The first scene's overlay tracks and media as of `lane_tracks_revision`.
  std::vector<project::Track> lane_tracks;
  std::vector<project::MediaItem> lane_media;
  std::optional<std::uint64_t> lane_tracks_revision;
  std::optional<std::string> menu_layer;
  // The release that ends a double-click on a lane's free space is no click.
  bool swallow_click = false;
  // Audio lanes: waveform peaks of decoded takes (by audio key) and music
  // files (by file name), emptied when the preview audio reloads; the
  // item whose context menu is open ("vo:", "mu:" or a detached clip's id;
  // empty: the lanes' own menu).
  std::map<std::string, std::vector<float>, std::less<>> voice_peaks;
  std::map<std::string, MusicPeaks, std::less<>> music_peaks;
  std::optional<std::uint64_t> peaks_generation;
  std::optional<std::string> audio_menu_key;
  AudioLaneView audio_view;
  std::uint64_t audio_edits = 0;  // grows with every live write of a take or music drag
};

// ---- The editor as the widget sees it ----------------------------------

struct TimelineSelection {
  std::optional<std::uint64_t> clip;  // slice index
  std::optional<std::string> zoom;
  std::optional<std::string> mask;
  std::optional<std::string> audio_clip;
  std::optional<std::string> voice_over;
  std::optional<std::string> music_clip;
  std::optional<std::string> layer_item;
  std::optional<std::string> chapter;
  friend bool operator==(const TimelineSelection&, const TimelineSelection&) = default;
};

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
  // The current segments of the first scene (rebuilt by live_edit and after_edit).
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

  virtual TimelineSelection& selection() = 0;
  // A title card was clicked: the sidebar leaves the assistant for General and shows.
  virtual void reveal_general_section() = 0;

  // After a live change of a drag: refresh the session, the preview, the
  // unsaved flag and the edit time.
  virtual void live_edit() = 0;
  // A gesture ended: one undo step when the project differs from the
  // snapshot, then the after-edit bookkeeping.
  virtual void record_undo(project::Project snapshot) = 0;
  // A copy of the current project onto the undo stack (the redo stack empties).
  virtual void push_undo() = 0;
  virtual void after_edit() = 0;
  virtual void set_status(std::string text) = 0;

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
    selection() = TimelineSelection{};
    selection().layer_item = std::string(id);
  }
  virtual void layer_item_menu(ui::Ui& /*menu*/, std::string_view /*id*/, double /*menu_time_ms*/) {}
  virtual void start_layer_gesture(const project::Clip& /*clip*/, LayerGestureKind /*kind*/,
                                   double /*grab_offset_ms*/) {}
  virtual bool step_layer_gesture(std::optional<double> /*pointer_ms*/, bool /*button_held*/) { return false; }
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

// ---- Zooms, masks and chapters ----------------------------------------

// A zoom or mask as its lane lists it: id and source range.
struct EffectSpan {
  std::string id;
  double source_start_ms = 0;
  double source_end_ms = 0;
};
// The first scene's zooms or masks in stored order.
std::vector<EffectSpan> effect_spans(const project::Project& project, EffectKind kind);
// A zoom from source time `source_ms` for up to 3 s, up to the next zoom and
// the recording's end, when that leaves at least 100 ms: one undo step and
// a status either way. The new zoom is not selected.
void add_zoom_at_playhead(TimelineHost& host, double source_ms);
// A zoom selected keeps the audio clip, music and voice-over selections; a
// mask selected clears every other selection but the chapter.
void select_effect(TimelineSelection& selection, EffectKind kind, std::string id);

// The labels a zoom tries, widest first: "Zoom 2×" (or "Manual 2×", "2× off")
// with the icon, then "2×" with the icon, then "2×" alone.
std::string zoom_short_label(const project::Zoom& zoom);
std::string zoom_long_label(const project::Zoom& zoom);
// "Highlight" or "Blur", with " off" when disabled.
std::string mask_label(const project::Mask& mask);

// A chapter's hover time: mm:ss in a video shorter than an hour, else h:mm:ss.
std::string chapter_hover_time(double time_ms, double video_end_ms);

// The menus of the lanes and the free space. Each closes itself after a
// row that says so; rows act on the project as it is in this frame.
void chapters_lane_menu(ui::Ui& menu, TimelineHost& host, double menu_time_ms);
void chapter_menu(ui::Ui& menu, TimelineHost& host, std::string_view chapter_id);
void effect_lane_menu(ui::Ui& menu, EffectKind kind, TimelineHost& host, std::string_view item_id);
void timeline_background_menu(ui::Ui& menu, TimelineHost& host, double menu_time_ms);
void mask_lane_menu(ui::Ui& menu, TimelineHost& host, double menu_time_ms);
void clip_box_menu(ui::Ui& menu, TimelineHost& host, std::size_t index, double menu_time_ms);

// One frame of the widget in the whole available area of `ui`.
void timeline_view(ui::Ui& ui, TimelineState& state, TimelineHost& host);

// One frame of a layer gesture at pointer time `pointer_ms`: writes the
// item (and its group) into `tracks` from where they began, keeping 200 ms,
// the file and the timeline, and refusing any overlap of more than half a
// millisecond on a row. False, with `tracks` unchanged, when it does not fit.
bool apply_layer_gesture(std::vector<project::Track>& tracks, const LayerGesture& gesture, double pointer_ms,
                         std::span<const engine::ClipSegment> segments);
// Where an overlay item starts on the timeline: a pinned one where its
// recording time is shown (none when it is cut away), else its stored start.
std::optional<double> layer_item_start_ms(const project::Clip& clip, std::span<const engine::ClipSegment> segments);
// An item's label: a title's words without asterisks on one line; a media
// item's file name without the stored prefix up to the first "-"; "Media".
std::string layer_item_label(const project::Clip& clip, std::span<const project::MediaItem> media);

// The widget's height for a project (the ruler, chapters and clip lane, and
// what the project shows below them).
float timeline_height(const TimelineState& state, const TimelineHost& host, float available_height);

// ---- The audio lanes (audio_lanes.cpp, audio_menu.cpp, audio_drags.cpp) -

inline constexpr float kAudioLanesTop = 128;
inline constexpr float kAudioLanePitch = 48;
inline constexpr float kAudioLaneHeight = 44;

struct AudioLanesArea {
  ui::Rect lanes_rect;  // the visible lane area
  float lanes_top = 0;  // y of the first audio lane
  std::uint32_t lane_count = 1;
  LaneGeometry geometry;
  std::uint64_t id = 0;  // the widget's id
};

// The audio section: lane backgrounds, the detached recording clips
// (paint_clip_lanes), then the music and voice-over items
// (paint_music_lane), the empty lanes' scrub and menus. A click sets `seek`.
void audio_lanes(ui::Ui& ui, TimelineState& state, TimelineHost& host, const AudioLanesArea& area,
                 std::optional<double>& seek);

// The two audio drags of this frame (after the effect drag).
void apply_audio_drags(ui::Ui& ui, TimelineState& state, TimelineHost& host, const LaneGeometry& g,
                       float lanes_top);

// The audio lanes' view, rebuilt when the project changed since it was made.
AudioLaneView& audio_lane_view(TimelineState& state, const TimelineHost& host);
// Whether the view is of the project as it is now.
bool audio_lane_view_fresh(const TimelineState& state, const TimelineHost& host);

// The lane count the audio section shows: the items' lanes, and while a move
// runs one more than at its press.
std::uint32_t shown_audio_lanes(const TimelineState& state, std::uint32_t lanes_in_use);

// The key under which the preview sound holds a take's decoded audio.
std::string take_audio_key(std::string_view file_name, double boost_db);

// The menus of the audio section (outside any item), of a detached clip,
// of a voice-over take, of a music clip, and the two layer rows of a take's
// or music clip's menu.
void audio_section_menu(ui::Ui& menu, TimelineHost& host, const RecordedAudio& channels, bool detached);
void audio_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view clip_id, double menu_time_ms);
void voice_over_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view take_id, double menu_time_ms);
void music_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view clip_id, double menu_time_ms);
void move_clip_layer_menu(ui::Ui& menu, TimelineHost& host, std::string_view key);

// ---- Menus -------------------------------------------------------------

// The body of a clip's context menu for slice `index` at timeline time
// `menu_time_ms`; draws nothing when the index names no slice.
void clip_context_menu(ui::Ui& menu, TimelineHost& host, std::size_t index, double menu_time_ms);

// The value submenus: one check row per value, the current one checked;
// a choice stores it with one undo step and closes the menu.
void audio_clip_volume_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id);
void audio_clip_speed_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id);
// edge 0: fade-in, 1: fade-out.
void music_fade_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view clip_id,
                     std::uint8_t edge);
void music_volume_menu(ui::Ui& menu, double current, TimelineHost& host);
void voice_over_volume_menu(ui::Ui& menu, double current, TimelineHost& host, std::string_view take_id);
void clip_speed_menu(ui::Ui& menu, double current, TimelineHost& host, std::size_t slice_index);
void zoom_level_menu(ui::Ui& menu, double current, TimelineHost& host, std::size_t zoom_index);

}  // namespace cw::studio
