/*
 * Runs the drags of clip edges, zooms and masks. A press builds an EffectDrag holding the range,
 * bounds and snap marks of that moment; each frame then recomputes the range from those fixed
 * values and the pointer's total movement, so errors do not add up. Order matters within a frame:
 * the movement is applied first, then snapping, then the bounds, and the project is written only
 * if the result differs. Releasing the button turns the live edits into one undo step through the
 * gesture.
 */
#include "timeline/drags.hpp"

#include <algorithm>
#include <cmath>

#include "cw/engine/timeline.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/clip_trim.hpp"
#include "timeline/host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

// Lane time under x in the current view (no segments: the view is linear).
double view_lane_ms(const LaneGeometry& g, float x) {
  // At 100 pixels per second, a point 250 pixels right of the axis margin in an unscrolled view is
  // 2500 ms.
  return static_cast<double>((x - g.origin_x - kAxisMargin + g.scroll_x) / g.px_per_second * 1000.0f);
}

template <class Items>
auto* find_item(Items& items, std::string_view id) {
  // The pointer is into the container itself, so it holds only until the container is changed;
  // null means no item has the id.
  auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

void apply_clip_edge(TimelineState& st, TimelineHost& host, const LaneGeometry& g, EffectDrag& d,
                     const ClipEdgeDrag& edge, float x, bool shift) {
  // Built from the slices at the press, not the live ones: the trim itself shifts the live axis
  // each frame, and measuring against that would feed the movement back into itself.
  const LaneAxis snap_axis(engine::build_timeline_segments(d.gesture.before()->scenes.front().slices));
  double delta = view_lane_ms(g, x) - view_lane_ms(g, d.press_x);
  const double edge_lane =
      snap_axis.to_lane_ms(edge.edge_is_start ? edge.timeline_start_ms : edge.timeline_end_ms);
  if (!shift) {
    const double candidate = snap_axis.to_timeline_ms(edge_lane + delta);
    const Snap s = snap_edge_to_marks(d.marks, host.playhead_ms(), candidate, g, snap_axis);
    if (s.snapped) {
      // The movement is replaced so that the edge lands on the mark: an edge at lane time 8000
      // moved by 1960 near a mark at 10000 gets 2000 instead.
      delta = snap_axis.to_lane_ms(s.time_ms) - edge_lane;
      st.snap_guide = timeline_ms_to_lane_x(g, snap_axis, s.time_ms);
    }
  }
  const auto& slices = host.project().scenes.front().slices;
  if (edge.slice_index >= slices.size()) {
    st.snap_guide.reset();
    return;
  }
  // Both ends restart from the press, so the edge not held keeps its place. The limits passed on
  // leave at least 100 ms: for a clip of 2000 to 5000 the start may go no further than 4900.
  double start = d.start_ms;
  double end = d.end_ms;
  if (edge.edge_is_start)
    start = clamp_moving_edge(d.start_ms + delta, d.lower_ms, d.end_ms - 100, d.start_ms);
  else
    end = clamp_moving_edge(d.end_ms + delta, d.start_ms + 100, d.upper_ms, d.end_ms);
  if (set_clip_source_range(host.project_for_edit(), edge.slice_index, start, end)) host.live_edit();
}

void apply_effect_item(TimelineState& st, TimelineHost& host, const LaneGeometry& g, EffectDrag& d,
                       const EffectItemDrag& item, float x, bool shift) {
  const engine::Timeline snap(d.gesture.before()->scenes.front().slices);
  auto source_at = [&](float sx) {
    return engine::timeline_to_source(snap, lane_x_to_timeline_ms(g, st.axis, sx)).value_or(0.0);
  };
  // The difference is taken in recorded time, so over a clip at speed 2 a movement of 1000
  // timeline ms shifts the item by 2000.
  const double delta = source_at(x) - source_at(d.press_x);
  const double length = d.end_ms - d.start_ms;
  double start = d.start_ms;
  double end = d.end_ms;
  // A move shifts both ends; a trim shifts only the end it holds.
  if (item.mode != DragMode::TrimEnd) start += delta;
  if (item.mode != DragMode::TrimStart) end += delta;

  if (!shift) {
    // Each moved edge is a candidate; the nearest snap wins, the first on a tie.
    struct Candidate {
      bool is_start;
      double source_ms;
    };
    std::vector<Candidate> candidates;
    if (item.mode != DragMode::TrimEnd) candidates.push_back({true, start});
    if (item.mode != DragMode::TrimStart) candidates.push_back({false, end});
    std::optional<std::pair<Candidate, Snap>> best;
    for (const Candidate& c : candidates) {
      // An end that falls in a part cut from the timeline has no position there, so it cannot
      // snap.
      const std::optional<double> t = engine::source_to_timeline(snap, c.source_ms);
      if (!t) continue;
      const Snap s = snap_edge_to_marks(d.marks, host.playhead_ms(), *t, g, st.axis);
      if (s.snapped && (!best || s.distance < best->second.distance)) best = {{c, s}};
    }
    if (best) {
      // A mark without a recorded moment behind it is ignored, and the item follows the pointer.
      if (const std::optional<double> src = engine::timeline_to_source(snap, best->second.time_ms)) {
        st.snap_guide = timeline_ms_to_lane_x(g, st.axis, best->second.time_ms);
        if (item.mode == DragMode::Move) {
          // Moving keeps the length whichever end snapped: an end snapped to 8000 with a length of
          // 3000 puts the start at 5000.
          start = best->first.is_start ? *src : *src - length;
          end = start + length;
        } else if (best->first.is_start) {
          start = *src;
        } else {
          end = *src;
        }
      }
    }
  }
  // Bounds come after snapping, so a mark beyond a neighbour cannot pull the item over it. For a
  // move the length is taken off the upper bound: 10000 with a length of 3000 limits the start to
  // 7000.
  switch (item.mode) {
    case DragMode::TrimStart:
      start = clamp_moving_edge(start, d.lower_ms, d.end_ms - 100, d.start_ms);
      end = d.end_ms;
      break;
    case DragMode::TrimEnd:
      end = clamp_moving_edge(end, d.start_ms + 100, d.upper_ms, d.end_ms);
      start = d.start_ms;
      break;
    case DragMode::Move:
      start = clamp_moving_edge(start, d.lower_ms, d.upper_ms - length, d.start_ms);
      end = start + length;
      break;
  }
  // Rounded before the comparison below, so pointer movement of less than a millisecond writes
  // nothing.
  start = std::round(start);
  end = std::round(end);
  const project::Scene& scene = host.project().scenes.front();
  auto differs = [&](const auto* it) {
    return it != nullptr && (it->source_start_ms != start || it->source_end_ms != end);
  };
  const bool changed = item.kind == EffectKind::Mask ? differs(find_item(scene.masks, item.item_id))
                                                     : differs(find_item(scene.zooms, item.item_id));
  if (!changed) return;
  // The editable project is asked for only once a change is certain. The writes below use the
  // found item without a null check, because `changed` is true only when the id was found.
  project::Scene& edit = host.project_for_edit().scenes.front();
  auto write = [&](auto* it) {
    it->source_start_ms = start;
    it->source_end_ms = end;
  };
  if (item.kind == EffectKind::Mask)
    write(find_item(edit.masks, item.item_id));
  else
    write(find_item(edit.zooms, item.item_id));
  host.live_edit();
}

}  // namespace

bool end_turn(ui::Ui& ui, TimelineState& st, TimelineHost& host, edits::Gesture& gesture) {
  if (ui::button_down(ui, 0)) {
    ui.ctx().request_repaint();
    return true;
  }
  st.snap_guide.reset();
  host.apply(gesture.release(host.document()));
  return false;
}

void apply_drags(ui::Ui& ui, TimelineState& st, TimelineHost& host, const LaneGeometry& g) {
  const std::optional<ui::Vec2> pointer = ui::pointer_pos(ui);
  const bool shift = ui::shift_held(ui);
  if (st.effect_drag) {
    // The drag is taken out of the state while it is applied and put back only while the button is
    // held, so a release drops it.
    EffectDrag d = std::move(*st.effect_drag);
    st.effect_drag.reset();
    const project::Project* before = d.gesture.before();
    // Without a pointer or a scene the frame applies nothing, but the turn still ends below, so
    // the gesture is closed even then.
    if (pointer && !host.project().scenes.empty() && before && !before->scenes.empty()) {
      std::visit(
          [&](const auto& target) {
            using T = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<T, ClipEdgeDrag>)
              apply_clip_edge(st, host, g, d, target, pointer->x, shift);
            else
              apply_effect_item(st, host, g, d, target, pointer->x, shift);
          },
          d.target);
    }
    if (end_turn(ui, st, host, d.gesture)) st.effect_drag = std::move(d);
  }
}

EffectDrag clip_edge_drag(TimelineHost& host, std::size_t pos, bool edge_is_start, float press_x) {
  const std::span<const engine::ClipSegment> segs = host.segments();
  // `pos` is not checked and must be a valid index into the host's segments.
  const engine::ClipSegment& seg = segs[pos];
  const project::Scene& scene = host.project().scenes.front();
  const TrimBounds bounds = clip_trim_bounds(scene.slices, seg.slice_index, host.recording_length_ms());
  EffectDrag d;
  d.gesture.press(host.document());
  // Only clip starts up to this clip serve as marks, since those of later clips shift as the trim
  // changes its length. For the same reason, only zoom edges before the dragged edge are added
  // below.
  for (const auto& s : segs)
    if (s.slice_index <= seg.slice_index) d.marks.push_back(s.timeline_start_ms);
  if (!edge_is_start) d.marks.push_back(seg.timeline_end_ms);
  const double edge_t = edge_is_start ? seg.timeline_start_ms : seg.timeline_end_ms;
  for (const auto& z : scene.zooms)
    for (double src : {z.source_start_ms, z.source_end_ms})
      if (auto t = engine::source_to_timeline(segs, src); t && *t < edge_t) d.marks.push_back(*t);
  d.press_x = press_x;
  d.start_ms = seg.source_start_ms;
  d.end_ms = seg.source_end_ms;
  d.lower_ms = bounds.lower_ms;
  d.upper_ms = bounds.upper_ms;
  d.target = ClipEdgeDrag{edge_is_start, seg.slice_index, seg.timeline_start_ms, seg.timeline_end_ms};
  return d;
}

std::optional<EffectDrag> move_effect_item(TimelineHost& host, EffectKind kind, std::string_view id,
                                           DragMode mode, float press_x, std::vector<double> marks) {
  const project::Scene& scene = host.project().scenes.front();
  struct Span {
    std::string_view id;
    double start, end;
  };
  // Zooms and masks are copied into one plain form so that the search and the bounds are written
  // once. The ids are views into the scene's strings.
  std::vector<Span> spans;
  auto collect = [&](const auto& items) {
    for (const auto& i : items) spans.push_back({i.id, i.source_start_ms, i.source_end_ms});
  };
  if (kind == EffectKind::Mask)
    collect(scene.masks);
  else
    collect(scene.zooms);
  auto it = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.id == id; });
  if (it == spans.end()) return std::nullopt;
  const Span self = *it;
  EffectDrag d;
  d.gesture.press(host.document());
  d.marks = std::move(marks);
  // A duration that is not a number leaves the item's own end as the limit.
  const double duration = host.recording_length_ms();
  d.upper_ms = std::isnan(duration) ? self.end : std::max(duration, self.end);
  for (const Span& o : spans) {
    if (o.id == self.id) continue;
    for (double src : {o.start, o.end})
      if (auto t = engine::source_to_timeline(host.segments(), src)) d.marks.push_back(*t);
    // Neighbours narrow the range, and the nearest on each side wins: for an item at 4000 to 6000
    // with others at 1000 to 3000 and 9000 to 9500, the bounds become 3000 and 9000. An item that
    // overlaps this one by more than 1 ms sets no bound.
    if (o.end <= self.start + 1)
      d.lower_ms = std::max(d.lower_ms, o.end);
    else if (o.start >= self.end - 1)
      d.upper_ms = std::min(d.upper_ms, o.start);
  }
  d.press_x = press_x;
  d.start_ms = self.start;
  d.end_ms = self.end;
  d.target = EffectItemDrag{std::string(id), kind, mode};
  return d;
}

}  // namespace cw::studio
