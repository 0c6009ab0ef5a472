// The audio lanes' drags, applied each frame from the values at the press
// plus the pointer's travel: moving a detached clip, a take or a music clip
// in time and between lanes (one past the last is a new lane), and trimming
// either end. Each gesture ends with one undo step at the release.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/project/audio_lanes.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/audio_items.hpp"
#include "timeline/drags.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

// The marks an audio item snaps to: every segment's start, the timeline end,
// and both ends of every other lane item.
std::vector<double> audio_marks(const engine::Timeline& timeline, std::span<const project::AudioClip> items,
                                std::string_view skip) {
  std::vector<double> marks;
  marks.reserve(timeline.segments().size() + 1 + 2 * items.size());
  for (const engine::ClipSegment& s : timeline.segments()) marks.push_back(s.timeline_start_ms);
  marks.push_back(timeline.segments().empty() ? 0 : timeline.segments().back().timeline_end_ms);
  for (const project::AudioClip& i : items) {
    // The dragged item's own ends are left out, or it would snap back to where it already lies.
    if (i.id == skip) continue;
    marks.push_back(i.output_start_ms);
    marks.push_back(project::audio_clip_end(i));
  }
  return marks;
}

// A moved item's start snapped by its start, else by its end; sets the guide.
double snap_moved_start(TimelineState& st, const TimelineHost& host, const LaneGeometry& g,
                        std::span<const double> marks, double start, double length) {
  // The start has priority: when it snaps, the end is not tried, even if the end lies nearer to a
  // mark.
  const Snap by_start = snap_time_to_marks(marks, host.playhead_ms(), start, g, st.axis);
  if (by_start.snapped) {
    st.snap_guide = timeline_ms_to_lane_x(g, st.axis, by_start.time_ms);
    return by_start.time_ms;
  }
  const Snap by_end = snap_time_to_marks(marks, host.playhead_ms(), start + length, g, st.axis);
  if (by_end.snapped) {
    st.snap_guide = timeline_ms_to_lane_x(g, st.axis, by_end.time_ms);
    // The end sits on the mark, so the start is the mark less the length: mark 5000 and length
    // 1200 give 3800.
    return by_end.time_ms - length;
  }
  return start;
}

double snap_audio_edge(TimelineState& st, const TimelineHost& host, const LaneGeometry& g,
                       std::span<const double> marks, double t) {
  const Snap s = snap_time_to_marks(marks, host.playhead_ms(), t, g, st.axis);
  if (!s.snapped) return t;
  st.snap_guide = timeline_ms_to_lane_x(g, st.axis, s.time_ms);
  return s.time_ms;
}

// Each frame starts again from d.clip, the clip as it was at the press, and the pointer's whole
// travel, so the rounding and clamping of earlier frames do not add up. The change is made in a
// copy of the list, which reaches the scene only at set_audio_clips; if the list does not read or
// the clip is gone, no clip changes.
void apply_detached(TimelineState& st, TimelineHost& host, const LaneGeometry& g, const DetachedAudioDrag& d,
                    ui::Vec2 pointer, float lanes_top, bool shift) {
  project::Scene& scene = host.project_for_edit().scenes.front();
  std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips();
  if (!clips) return;
  auto it =
      std::find_if(clips->begin(), clips->end(), [&](const project::AudioClip& c) { return c.id == d.key; });
  if (it == clips->end()) return;
  const engine::Timeline timeline = host_timeline(host);
  const std::vector<project::AudioClip> items = host_lane_items(host, timeline);
  const std::vector<double> marks = audio_marks(timeline, items, d.key);

  const project::AudioClip& c0 = d.clip;
  // Floored because it divides below. Source time is timeline time multiplied by speed: at speed
  // 2, one timeline second covers two source seconds.
  const double speed = std::max(c0.speed, project::min_audio_speed);
  const double start0 = c0.output_start_ms;
  const double length = project::audio_clip_length(c0);
  const double end0 = start0 + length;
  const float dx = pointer.x - d.start_x;
  // The travel is added in lane pixels and mapped back through the axis, so the grabbed edge moves
  // as far on screen as the pointer does.
  auto time_after_travel = [&](double t) {
    return lane_x_to_timeline_ms(g, st.axis, timeline_ms_to_lane_x(g, st.axis, t) + dx);
  };
  const project::AudioNeighbours near = project::audio_clip_neighbours(items, d.key);
  project::AudioClip& c = *it;
  switch (d.mode) {
    case DragMode::Move: {
      double start = std::max(time_after_travel(start0), 0.0);
      // Clamped again because snapping by the end can give a negative start: a mark at 500 with
      // length 1200 gives -700.
      if (!shift) start = std::max(snap_moved_start(st, host, g, marks, start, length), 0.0);
      const std::uint32_t lane = lane_under(pointer.y, lanes_top, d.lanes_before, c0.layer);
      // Three outcomes for the target lane: the wanted place when it is free, else the nearest
      // free start in that lane, else the clip as it was at the press, old lane included. The last
      // two drop the guide, as the clip is no longer placed by the snap.
      if (project::audio_layer_is_free(items, lane, start, start + length, d.key)) {
        c.layer = lane;
        c.output_start_ms = start;
      } else if (const std::optional<double> r =
                     project::nearest_free_audio_start(items, lane, length, start, d.key)) {
        st.snap_guide.reset();
        c.layer = lane;
        c.output_start_ms = *r;
      } else {
        st.snap_guide.reset();
        c = c0;
      }
      break;
    }
    case DragMode::TrimEnd: {
      double end = time_after_travel(end0);
      if (!shift) end = snap_audio_edge(st, host, g, marks, end);
      // At least 50 ms of source must remain, which is 25 ms on the timeline at speed 2.
      const double lower = start0 + 50 / speed;
      // The end may reach the recording's end or the next item. With start 3000, source start
      // 1000, speed 2 and a recording of 11000, the limit is 3000 + 10000 / 2 = 8000; an end at
      // 6000 stores source end 1000 + 2 * 3000 = 7000.
      double upper = start0 + (host.recording_length_ms() - c0.source_start_ms) / speed;
      if (near.next_start) upper = std::min(upper, *near.next_start);
      // std::clamp needs ordered bounds, so where the room is shorter than the minimum length, the
      // minimum wins.
      upper = std::max(upper, lower);
      c.source_end_ms = c0.source_start_ms + speed * (std::clamp(end, lower, upper) - start0);
      break;
    }
    case DragMode::TrimStart: {
      double start = time_after_travel(start0);
      if (!shift) start = snap_audio_edge(st, host, g, marks, start);
      // The start can go back only as far as there is source: 3000 with source start 1000 at speed
      // 2 stops at 2500.
      double lower = std::max(start0 - c0.source_start_ms / speed, 0.0);
      if (near.previous_end) lower = std::max(lower, *near.previous_end);
      const double upper = end0 - 50 / speed;
      lower = std::min(lower, upper);
      c.output_start_ms = std::clamp(start, lower, upper);
      // The source start moves with the edge, so the rest of the clip keeps its place: going from
      // 3000 to 3500 at speed 2 takes it from 1000 to 2000.
      c.source_start_ms = std::max(c0.source_start_ms + speed * (c.output_start_ms - start0), 0.0);
      break;
    }
  }
  if (auto stored = scene.set_audio_clips(std::move(clips)); !stored) return;
  host.live_edit();
  host.sync_preview_audio();
}

// Moves or trims a voice take or a music clip, told apart by the key's prefix. Start, end, offset
// and lane are worked out first, the same way for both kinds; only then is the project opened for
// editing and the fields the mode affects written.
void apply_item(TimelineState& st, TimelineHost& host, const LaneGeometry& g, const AudioDrag& d,
                ui::Vec2 pointer, float lanes_top, bool shift) {
  const bool voice = d.key.starts_with(kVoicePrefix);
  // The voice prefix's length is cut from both kinds of key, so the two prefixes must be equally
  // long.
  const std::string_view own_id = std::string_view(d.key).substr(kVoicePrefix.size());
  const engine::Timeline timeline = host_timeline(host);
  const std::vector<project::AudioClip> items = host_lane_items(host, timeline);
  const project::AudioClip* self = find_lane_item(items, d.key);
  const double timeline_end = timeline.segments().empty() ? 0 : timeline.segments().back().timeline_end_ms;
  const double t = lane_x_to_timeline_ms(g, st.axis, pointer.x);
  const project::AudioNeighbours near = project::audio_clip_neighbours(items, d.key);
  const double length = d.end_ms - d.start_ms;

  double start = d.start_ms;
  double end = d.end_ms;
  double offset = d.file_offset_ms;
  std::optional<std::uint32_t> lane;
  switch (d.mode) {
    case DragMode::Move: {
      start = std::max(t - d.grab_offset_ms, 0.0);
      if (!shift) start = snap_moved_start(st, host, g, audio_marks(timeline, items, d.key), start, length);
      // The item must also end within the timeline; one longer than the timeline is held at 0.
      start = std::clamp(start, 0.0, std::max(0.0, timeline_end - length));
      const std::uint32_t target = lane_under(pointer.y, lanes_top, d.lanes_before, 0);
      // A free place is taken as it is; otherwise the nearest free start is used, provided the
      // item then ends no more than 0.5 ms past the timeline's end.
      if (project::audio_layer_is_free(items, target, start, start + length, d.key)) {
        lane = target;
      } else if (const std::optional<double> r =
                     project::nearest_free_audio_start(items, target, length, start, d.key);
                 r && *r + length <= timeline_end + 0.5) {
        if (*r != start) st.snap_guide.reset();
        start = *r;
        lane = target;
      } else {
        // No room there: the item stays where the last frame put it.
        st.snap_guide.reset();
        if (!self) return;
        start = self->output_start_ms;
        lane = self->layer;
      }
      end = start + length;
      break;
    }
    case DragMode::TrimStart: {
      // One timeline ms is one file ms here. A start of 4000 with offset 1500 can go back to 2500,
      // where the file begins; dragged to 3000, its offset becomes 500.
      double lower = std::max(d.start_ms - d.file_offset_ms, 0.0);
      if (near.previous_end) lower = std::max(lower, *near.previous_end);
      start = clamp_moving_edge(t, lower, d.end_ms - 200, d.start_ms);
      offset = d.file_offset_ms + (start - d.start_ms);
      break;
    }
    case DragMode::TrimEnd: {
      // What is left of the file limits the end: start 4000, file length 10000 and offset 1500
      // allow 12500 at most. Trims here take the pointer's time without snapping, so shift makes
      // no difference to them.
      double upper = std::min(timeline_end, d.start_ms + d.source_length_ms - d.file_offset_ms);
      if (near.next_start) upper = std::min(upper, *near.next_start);
      const double lower = d.start_ms + 200;
      end = std::clamp(t, lower, std::max(upper, lower));
      break;
    }
  }

  project::Project& p = host.project_for_edit();
  project::Scene& scene = p.scenes.front();
  const bool moves_start = d.mode != DragMode::TrimEnd;
  const bool trims = d.mode != DragMode::Move;
  if (voice) {
    auto take = std::find_if(scene.voice_overs.begin(), scene.voice_overs.end(),
                             [&](const project::VoiceOver& v) { return v.id == own_id; });
    if (take == scene.voice_overs.end()) return;
    ++st.audio.edits;
    // A take is stored by source time, so the new start is converted; where the timeline gives no
    // source time for it, the stored start stays.
    if (moves_start)
      if (const std::optional<double> src = timeline.to_source(start)) take->source_start_ms = *src;
    if (d.mode == DragMode::TrimStart) take->cw_file_offset_ms = offset;
    if (trims) take->voiceover_duration_ms = end - start;
    if (lane) take->cw_layer = *lane;
  } else {
    // The effective list: dragging the default clip stores it from the first frame.
    std::vector<project::MusicClip> music = engine::music_clips(scene, p.config.audio, timeline);
    auto clip =
        std::find_if(music.begin(), music.end(), [&](const project::MusicClip& m) { return m.id == own_id; });
    if (clip == music.end()) return;
    if (moves_start) clip->output_start_ms = start;
    if (d.mode == DragMode::TrimStart) clip->file_offset_ms = offset;
    if (trims) clip->duration_ms = end - start;
    if (lane) clip->layer = *lane;
    if (auto stored = scene.set_music_clips(std::move(music)); !stored) return;
  }
  // The count is part of the lane view's key, so the next audio_lane_view call rebuilds its lists.
  ++st.audio.edits;
  host.sync_preview_audio();
}

std::uint8_t channel_mask(const RecordedAudio& a) {
  return static_cast<std::uint8_t>((a.microphone ? 1 : 0) | (a.system_audio ? 2 : 0));
}

}  // namespace

bool audio_lane_view_fresh(const TimelineState& st, const TimelineHost& host) {
  return st.audio.view.key == std::pair{host.revision(), st.audio.edits} &&
         st.audio.view.channels == channel_mask(host.recorded_audio());
}

// Returns the view kept in st, so a reference from an earlier call shows the new contents after a
// rebuild. A rebuild reads the first scene, so the project must have one.
AudioLaneView& audio_lane_view(TimelineState& st, const TimelineHost& host) {
  if (audio_lane_view_fresh(st, host)) return st.audio.view;
  AudioLaneView& v = st.audio.view;
  const RecordedAudio recorded = host.recorded_audio();
  v.key = std::pair{host.revision(), st.audio.edits};
  v.channels = channel_mask(recorded);
  const project::Project& p = host.project();
  const project::Scene& scene = p.scenes.front();
  // A stored list that does not read counts as none, as everywhere on the lanes.
  v.lists = scene.read_lists(engine::lane_lists).value_or(project::SceneLists{});
  v.timeline = host_timeline(host);
  v.items = engine::audio_lane_items(scene, v.lists, p.config.audio, v.timeline);
  v.parts = engine::recording_audio_parts(scene, v.lists, recorded_channels(recorded), p.config.audio);
  v.lanes_in_use = engine::lane_count(v.items);
  v.takes = engine::placed_voice_overs(scene, v.timeline);
  v.music = engine::music_clips(v.lists, p.config.audio, v.timeline);
  v.fades = project::music_clip_fades(v.music);
  v.item_layers.clear();
  for (const project::AudioClip& i : v.items)
    if (i.id.starts_with(kVoicePrefix) || i.id.starts_with(kMusicPrefix))
      v.item_layers.emplace(i.id, i.layer);
  // These are emptied and not refilled here, so nothing held for the earlier lists outlives them.
  v.part_lane_ms.clear();
  v.lane_ms_axis.reset();
  return v;
}

std::uint32_t shown_audio_lanes(const TimelineState& st, std::uint32_t lanes_in_use) {
  std::uint32_t n = std::max<std::uint32_t>(lanes_in_use, 1);
  // A move offers one lane past those there were at the press. That count is fixed for the
  // gesture, so entering the new lane does not add another: with 2 lanes, 3 show throughout the
  // move, while a trim shows 2.
  if (st.audio.detached_drag && st.audio.detached_drag->mode == DragMode::Move)
    n = std::max(n, st.audio.detached_drag->lanes_before + 1);
  if (st.audio.item_drag && st.audio.item_drag->mode == DragMode::Move)
    n = std::max(n, st.audio.item_drag->lanes_before + 1);
  return n;
}

void apply_audio_drags(ui::Ui& ui, TimelineState& st, TimelineHost& host, const LaneGeometry& g,
                       float lanes_top) {
  const std::optional<ui::Vec2> pointer = ui::pointer_pos(ui);
  const bool shift = ui::shift_held(ui);
  const bool usable = pointer && !host.project().scenes.empty();
  if (st.audio.detached_drag) {
    // The drag is taken out of the state and put back only when end_turn returns true, so an ended
    // gesture leaves none behind. end_turn runs even when there is no pointer or scene and the
    // apply step is skipped, so the gesture can still end.
    DetachedAudioDrag d = std::move(*st.audio.detached_drag);
    st.audio.detached_drag.reset();
    if (usable) apply_detached(st, host, g, d, *pointer, lanes_top, shift);
    if (end_turn(ui, st, host, d.gesture)) st.audio.detached_drag = std::move(d);
  }
  if (st.audio.item_drag) {
    AudioDrag d = std::move(*st.audio.item_drag);
    st.audio.item_drag.reset();
    if (usable) apply_item(st, host, g, d, *pointer, lanes_top, shift);
    if (end_turn(ui, st, host, d.gesture)) st.audio.item_drag = std::move(d);
  }
}

}  // namespace cw::studio
