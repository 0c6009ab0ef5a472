// The audio section of the timeline: stacked lanes under the clip lane with
// the recording's detached sound, the voice-over takes and the music, each
// item a box with its waveform and label, its trim handles, its drag and
// its context menu; the empty lanes scrub and open the section's menu. The
// items' waveform peaks are made on the host's task runner; a frame draws
// those that are ready.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "audio/preview_audio.hpp"
#include "cw/core/tasks.hpp"
#include "cw/project/voice_overs.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/audio_items.hpp"
#include "timeline/audio_lanes.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;
using ui::Vec2;

// Two handles take 12 px of a box, and trim_handles leaves out boxes of 18 px or less, so more
// than 6 px of body stays between them to grab for a move.
constexpr float kTrimHandleWidth = 6;
// With the height below, a box runs from 3 to 41 px under the top of its lane.
constexpr float kItemBoxInset = 3;
constexpr float kItemBoxHeight = 38;

// Ends in "…" where it would pass `right`, so a narrow item keeps its label inside.
void left_centred_text(const ui::Painter& painter, ui::Context& ctx, Vec2 at, float right,
                       std::string_view text, float size, ui::Color color) {
  // The width is floored at zero because `right` may lie left of `at.x` in a narrow item. `at.y`
  // is the text's vertical centre, so half the laid-out height is taken off when painting.
  const ui::Galley g = ctx.layout(text, size, ui::FontKind::Proportional, std::max(right - at.x, 0.0f),
                                  ui::Wrap::OneRowElided);
  painter.text({at.x, at.y - g.size.y / 2}, g, color);
}

// One frame's shared values of the section.
struct Frame {
  // References into the state, host and view, valid for one audio_lanes call. The struct is filled
  // by position there, so the order of these fields matters.
  ui::Ui& ui;
  TimelineState& st;
  TimelineHost& host;
  const AudioLanesArea& area;
  std::optional<double>& seek;
  const ui::Palette pal;
  const engine::Timeline& timeline;
  const AudioLaneView& view;
  // Initialised from `view`, so it has to stay declared after it.
  const std::vector<project::AudioClip>& items = view.items;
  // Set by open_menu_on while the items are painted and read at the end of audio_lanes, where it
  // opens the shared menu and keeps the menu's key from being dropped in the same frame.
  bool open_menu = false;

  [[nodiscard]] float x_of(double t) const { return timeline_ms_to_lane_x(area.geometry, st.axis, t); }
  [[nodiscard]] double t_of(float x) const { return lane_x_to_timeline_ms(area.geometry, st.axis, x); }
  [[nodiscard]] float lane_y(std::uint32_t lane) const {
    // An item on a lane past the shown ones is drawn in the last: with 3 lanes shown, lane 5
    // becomes index 2. This needs a lane count of at least 1, since 0 - 1 would wrap to a huge
    // unsigned value and lift the limit.
    return area.lanes_top + kAudioLanePitch * static_cast<float>(std::min(lane, area.lane_count - 1));
  }
  [[nodiscard]] std::uint32_t lanes_in_use() const { return view.lanes_in_use; }
  // The time and key are kept in the timeline's state because the menu stays open over later
  // frames, when this Frame is gone. An empty key stands for the empty lanes.
  void open_menu_on(std::string key, float x) {
    st.context_time_ms = t_of(x);
    st.audio.menu_key = std::move(key);
    open_menu = true;
  }
};

// A trim that a handle started, and the pointer's x at its press.
struct TrimStart {
  DragMode mode = DragMode::TrimStart;
  float press_x = 0;
};

// The two trim handles of a box, sensed before its body so that they take
// the pointer first; their ids from the item's and `salt`. Inside a memo's
// block they are sensed through it.
std::optional<TrimStart> trim_handles(Frame& f, const Rect& box, ui::Id item, std::string_view salt,
                                      bool hover_text, ui::PaintMemo* memo = nullptr) {
  // Written as a negation so that a NaN width also yields no handles.
  if (!(box.width() > 18)) return std::nullopt;
  const ui::Id base = ui::hash_id(item, salt);
  std::optional<TrimStart> started;
  const Rect& lanes = f.area.lanes_rect;
  for (int side = 0; side < 2; ++side) {
    Rect r = side == 0 ? Rect{box.min, {box.min.x + kTrimHandleWidth, box.max.y}}
                       : Rect{{box.max.x - kTrimHandleWidth, box.min.y}, box.max};
    // `box` is the whole item, not its visible part, so a handle sits at the item's real end. It
    // is cut to the lanes here, and one scrolled wholly out of view is skipped instead of
    // appearing at the border.
    r.min.x = std::max(r.min.x, lanes.min.x);
    r.max.x = std::min(r.max.x, lanes.max.x);
    if (!(r.width() > 0)) continue;
    const ui::Id id = ui::hash_id(base, side == 0 ? 1 : 0);
    const ui::PointerResponse h = memo ? memo->sense(f.ui, r, id) : ui::sense_pointer(f.ui, r, id);
    if (h.hovered) {
      f.ui.ctx().set_cursor(ui::CursorIcon::ResizeHorizontal);
      if (hover_text) f.ui.ctx().show_tooltip("Drag to trim");
    }
    if (h.hovered || h.dragged) f.ui.painter().rect_filled(r, 2, scale_color(f.pal[Role::accent], 0.7f));
    // The place of the press is preferred because the pointer may have moved before the drag
    // counts as started; measuring from the later place would lose that distance.
    if (h.drag_started && (h.press_pos || h.pointer))
      started = TrimStart{side == 0 ? DragMode::TrimStart : DragMode::TrimEnd,
                          (h.press_pos ? h.press_pos : h.pointer)->x};
  }
  return started;
}

// ---- The recording's detached clips ------------------------------------

void paint_clip_lanes(Frame& f, std::span<const engine::AudioChannel> channels, bool detached) {
  // `detached` tells that the scene has a stored list of audio clips; without it, or without a
  // recorded channel, no parts are drawn.
  if (channels.empty() || !detached) return;
  const std::vector<engine::LaneItem>& parts = f.view.parts;
  const RecordingPeaks& peaks = f.st.clips.recording_peaks;
  const ui::Painter painter = f.ui.painter();
  ui::Context& ctx = f.ui.ctx();
  const Rect& lanes = f.area.lanes_rect;
  const ui::Id base = ui::hash_id(f.area.id, "audio-clip");
  AudioLaneView& view = f.st.audio.view;
  // The ids are hashed once and reused by index, parallel to `parts`. audio_lanes empties them
  // whenever it recomputes the lane times, and the size test then fills them again.
  if (view.part_ids.size() != parts.size() || view.part_ids_base != base) {
    view.part_ids.clear();
    for (const engine::LaneItem& part : parts) view.part_ids.push_back(ui::hash_id(base, part.id));
    view.part_ids_base = base;
  }
  const LaneGeometry& g = f.area.geometry;
  Selection& sel = f.host.selection();
  // While the parts, the view, the selection and the waveform stay as they
  // were and the pointer leaves the parts alone, they are painted as in the
  // last such frame.
  ui::PaintMemo& memo = f.st.audio.parts_memo;
  // The key has to hold whatever the loop below draws from; a new input left out of it would keep
  // the old picture on screen. The waveform is identified by its buffer's address and size, which
  // spares hashing the samples, and a missing view key is told apart from a key of two zeros.
  const std::uint64_t memo_key = MemoKey{}
                                     .add(base)
                                     .add(view.key.has_value())
                                     .add(view.key ? view.key->first : 0)
                                     .add(view.key ? view.key->second : 0)
                                     .add(view.channels)
                                     .add(f.st.axis_revision)
                                     .add(parts.size())
                                     .add(g.origin_x)
                                     .add(g.px_per_second)
                                     .add(g.scroll_x)
                                     .add(lanes)
                                     .add(f.area.lanes_top)
                                     .add(f.area.lane_count)
                                     .add(sel.audio_clip)
                                     .add(peaks.ready)
                                     .add(peaks.channel)
                                     .add(peaks.covered_ms)
                                     .add(peaks.peaks.size())
                                     .add(peaks.peaks.data())
                                     .add(f.pal[Role::accent_hover])
                                     .add(f.pal[Role::success])
                                     .add(f.pal[Role::accent])
                                     .add(f.pal[Role::text])
                                     .value();
  // A replay skips the loop, and with it the handling of clicks, drags and menus. That is why the
  // handles and bodies are sensed through the memo and not directly.
  if (memo.replay(f.ui, memo_key)) return;
  memo.begin(f.ui, memo_key);
  // The boxes' looks, by channel, muted and selected, worked out when first used.
  std::optional<LaneItemLook> looks[2][2][2];
  // Parts in order of their starts: only those that can reach the view.
  std::size_t from = 0, to = parts.size();
  // `part_reach_ms` is left empty by audio_lanes when the parts aren't in order or have times that
  // aren't finite. The sizes then differ and the loop visits every part, as a binary search would
  // miss some.
  if (const std::vector<double>& reach = f.view.part_reach_ms; reach.size() == parts.size()) {
    // The 4 px on each side keep parts that just touch the border; the width test in the loop
    // drops those that turn out to have nothing visible.
    const double view_from = lane_x_to_lane_ms(g, lanes.min.x - 4);
    const double view_to = lane_x_to_lane_ms(g, lanes.max.x + 4);
    // First part whose reach comes up to the view. As the reach is a running maximum, a long early
    // part is kept even when shorter ones after it have already ended.
    from = static_cast<std::size_t>(std::lower_bound(reach.begin(), reach.end(), view_from) - reach.begin());
    // First part that starts after the view; from there on no later one can be visible, since the
    // starts are in order.
    to = static_cast<std::size_t>(
        std::partition_point(f.view.part_lane_ms.begin(), f.view.part_lane_ms.end(),
                             [&](const std::pair<double, double>& p) { return p.first <= view_to; }) -
        f.view.part_lane_ms.begin());
  }
  for (std::size_t k = from; k < to; ++k) {
    const engine::LaneItem& part = parts[k];
    // Each end is drawn in by 1.5 px, which leaves a 3 px gap between parts that adjoin. A part no
    // wider than 3 px has no box left and is skipped below.
    const float x0 = lane_ms_to_x(g, f.view.part_lane_ms[k].first) + 1.5f;
    const float x1 = lane_ms_to_x(g, f.view.part_lane_ms[k].second) - 1.5f;
    const float vx0 = std::max(x0, lanes.min.x);
    const float vx1 = std::min(x1, lanes.max.x);
    if (!(vx1 - vx0 > 0)) continue;
    const float y0 = f.lane_y(part.layer) + kItemBoxInset;
    const float y1 = y0 + kItemBoxHeight;
    // The whole box places the trim handles; the cut one is used for sensing and painting, so
    // nothing reaches outside the lanes.
    const Rect box{{x0, y0}, {x1, y1}};
    const Rect visible{{vx0, y0}, {vx1, y1}};
    const bool selected = sel.audio_clip == part.id;
    const std::uint8_t channel = static_cast<std::uint8_t>(part.channel);
    const ui::Color base_colour = channel == 0 ? f.pal[Role::accent_hover] : f.pal[Role::success];
    // Eight looks at most are worked out per frame, however many parts there are, since a look
    // depends on these three choices alone.
    std::optional<LaneItemLook>& look = looks[channel == 0 ? 0 : 1][part.muted ? 1 : 0][selected ? 1 : 0];
    if (!look) look = lane_item_look(part.muted ? scale_color(base_colour, 0.4f) : base_colour, selected);

    const ui::Id id = view.part_ids[k];
    const std::optional<TrimStart> trim =
        box.width() > 18 ? trim_handles(f, box, id, "h", false, &memo) : std::nullopt;
    const ui::PointerResponse body = memo.sense(f.ui, visible, id);
    paint_lane_item(painter, {{vx0, y0}, {vx1, y1}}, *look);

    // The recording's peaks hold one channel at a time, so a part of the other channel is drawn as
    // a plain box, as is a muted one.
    if (!part.muted && peaks.ready && peaks.channel == channel && peaks.covered_ms > 0 &&
        !peaks.peaks.empty()) {
      const float half = std::max(kItemBoxHeight / 2 - 3, 1.0f);
      const float mid = (y0 + y1) / 2;
      const ui::Color wave = scale_color(base_colour, 0.75f);
      for (float x = vx0; x < vx1; x += 2) {
        // From timeline time to recording time: a part that starts at 4000 ms with rate 2 and
        // source start 1000 ms shows, at 4500 ms, the recording at 500 * 2 + 1000 = 2000 ms.
        const double s = (f.t_of(x) - part.timeline_start_ms) * part.rate + part.source_start_ms;
        const std::optional<std::size_t> i = peak_index(s, peaks.covered_ms, peaks.peaks.size());
        const float peak = i ? peaks.peaks[*i] : 0.0f;
        // Limited to the full half height of 16 px: a volume of 2 on a peak of 0.7 gives 1.4 and
        // is drawn as 1. A place without a peak gives a line of no height.
        const float a = std::min(static_cast<float>(part.volume) * peak, 1.0f) * half;
        painter.line({x, mid - a}, {x, mid + a}, {1.5f, wave});
      }
    }
    if (vx1 - vx0 > 70) {
      std::string label = part.muted ? "Muted" : channel == 1 ? "System audio" : "Audio";
      // The rate is shown when it differs from 1 by more than a rounding error.
      if (std::fabs(part.rate - 1) > 0.000001) label += " · " + format_trimmed_number(part.rate) + "×";
      left_centred_text(painter, ctx, {vx0 + 8, y0 + 9}, vx1 - 2, label, 11, f.pal[Role::text]);
    }

    if (body.hovered) ctx.set_cursor(ui::CursorIcon::Grab);
    if (body.clicked && body.pointer) {
      sel.audio_clip = part.id;
      sel.zoom.reset();
      sel.mask.reset();
      sel.layer_item.reset();
      sel.clip.reset();
      // The click also moves the playhead: `seek` refers to the caller's LaneActions, which is
      // where the request is picked up.
      f.seek = f.t_of(body.pointer->x);
    }
    // The part is selected before its menu opens. Its key is the bare clip id, without a prefix,
    // which is how the menu at the end of audio_lanes knows a detached clip.
    if (body.secondary_clicked && body.pointer) {
      sel.audio_clip = part.id;
      f.open_menu_on(part.id, body.pointer->x);
    }
    const bool moves = body.drag_started;
    if (moves || trim) {
      sel.audio_clip = part.id;
      // The drag works on the clip as stored in the project, not on the laid-out part. When no
      // stored clip has this id, the part is selected but no drag begins.
      const std::optional<std::vector<project::AudioClip>>& stored = f.view.lists.audio_clips;
      const project::AudioClip* clip = stored ? find_lane_item(*stored, part.id) : nullptr;
      const std::optional<Vec2> at = body.press_pos ? body.press_pos : body.pointer;
      // A move needs a pointer position, while a trim brings its own; the test makes the reading
      // of `at->x` below valid.
      if (clip && (trim || at)) {
        DetachedAudioDrag d;
        d.clip = *clip;
        d.gesture.press(f.host.document());
        d.key = part.id;
        d.start_x = trim ? trim->press_x : at->x;
        d.mode = trim ? trim->mode : DragMode::Move;
        // The number of lanes in use at the press, kept because the count can change while the
        // item is moved.
        d.lanes_before = f.lanes_in_use();
        f.st.audio.detached_drag = std::move(d);
      }
    }
  }
  // Closes the recording opened by begin, so the loop must not return early; skipping a part with
  // `continue` is fine.
  memo.end(f.ui);
}

// ---- Voice-over takes and music ----------------------------------------

enum class RowKind : std::uint8_t { VoiceOver, Music };

// One visible item of the takes or the music, in a common form so that a single loop can paint
// both. It holds copies, so it stays valid when a drag that starts in that loop edits the project.
// `key` carries the prefix and is unique on the lanes, `id` is the bare one the selection uses,
// and `audio_key` finds the samples and peaks.
struct Row {
  RowKind kind = RowKind::VoiceOver;
  std::string key;
  std::string id;
  std::string audio_key;
  std::string title;
  double start_ms = 0;
  double end_ms = 0;
  // Where in its file the item begins to play, so an item trimmed at its start still lines up with
  // its waveform.
  double file_offset_ms = 0;
  double source_length_ms = 1;
  double volume = 1;
  bool muted = false;
  double stored_start_ms = 0;  // music: the clip as stored, for its fades
  double stored_duration_ms = 0;
  double fade_in_ms = 0;
  double fade_out_ms = 0;
};

// The samples of all channels are counted together: 96000 samples in 2 channels at 48000 Hz are
// 48000 per channel, or 1000 ms. No channels count as one, and a rate of zero gives a length of 0,
// for which music draws no waveform.
double decoded_length_ms(const media::PcmAudio& a) {
  const std::size_t channels = a.channels == 0 ? 1 : a.channels;
  if (a.sample_rate == 0) return 0;
  return static_cast<double>(a.sample_count / channels) * 1000.0 / a.sample_rate;
}

// The decoded audio of a key, copied as a handle under the preview's lock;
// the samples are shared and never change, so peaks are made after it is
// released and the output's callback never waits on them.
std::optional<media::PcmAudio> decoded(PreviewShared* shared, bool voice, std::string_view key) {
  if (!shared) return std::nullopt;
  std::lock_guard lock(shared->mutex);
  const KeyedBuffers& table = voice ? shared->voice_over_audio : shared->music_audio;
  const auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Whether an item from `start_ms` to `end_ms` has a box in the lanes' view,
// as paint_music_lane places it.
bool row_shows(const Frame& f, double start_ms, double end_ms) {
  const Rect& lanes = f.area.lanes_rect;
  const float start_x = f.x_of(start_ms);
  const float x0 = start_x + 1.5f;
  // The right edge is at least 4 px after the start, so a very short item keeps a box of 2.5 px: a
  // start at 100 and an end at 101 give 101.5 to 104. Any change here must be made in
  // paint_music_lane as well, or rows are dropped that it would draw.
  const float x1 = std::max(f.x_of(end_ms) - 1.5f, start_x + 4);
  return std::min(x1, lanes.max.x) - std::max(x0, lanes.min.x) > 0;
}

// The rows with a box in the view.
std::vector<Row> lane_rows(Frame& f) {
  // Takes come first and music after them; the reuse of the title below depends on the music rows
  // standing together.
  std::vector<Row> rows;
  const project::Project& p = f.host.project();
  PreviewShared* shared = f.host.preview_audio();
  for (const engine::PlacedVoiceOver& take : f.view.takes) {
    if (!row_shows(f, take.timeline_start_ms, take.timeline_end_ms)) continue;
    Row r;
    r.kind = RowKind::VoiceOver;
    r.key = std::string(kVoicePrefix) + take.id;
    r.id = take.id;
    r.audio_key = take_audio_key(take.file_name, take.boost_db);
    r.start_ms = take.timeline_start_ms;
    r.end_ms = take.timeline_end_ms;
    r.file_offset_ms = take.file_offset_ms;
    const std::optional<media::PcmAudio> audio = decoded(shared, true, r.audio_key);
    // Until the take is decoded, its length is taken to be where it ends in the file: from 2000 to
    // 5000 ms with an offset of 500 ms gives 3500 ms. The floor of 1 ms keeps the waveform's
    // division by the length valid.
    r.source_length_ms =
        std::max(audio ? decoded_length_ms(*audio) : (r.end_ms - r.start_ms) + r.file_offset_ms, 1.0);
    r.volume = take.volume;
    r.muted = take.disabled;
    rows.push_back(std::move(r));
  }
  const std::vector<project::MusicClip>& music = f.view.music;
  const std::vector<project::MusicFades>& fades = f.view.fades;
  const double timeline_end =
      f.timeline.segments().empty() ? 0 : f.timeline.segments().back().timeline_end_ms;
  // The clips mostly share one file: its title is looked up once.
  bool after_music = false;
  for (std::size_t i = 0; i < music.size(); ++i) {
    const project::MusicClip& m = music[i];
    // The test takes the same cut end as the row below. Rows out of view are dropped before the
    // strings, title and lookups are made for them.
    if (!row_shows(f, m.output_start_ms, std::min(m.output_start_ms + m.duration_ms, timeline_end))) continue;
    Row r;
    r.kind = RowKind::Music;
    r.key = std::string(kMusicPrefix) + m.id;
    r.id = m.id;
    // The clip's own file comes first, then the project's background music.
    r.audio_key = m.file_name.value_or(p.config.audio.background_audio_file_name.value_or(""));
    // `rows.back()` is a music row here, since the flag is set only after one was pushed; without
    // the flag, the first clip could read an empty list or a take's row.
    if (after_music && rows.back().audio_key == r.audio_key)
      r.title = rows.back().title;
    else
      r.title = f.host.music_title(r.audio_key);
    r.start_ms = m.output_start_ms;
    r.end_ms = std::min(m.output_start_ms + m.duration_ms, timeline_end);
    r.file_offset_ms = m.file_offset_ms;
    // Music repeats its file, as the waveform below does, so the file's length sets no limit on
    // the clip.
    r.source_length_ms = std::numeric_limits<double>::infinity();
    r.volume = m.volume.value_or(p.config.audio.background_audio_volume);
    r.muted = m.muted || p.config.audio.mute_background_audio;
    // The row's end was cut at the timeline's end, but the fades are measured on the uncut clip,
    // so its stored times are kept beside it.
    r.stored_start_ms = m.output_start_ms;
    r.stored_duration_ms = m.duration_ms;
    // The fades go with the clips by index; a clip without an entry keeps fades of zero, which
    // mean none.
    if (i < fades.size()) {
      r.fade_in_ms = fades[i].fade_in_ms;
      r.fade_out_ms = fades[i].fade_out_ms;
    }
    rows.push_back(std::move(r));
    after_music = true;
  }
  return rows;
}

// The row's peaks and the length they cover, made once per key and reload:
// on the host's task runner when it has one (the frame draws none until
// they are ready), else here. A build that failed draws no waveform.
std::pair<const std::vector<float>*, double> row_peaks(Frame& f, const Row& r) {
  // An item's peaks are in one of three states: in `ready`, being built in `made`, or not begun.
  // Each call moves a key on by at most one build and never waits for the runner.
  const bool voice = r.kind == RowKind::VoiceOver;
  AudioLaneState& a = f.st.audio;
  auto& ready = voice ? a.voice_peaks : a.music_peaks;
  auto& made = voice ? a.voice_peaks_made : a.music_peaks_made;
  auto it = ready.find(r.audio_key);
  if (it == ready.end()) {
    if (auto pending = made.find(r.audio_key); pending != made.end()) {
      // Empty means the build still runs. The repaint is requested because nothing else may cause
      // a frame once the peaks are there.
      Receiver<AudioPeaks>::Result got = pending->second.try_recv();
      if (const RecvError* e = std::get_if<RecvError>(&got); e && *e == RecvError::Empty) {
        f.ui.ctx().request_repaint_after(0.05);
        return {nullptr, 0};
      }
      AudioPeaks* peaks = received(got);
      // Any other failure is stored as empty peaks, so the build isn't started again on every
      // frame; it gets another chance when the preview's generation changes.
      it = ready.emplace(r.audio_key, peaks ? std::move(*peaks) : AudioPeaks{}).first;
      made.erase(pending);
    } else {
      std::optional<media::PcmAudio> audio = decoded(f.host.preview_audio(), voice, r.audio_key);
      // Nothing is stored while the audio isn't decoded, so the next frame looks for it again.
      if (!audio) return {nullptr, 0};
      // The task owns its handle to the samples and refers to nothing in the frame, which will be
      // over before it runs to its end. Music gets twice as many points as a take.
      auto build = [audio = std::move(*audio), count = voice ? 2000u : 4000u] {
        return AudioPeaks{media::waveform_peaks(audio, count), decoded_length_ms(audio)};
      };
      if (TaskRunner* tasks = f.host.tasks()) {
        made.emplace(r.audio_key, tasks->run("peaks", std::move(build)));
        f.ui.ctx().request_repaint_after(0.05);
        return {nullptr, 0};
      }
      it = ready.emplace(r.audio_key, build()).first;
    }
  }
  // The pointer leads into the `ready` table and is meant for use at once, before a later row adds
  // an entry or a reload clears the table. For a take the length comes from its row, for music
  // from the audio the peaks were built from.
  return {&it->second.peaks, voice ? r.source_length_ms : it->second.length_ms};
}

// `grab_offset_ms` is the distance from the item's start to the pointer, which keeps the item from
// jumping to the pointer in a move; trims pass 0.
AudioDrag begin_audio_drag(Frame& f, const Row& r, DragMode mode, double grab_offset_ms) {
  AudioDrag d;
  d.gesture.press(f.host.document());
  d.key = r.key;
  d.grab_offset_ms = grab_offset_ms;
  d.start_ms = r.start_ms;
  d.end_ms = r.end_ms;
  d.file_offset_ms = r.file_offset_ms;
  d.source_length_ms = r.source_length_ms;
  d.mode = mode;
  d.lanes_before = f.lanes_in_use();
  // Every item gets a stored lane before the gesture moves one; undoing the
  // gesture undoes this too, since it was pressed first.
  project::Project& p = f.host.project_for_edit();
  // The edit count goes up only when packing changed a stored lane; a result without a value
  // counts as no change.
  if (engine::pack_audio_lanes(p.scenes.front(), p.config.audio, f.timeline).value_or(false))
    ++f.st.audio.edits;
  return d;
}

// Paints the takes and music in one pass per row: place the box, sense the handles before the
// body, draw box, waveform, fades and label, then act on the pointer. Drags are only begun here
// and left in the audio state.
void paint_music_lane(Frame& f) {
  if (PreviewShared* shared = f.host.preview_audio()) {
    const std::uint64_t generation = shared->generation.load();
    // A new generation means the preview's audio was reloaded, perhaps under the same keys. The
    // pending builds are dropped along with the finished peaks, or one begun on the old samples
    // would be taken for the new ones.
    if (f.st.audio.peaks_generation != generation) {
      f.st.audio.voice_peaks.clear();
      f.st.audio.music_peaks.clear();
      f.st.audio.voice_peaks_made.clear();
      f.st.audio.music_peaks_made.clear();
      f.st.audio.peaks_generation = generation;
    }
  }
  const ui::Painter painter = f.ui.painter();
  ui::Context& ctx = f.ui.ctx();
  const Rect& lanes = f.area.lanes_rect;
  const double timeline_end =
      f.timeline.segments().empty() ? 0 : f.timeline.segments().back().timeline_end_ms;
  const ui::Color text = f.pal[Role::text];
  for (const Row& r : lane_rows(f)) {
    const auto layer = f.view.item_layers.find(r.key);
    // An item without an entry among the layers is drawn in the first lane.
    const float top = f.lane_y(layer == f.view.item_layers.end() ? 0 : layer->second);
    const float start_x = f.x_of(r.start_ms);
    const float x0 = start_x + 1.5f;
    const float x1 = std::max(f.x_of(r.end_ms) - 1.5f, start_x + 4);
    const float y0 = top + kItemBoxInset;
    const float y1 = top + kItemBoxInset + kItemBoxHeight;
    const float vx0 = std::max(x0, lanes.min.x);
    const float vx1 = std::min(x1, lanes.max.x);
    if (!(vx1 - vx0 > 0)) continue;
    const bool music = r.kind == RowKind::Music;
    Selection& sel = f.host.selection();
    const bool selected = music ? sel.music_clip == r.id : sel.voice_over == r.id;
    const ui::Color base_colour = music ? f.pal[Role::accent] : f.pal[Role::success];
    const ui::Color colour = r.muted ? scale_color(base_colour, 0.4f) : base_colour;
    const Rect box{{x0, y0}, {x1, y1}};
    const Rect visible{{vx0, y0}, {vx1, y1}};

    // Made from the prefixed key, so a take and a music clip with the same id don't share pointer
    // state, and the id stays the same when the item changes lanes.
    const ui::Id id = ui::hash_id(ui::hash_id(f.area.id, "lane-item"), r.key);
    const std::optional<TrimStart> trim = trim_handles(f, box, id, "trim", true);
    const ui::PointerResponse body = ui::sense_pointer(f.ui, visible, id);
    paint_lane_item(painter, {{vx0, y0}, {vx1, y1}}, colour, selected);

    // Waveform on a 50 dB scale: silence still shows 4 % of the height.
    const auto [peaks, length] = row_peaks(f, r);
    if (peaks && !peaks->empty() && length > 0) {
      // A muted item has no gain, so its waveform is the flat line of silence and not a missing
      // one.
      const float gain = r.muted ? 0.0f : static_cast<float>(r.volume);
      const ui::Color wave = scale_color(colour, 0.8f);
      // The waveform is moved 4 px below the box's centre to make room for the label: in a box of
      // 38 px it is centred at 23 and reaches 13 px up and down, from 10 to 36.
      const float centre = (y0 + y1) / 2 + 4;
      const float half = (y1 - y0) / 2 - 6;
      const std::size_t n = peaks->size();
      for (float x = std::max(x0 + 3, vx0); x < std::min(x1 - 3, vx1); x += 1.5f) {
        const double t = f.t_of(x);
        // The place in the file: at 3000 ms, an item that starts at 2000 ms with an offset of 500
        // ms plays its file at 1500 ms.
        double pos = t + r.file_offset_ms - r.start_ms;
        double fade = 1;
        if (music) {
          // Wraps round a file that repeats: 25000 ms in a file of 10000 ms is 5000 ms. fmod keeps
          // the sign, so -1000 ms stays negative and needs the length added to become 9000 ms.
          pos = std::fmod(pos, length);
          if (pos < 0) pos += length;
          // Rises from 0 to 1 over the fade: 500 ms after the start of a fade of 2000 ms it is
          // 0.25. Without a fade it is 1, which also avoids dividing by zero.
          const double fin =
              r.fade_in_ms > 0 ? std::clamp((t - r.stored_start_ms) / r.fade_in_ms, 0.0, 1.0) : 1;
          // Counts down to the stored end, so a clip cut by the timeline's end shows just as much
          // of its fade as is reached.
          const double fout =
              r.fade_out_ms > 0
                  ? std::clamp((r.stored_start_ms + r.stored_duration_ms - t) / r.fade_out_ms, 0.0, 1.0)
                  : 1;
          // Where the two fades overlap in a short clip, the lower one counts; they aren't
          // multiplied.
          fade = std::min(fin, fout);
        }
        // With 2000 peaks, 2500 ms of 10000 ms is index 500. The very end would give 2000, one
        // past the last, so the index is limited to n - 1, which exists because empty peaks were
        // ruled out above.
        const double at = std::floor(static_cast<double>(n) * std::clamp(pos / length, 0.0, 1.0));
        const std::size_t index = std::min(static_cast<std::size_t>(std::max(at, 0.0)), n - 1);
        const double a = fade * (*peaks)[index] * gain;
        const float h = static_cast<float>(waveform_level(a)) * half;
        painter.line({x, centre - h}, {x, centre + h}, {1.5f, wave});
      }
    }
    if (music) {
      const ui::Color ramp = scale_color(text, 0.7f);
      // A line from the bottom left up to where the fade is complete, held inside the box when the
      // fade is longer than the visible clip.
      if (r.fade_in_ms > 0)
        painter.line({x0 + 2, y1 - 2}, {std::min(f.x_of(r.stored_start_ms + r.fade_in_ms), x1), y0 + 2},
                     {1.5f, ramp});
      const double stored_end = r.stored_start_ms + r.stored_duration_ms;
      // The falling line is drawn only if the clip's stored end is on the timeline, with 1 ms
      // allowed for rounding; a clip that is cut off never comes to the end of its fade.
      if (r.fade_out_ms > 0 && stored_end <= timeline_end + 1)
        painter.line({std::max(f.x_of(stored_end - r.fade_out_ms), x0), y0 + 2}, {x1 - 2, y1 - 2},
                     {1.5f, ramp});
    }
    if (vx1 - vx0 > 90) {
      const std::string percent = fmt::format("{:.0f}%", r.volume * 100);
      const std::string label =
          music ? (r.muted ? fmt::format("Music · {} · muted", r.title)
                           : fmt::format("Music · {} · {}", r.title, percent))
                : (r.muted ? std::string("Voice-over · muted") : "Voice-over · " + percent);
      left_centred_text(painter, ctx, {vx0 + 10, y0 + 8}, vx1 - 2, label, 11, text);
    }

    if (body.hovered) ctx.set_cursor(ui::CursorIcon::Grab);
    // Clears the whole selection first, so that the item is the one thing selected, then sets the
    // field for its kind.
    auto select = [&] {
      sel = Selection{};
      if (music) {
        sel.music_clip = r.id;
      } else {
        // A take's inspector is in the sidebar's sections, not beside the agent's chat.
        f.host.reveal_general_section();
        sel.voice_over = r.id;
      }
    };
    // A trim started on a handle, where the body may have no pointer, so it is enough on its own
    // to select the item.
    if ((body.clicked || body.secondary_clicked || body.drag_started || trim) && (body.pointer || trim))
      select();
    if (body.clicked && body.pointer) f.seek = f.t_of(body.pointer->x);
    if (body.secondary_clicked && body.pointer) f.open_menu_on(r.key, body.pointer->x);
    if (body.drag_started) {
      const std::optional<Vec2> at = body.press_pos ? body.press_pos : body.pointer;
      // The offset is taken at the press: an item at 2000 ms gripped at 2600 ms is held 600 ms
      // from its start. With no position known it is held at its start.
      const double t = at ? f.t_of(at->x) : r.start_ms;
      f.st.audio.item_drag = begin_audio_drag(f, r, DragMode::Move, t - r.start_ms);
    } else if (trim) {
      f.st.audio.item_drag = begin_audio_drag(f, r, trim->mode, 0);
    }
  }
}

}  // namespace

// Height the section needs, or 0 when it has nothing to show, which makes audio_lane draw nothing.
// It may run before the view is brought up to date and leaves the state unchanged.
float audio_lane_height(const TimelineState& st, const TimelineHost& host) {
  const project::Project& p = host.project();
  const project::Scene& scene = p.scenes.front();
  const json::Value* clips = scene.extras.find("cwAudioClips");
  // An empty stored list counts as no clips, so it doesn't keep the section open.
  const bool stored_clips = clips != nullptr && !(clips->is_array() && clips->as_array().empty());
  // Resolving the music file touches the disk: once per project revision.
  const bool music =
      st.audio.music_revision == host.revision() ? st.audio.music_present : host.background_music_resolves();
  if (!((host.recorded_audio().any() && stored_clips) || !scene.voice_overs.empty() || music)) return 0;
  // The lanes in use, from the view when it is of this project.
  std::uint32_t in_use = st.audio.view.lanes_in_use;
  // A view made for an older project would give the wrong number of lanes, so they are then
  // counted from the project itself.
  if (!audio_lane_view_fresh(st, host)) {
    const engine::Timeline timeline(
        std::vector<engine::ClipSegment>(host.segments().begin(), host.segments().end()));
    in_use = engine::lane_count(engine::audio_lane_items(scene, p.config.audio, timeline));
  }
  const auto lanes = static_cast<float>(shown_audio_lanes(st, in_use));
  // audio_lane gets the number of lanes back from this height, so the added 4 px and the pitch
  // must be the same in both.
  return lanes * kAudioLanePitch + 4;
}

LaneActions audio_lane(LaneFrame& f, float top, float height) {
  LaneActions out;
  if (!(height > 0)) return out;
  // Undoes the sum in audio_lane_height. Rounding, not cutting, keeps a float error from losing a
  // lane, and the floor of 1 below protects the `lane_count - 1` used when placing items.
  const auto lanes = static_cast<std::uint32_t>(std::lround((height - 4) / kAudioLanePitch));
  audio_lanes(f.ui, f.st, f.host, AudioLanesArea{f.widget, top, std::max(lanes, 1u), f.geometry, f.id}, out);
  return out;
}

// lane_rows finds a take's decoded audio and peaks under this key, so it has to match the one the
// preview's table is filled with.
std::string take_audio_key(std::string_view file_name, double boost_db) {
  return voice_over_key(file_name, boost_db);
}

// Draws from back to front but senses the items before the empty lanes, so an item wins the
// pointer over the lane behind it. The menu comes last, when the items have had their chance to
// ask for it.
void audio_lanes(ui::Ui& ui, TimelineState& st, TimelineHost& host, const AudioLanesArea& area,
                 LaneActions& out) {
  std::optional<double>& seek = out.seek;
  AudioLaneView& view = audio_lane_view(st, host);
  // The parts' lane times once per project and axis, so a frame only scales them.
  if (view.lane_ms_axis != st.axis_revision || view.part_lane_ms.size() != view.parts.size()) {
    // These times don't depend on scroll or scale, which lane_ms_to_x applies per frame. The ids
    // are cleared with them so that paint_clip_lanes makes them anew for the current parts.
    view.part_lane_ms.clear();
    view.part_ids.clear();
    for (const engine::LaneItem& part : view.parts)
      view.part_lane_ms.emplace_back(st.axis.to_lane_ms(part.timeline_start_ms),
                                     st.axis.to_lane_ms(part.timeline_end_ms));
    view.lane_ms_axis = st.axis_revision;
    // The latest end among the parts up to each index, so it never falls: ends of 10, 3 and 12
    // give 10, 10 and 12. The ends alone would be out of order and couldn't be searched by halves.
    view.part_reach_ms.clear();
    const auto& spans = view.part_lane_ms;
    // A NaN compares false with everything and could pass the order test below, so the times are
    // checked first.
    const bool finite = std::all_of(spans.begin(), spans.end(), [](const auto& p) {
      return std::isfinite(p.first) && std::isfinite(p.second);
    });
    if (finite && std::is_sorted(spans.begin(), spans.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; }))
      for (const auto& [start, end] : spans)
        view.part_reach_ms.push_back(view.part_reach_ms.empty() ? end
                                                                : std::max(view.part_reach_ms.back(), end));
  }
  Frame f{ui, st, host, area, seek, ui::active_palette(), view.timeline, view};
  const ui::Painter painter = ui.painter();
  ui::Context& ctx = ui.ctx();
  const Rect& lanes = area.lanes_rect;
  // Trims don't count: they keep their item on its lane and need no place to drop it.
  const bool moving = (st.audio.detached_drag && st.audio.detached_drag->mode == DragMode::Move) ||
                      (st.audio.item_drag && st.audio.item_drag->mode == DragMode::Move);

  // 1. Lane backgrounds, their numbers, and the drop lane while a move runs.
  for (std::uint32_t i = 0; i < area.lane_count; ++i) {
    const float y0 = area.lanes_top + kAudioLanePitch * static_cast<float>(i);
    const Rect r{{lanes.min.x + 1.5f, y0}, {lanes.max.x - 1.5f, y0 + kAudioLaneHeight}};
    // During a move the last lane is drawn as the place for a new layer and takes a hint in place
    // of its number.
    const bool drop = moving && i + 1 == area.lane_count;
    const ui::Color fill = drop ? scale_color(f.pal[Role::lane_bg], 0.5f) : f.pal[Role::lane_bg];
    const ui::Color outline = drop ? scale_color(f.pal[Role::accent], 0.5f) : f.pal[Role::border];
    painter.rect_filled(r, 10, fill);
    // Drawn in by half a pixel, with the radius reduced to match, so that the 1 px outline stays
    // inside the filled shape.
    painter.rect_stroke({{r.min.x + 0.5f, r.min.y + 0.5f}, {r.max.x - 0.5f, r.max.y - 0.5f}}, 9.5f,
                        {1, outline});
    const float mid = y0 + kAudioLaneHeight / 2;
    if (drop) {
      const ui::Galley g = ctx.layout("Drop here for a new layer", 11);
      painter.text({(r.min.x + r.max.x) / 2 - g.size.x / 2, mid - g.size.y / 2}, g, f.pal[Role::text_muted]);
    } else if (area.lane_count > 1) {
      // Lanes are counted from 0 in the code and from 1 on screen; a lone lane gets no number.
      const std::string label = "L" + std::to_string(i + 1);
      const ui::Galley g = ctx.layout(label, 10);
      painter.text({lanes.max.x - 8 - g.size.x, mid - g.size.y / 2}, g,
                   scale_color(f.pal[Role::text_muted], 0.7f));
    }
  }

  // 2, 3. The items, each sensed before the empty lanes under it.
  const RecordedAudio recorded = host.recorded_audio();
  const std::vector<engine::AudioChannel> channels = recorded_channels(recorded);
  const bool detached = f.view.lists.audio_clips.has_value();
  paint_clip_lanes(f, channels, detached);
  paint_music_lane(f);

  // 4. The empty lanes: a click or a drag scrubs, a secondary click opens the section's menu.
  const float bottom =
      area.lanes_top + kAudioLanePitch * static_cast<float>(area.lane_count - 1) + kAudioLaneHeight;
  // The area ends with the last lane's own height, not its pitch, so the gap under it isn't
  // sensed.
  const ui::PointerResponse empty = ui::sense_pointer(
      ui, {{lanes.min.x, area.lanes_top}, {lanes.max.x, bottom}}, ui::hash_id(area.id, "audio-lanes"));
  // The frame in which a drag stops sets no new time; the last one sent while dragging stands.
  if (empty.pointer && (empty.clicked || empty.drag_started || (empty.dragged && !empty.drag_stopped)))
    seek = f.t_of(empty.pointer->x);
  if (empty.secondary_clicked && empty.pointer) f.open_menu_on(std::string(), empty.pointer->x);

  // 5. One menu for the section, its body chosen by the item it was opened on.
  const bool open =
      ui::context_menu(ui, ui::hash_id(area.id, "audio-menu"), f.open_menu, 200, [&](ui::Ui& menu) {
        // The menu can outlast what it was opened on: without a key or a scene it closes, before
        // the first scene is read below.
        if (!st.audio.menu_key || host.project().scenes.empty()) {
          ui::close_menu(menu);
          return;
        }
        // A copy, since the menus get views into it and shouldn't depend on the state's own string
        // while they run.
        const std::string key = *st.audio.menu_key;
        // The prefix decides the menu: none at all for the empty lanes, "vo:" and "mu:" for takes
        // and music, with the rest of the key as their id. Whatever remains is the bare id of a
        // detached clip.
        if (key.empty())
          audio_section_menu(menu, host, host.recorded_audio(),
                             host.project().scenes.front().audio_clips().has_value(), out.commands);
        else if (key.starts_with(kVoicePrefix))
          voice_over_lane_menu(menu, host, std::string_view(key).substr(kVoicePrefix.size()),
                               st.context_time_ms, out.commands);
        else if (key.starts_with(kMusicPrefix))
          music_lane_menu(menu, host, std::string_view(key).substr(kMusicPrefix.size()), st.context_time_ms,
                          out.commands);
        else
          audio_lane_menu(menu, host, key, st.context_time_ms, out.commands);
      });
  // The key is dropped once the menu has closed, but not in a frame that has just asked for it,
  // when the menu may not yet report itself as open.
  if (!open && !f.open_menu) st.audio.menu_key.reset();
}

}  // namespace cw::studio
