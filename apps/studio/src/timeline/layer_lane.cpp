// The overlay layers on the timeline: a row per overlay track with its items,
// their selection, menu and handles, and the frame-by-frame rule of a move or
// trim that the editor's gesture runs.
#include <algorithm>
#include <cmath>

#include "cw/project/overlay_tracks.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/host.hpp"
#include "timeline/layer_lane.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;

constexpr float kRowHeight = 40;
// The pitch is the row height plus a gap of 4 points.
constexpr float kRowPitch = 44;
// The shortest timeline length that either trim leaves an item.
constexpr double kMinLayerMs = 200;
constexpr double kTouch = 0.5;  // overlaps up to this much still fit

// NaN is tested by itself because std::max would hand it back, and every length and trim
// calculation below divides by this speed or multiplies with it.
double speed_of(const project::Clip& c) {
  return std::isnan(c.speed) ? project::min_clip_speed : std::max(c.speed, project::min_clip_speed);
}

bool collides(double start, double end, double other_start, double other_length) {
  return end > other_start + kTouch && start < other_start + other_length - kTouch;
}

bool in_list(std::span<const project::Clip> clips, std::string_view id) {
  return std::any_of(clips.begin(), clips.end(), [&](const project::Clip& c) { return c.id == id; });
}

// Whether [start, end) meets a clip of `track` other than the moving ones.
bool hits_row(const project::Track& track, double start, double end, const LayerGesture& g,
              std::span<const engine::ClipSegment> segments) {
  // The moving item and its group are skipped because `track` still holds them at their old
  // places; clips whose pinned footage is cut away have no place to collide with.
  for (const project::Clip& o : track.clips) {
    if (o.id == g.clip.id || in_list(g.members, o.id)) continue;
    const std::optional<double> at = layer_item_start_ms(o, segments);
    if (at && collides(start, end, *at, project::track_clip_length(o))) return true;
  }
  return false;
}

const project::Track* track_holding(const std::vector<project::Track>& tracks, std::string_view id) {
  for (const project::Track& t : tracks)
    if (in_list(t.clips, id)) return &t;
  return nullptr;
}

// A written clip's pin follows its new start; on a title card it is dropped.
void keep_pin(project::Clip& c, std::span<const engine::ClipSegment> segments) {
  // Without segments there is nothing to map the start to, so the pin stays as it was.
  if (segments.empty()) return;
  const double at = std::max(c.output_start_ms, 0.0);
  auto seg = std::find_if(segments.begin(), segments.end(),
                          [&](const engine::ClipSegment& s) { return s.timeline_end_ms > at; });
  // A start at or past the end of the timeline counts as lying on the last segment.
  if (seg == segments.end()) seg = segments.end() - 1;
  if (seg->is_still) {
    c.link.reset();
  } else if (c.link) {
    // When the time maps to no source time, the pin keeps its old value.
    if (const std::optional<double> src = engine::timeline_to_source(segments, at)) c.link->source_ms = *src;
  }
}

}  // namespace

std::optional<double> layer_item_start_ms(const project::Clip& clip,
                                          std::span<const engine::ClipSegment> segments) {
  if (!clip.link) return clip.output_start_ms;
  // The first video segment that holds the pinned time wins, its source end excluded. A pin at
  // source 2000 in a segment that shows 1000..3000 from timeline 500 with a time_scale of 0.5
  // starts at 500 + 1000 * 0.5 = 1000 ms.
  for (const engine::ClipSegment& s : segments)
    if (!s.is_still && s.source_start_ms <= clip.link->source_ms && clip.link->source_ms < s.source_end_ms)
      return s.timeline_start_ms + (clip.link->source_ms - s.source_start_ms) * s.time_scale;
  return std::nullopt;
}

std::string layer_item_label(const project::Clip& clip, std::span<const project::MediaItem> media) {
  if (clip.text) {
    std::string label;
    for (char ch : clip.text->content) {
      if (ch == '*') continue;
      // Each line-break character turns into its own space, so "\r\n" gives two.
      label += (ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    return label;
  }
  if (!clip.media) return "Media";
  auto it = std::find_if(media.begin(), media.end(),
                         [&](const project::MediaItem& m) { return m.id == *clip.media; });
  if (it == media.end()) return "Media";
  // Only the first "-" of the file name ends the prefix: "media/ab12-intro-final.mp4" becomes
  // "intro-final.mp4".
  std::string name = it->path.substr(it->path.rfind('/') == std::string::npos ? 0 : it->path.rfind('/') + 1);
  if (const auto dash = name.find('-'); dash != std::string::npos) name = name.substr(dash + 1);
  return name;
}

// Works out the new start and source range from the values in `g`, not from what the last frame
// wrote, so errors do not add up over a drag. Every check comes before the first write; that order
// is what leaves `tracks` unchanged on false.
bool apply_layer_gesture(std::vector<project::Track>& tracks, const LayerGesture& g, double t,
                         std::span<const engine::ClipSegment> segments) {
  if (std::isnan(t)) return false;
  const double D = segments.empty() ? 0 : segments.back().timeline_end_ms;
  const double s0 = g.clip.output_start_ms;
  const double a0 = g.clip.source_start_ms;
  const double b0 = g.clip.source_end_ms;
  const double v = speed_of(g.clip);
  // Source range and speed give the length on the timeline: 3000 ms of source at speed 2 take 1500
  // ms.
  const double L0 = std::max(b0 - a0, 0.0) / v;
  double start = s0;
  double a = a0;
  double b = b0;
  // A bound pair that leaves no room keeps the item as it is this frame.
  auto clamp_or_refuse = [](double x, double lo, double hi) -> std::optional<double> {
    // Written as a negation so that NaN bounds are refused too; std::clamp is undefined when lo
    // lies above hi.
    if (!(lo <= hi)) return std::nullopt;
    return std::clamp(x, lo, hi);
  };
  switch (g.kind) {
    case DragMode::Move:
      // An item longer than the whole timeline gets an upper limit of 0 and so sits at the start.
      start = std::min(std::max(t - g.grab_offset_ms, 0.0), std::max(D - L0, 0.0));
      break;
    case DragMode::TrimStart: {
      // The right end stays put in this trim, so the start may come no nearer to it than the
      // minimum length.
      const double hi = s0 + L0 - kMinLayerMs;
      if (g.media_duration_ms) {
        // The lower bound is where the source range would begin at 0. With s0 = 1000, a0 = 600 and
        // v = 2 it is 700 ms; a pointer at 800 then gives a = 600 - 200 * 2 = 200.
        const auto at = clamp_or_refuse(t, std::max(s0 - a0 / v, 0.0), hi);
        if (!at) return false;
        start = *at;
        a = a0 + (start - s0) * v;
      } else {
        // Without a file length there is no footage to uncover, so only the timeline's start
        // limits the trim, and the source range is rewritten to begin at 0.
        if (!(0 <= hi)) return false;
        start = std::min(std::max(t, 0.0), hi);
        a = 0;
        b = s0 + L0 - start;
      }
      break;
    }
    case DragMode::TrimEnd: {
      // The timeline time at which the file runs out. With s0 = 1000, a0 = 500, v = 2 and a file
      // of 4500 ms it is 4000 / 2 + 1000 = 3000; a pointer at 2500 then gives b = 500 + 1500 * 2 =
      // 3500.
      const double file_end = g.media_duration_ms ? (*g.media_duration_ms - a0) / v + s0 : D;
      const auto end = clamp_or_refuse(t, s0 + kMinLayerMs, std::min(file_end, D));
      if (!end) return false;
      b = a0 + (*end - s0) * v;
      break;
    }
  }
  const double new_end = start + std::max(b - a, 0.0) / v;
  if (const project::Track* own = track_holding(tracks, g.clip.id);
      own && hits_row(*own, start, new_end, g, segments))
    return false;
  // The group follows the distance the item really moved after its clamp, not the raw pointer
  // distance, which keeps the spacing between them.
  const double delta = start - s0;
  if (g.kind == DragMode::Move) {
    for (const project::Clip& m : g.members) {
      const double ms = m.output_start_ms + delta;
      const double me = ms + project::track_clip_length(m);
      // Members are not clamped: one that would leave the timeline by more than the tolerance
      // refuses the whole move.
      if (me > D + kTouch || ms < -kTouch) return false;
      if (const project::Track* own = track_holding(tracks, m.id); own && hits_row(*own, ms, me, g, segments))
        return false;
    }
  }
  // An item that is no longer in `tracks` is passed over, and the result is still true.
  if (project::Clip* c = project::find_track_clip(tracks, g.clip.id)) {
    c->output_start_ms = start;
    c->source_start_ms = a;
    c->source_end_ms = b;
    // Has to follow the write of output_start_ms, which keep_pin reads.
    keep_pin(*c, segments);
  }
  if (g.kind == DragMode::Move)
    for (const project::Clip& m : g.members)
      if (project::Clip* c = project::find_track_clip(tracks, m.id)) {
        // The check above lets a member start up to half a millisecond before 0; the floor takes
        // that away.
        c->output_start_ms = std::max(m.output_start_ms + delta, 0.0);
        keep_pin(*c, segments);
      }
  return true;
}

void refresh_lane_tracks(TimelineState& st, const TimelineHost& host) {
  // An unset revision equals no number, so the first call always reads the project.
  if (st.layers.revision == host.revision()) return;
  st.layers.tracks.clear();
  st.layers.media.clear();
  if (!host.project().scenes.empty()) {
    const project::Scene& scene = host.project().scenes.front();
    for (project::Track& t : scene.tracks())
      if (project::is_text_track(t) || project::is_overlay_track(t)) st.layers.tracks.push_back(std::move(t));
    // The media list only serves the item labels, so it is not read when there are no rows.
    if (!st.layers.tracks.empty()) st.layers.media = scene.media();
  }
  st.layers.revision = host.revision();
}

// Counts the cached tracks, so refresh_lane_tracks must have run for the current project first.
// Two tracks give 44 * 2 + 4 = 92 points.
float layer_lane_height(const TimelineState& st, const TimelineHost& /*host*/) {
  return st.layers.tracks.empty() ? 0 : kRowPitch * static_cast<float>(st.layers.tracks.size()) + 4;
}

LaneActions layer_lane(LaneFrame& f, float first_row_top, float height) {
  LaneActions out;
  if (!(height > 0)) return out;
  ui::Ui& ui = f.ui;
  TimelineState& st = f.st;
  TimelineHost& host = f.host;
  const Rect& lanes = f.widget;
  const ui::Id parent = f.id;
  const LaneGeometry& g = f.geometry;
  std::optional<double>& seek = out.seek;
  // Comes before the memo key is built, which takes in the revision and the row count.
  refresh_lane_tracks(st, host);

  const ui::Palette pal = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const std::span<const engine::ClipSegment> segs = st.axis.segments();
  const std::optional<std::string>& selected = host.selection().layer_item;
  bool open_menu = false;
  // The view's edges as timeline times, widened by 8 points, so that items can be skipped by time
  // alone.
  const double view_from_ms = lane_x_to_timeline_ms(g, st.axis, lanes.min.x - 8);
  const double view_to_ms = lane_x_to_timeline_ms(g, st.axis, lanes.max.x + 8);
  // While the tracks, the view and the selection stay as they were and the
  // pointer leaves the rows alone, they are painted as in the last such frame.
  ui::PaintMemo& memo = st.layers.memo;
  // Whatever else the rows come to show must be added to this key, or a change of it would replay
  // the old picture.
  const std::uint64_t memo_key = MemoKey{}
                                     .add(parent)
                                     .add(host.revision())
                                     .add(st.layers.revision)
                                     .add(st.axis_revision)
                                     .add(st.layers.tracks.size())
                                     .add(g.origin_x)
                                     .add(g.px_per_second)
                                     .add(g.scroll_x)
                                     .add(lanes)
                                     .add(first_row_top)
                                     .add(selected)
                                     .add(pal[Role::lane_bg])
                                     .add(pal[Role::border])
                                     .add(pal[Role::title_card])
                                     .add(pal[Role::layer])
                                     .add(pal[Role::text])
                                     .value();
  // A replayed frame skips the whole loop below, and with it every command and seek; only the menu
  // at the end still runs.
  const bool replayed = memo.replay(ui, memo_key);
  if (!replayed) memo.begin(ui, memo_key);
  for (std::size_t i = 0; i < st.layers.tracks.size() && !replayed; ++i) {
    const project::Track& track = st.layers.tracks[i];
    const float top = first_row_top + kRowPitch * static_cast<float>(i);
    const Rect row{{lanes.min.x + 1.5f, top}, {lanes.max.x - 1.5f, top + kRowHeight}};
    ui.painter().rect_filled(row, 10, pal[Role::lane_bg]);
    ui.painter().rect_stroke({{row.min.x + 0.5f, row.min.y + 0.5f}, {row.max.x - 0.5f, row.max.y - 0.5f}}, 10,
                             {1, pal[Role::border]});
    // Items first, so that they take the pointer before their row.
    for (const project::Clip& clip : track.clips) {
      const std::optional<double> start = layer_item_start_ms(clip, segs);
      // Items that cannot reach the view are skipped before they are placed.
      if (!start || *start > view_to_ms || *start + project::track_clip_length(clip) < view_from_ms) continue;
      const float x0 = timeline_ms_to_lane_x(g, st.axis, *start);
      const float x1 = timeline_ms_to_lane_x(g, st.axis, *start + project::track_clip_length(clip));
      // Keeps very short items visible: one from x 100 to 102 gets a right edge of 104 and a box
      // from 101.5 to 104.
      const float right_edge = std::max(x0 + 4, x1 - 1.5f);
      const Rect box{{std::max(x0 + 1.5f, lanes.min.x), top + 3},
                     {std::min(right_edge, lanes.max.x), top + kRowHeight - 3}};
      if (!(box.width() > 0)) continue;
      const bool is_selected = selected == clip.id;
      ui::Color c = pal[clip.text ? Role::title_card : Role::layer];
      if (track.hidden) c = scale_color(c, 0.4f);
      ui.painter().rect_filled(box, 2, scale_color(c, is_selected ? 0.42f : 0.26f));
      // Half the outline's width, so that the stroke stays inside the box.
      const float inset = is_selected ? 1.0f : 0.5f;
      ui.painter().rect_stroke(
          {{box.min.x + inset, box.min.y + inset}, {box.max.x - inset, box.max.y - inset}}, 2,
          {is_selected ? 2.0f : 1.0f, is_selected ? c : scale_color(c, 0.75f)});
      if (box.width() > 40) {
        const float mid = box.center().y;
        ui::paint_icon(ui.painter(), {{box.min.x + 7, mid - 7}, {box.min.x + 21, mid + 7}},
                       clip.text ? ui::Icon::Text : ui::Icon::Image, pal[Role::text]);
        const std::string label = layer_item_label(clip, st.layers.media);
        const ui::Galley gl = ctx.layout(label, 12);
        // Cuts a long label at the box's edge; the clip lasts until the end of this block.
        ui::PainterClip cut(ui, {{box.min.x + 2, box.min.y + 2}, {box.max.x - 2, box.max.y - 2}});
        ui.painter().text({box.min.x + 28, mid - gl.size.y / 2}, gl, pal[Role::text]);
      }
      // Built from the clip's id rather than its index, so the item keeps its identity when others
      // are added or removed.
      const ui::Id item_id = ui::hash_id(ui::hash_id(parent, "layer-clip"), clip.id);
      // Handles before the body, so that they take the pointer over its ends.
      if (right_edge - (x0 + 1.5f) > 18) {
        const Rect handles[2] = {{{x0 + 1.5f, box.min.y}, {x0 + 7.5f, box.max.y}},
                                 {{right_edge - 6, box.min.y}, {right_edge, box.max.y}}};
        for (int e = 0; e < 2; ++e) {
          Rect r = handles[e];
          r.min.x = std::max(r.min.x, lanes.min.x);
          r.max.x = std::min(r.max.x, lanes.max.x);
          if (!(r.width() > 0)) continue;
          const ui::PointerResponse h = memo.sense(
              ui, r, ui::hash_id(ui::hash_id(parent, "layer-trim"), clip.id + (e == 0 ? ":start" : ":end")));
          if (h.hovered) ctx.set_cursor(ui::CursorIcon::ResizeHorizontal);
          if (h.hovered || h.dragged) ui.painter().rect_filled(r, 2, scale_color(pal[Role::accent], 0.7f));
          if (h.drag_started) {
            // Commands are applied in order, so the item is selected before its gesture starts.
            // The grab offset is 0 because a trim follows the pointer's time directly.
            out.commands.emplace_back(SelectLayer{clip.id});
            out.commands.emplace_back(
                StartLayerGesture{clip, e == 0 ? DragMode::TrimStart : DragMode::TrimEnd, 0});
          }
        }
      }
      const Rect hit{{box.min.x, std::max(box.min.y, lanes.min.y)},
                     {box.max.x, std::min(box.max.y, lanes.max.y)}};
      const ui::PointerResponse r = memo.sense(ui, hit, item_id);
      if (r.hovered) ctx.set_cursor(ui::CursorIcon::Grab);
      // A secondary click selects as well, so the menu opens on the selected item.
      if (r.clicked || r.secondary_clicked || r.drag_started) out.commands.emplace_back(SelectLayer{clip.id});
      if (r.pointer) {
        const double t = lane_x_to_timeline_ms(g, st.axis, r.pointer->x);
        if (r.clicked) seek = t;
        if (r.secondary_clicked) {
          // The time and id are stored because the menu stays open in later frames, when the
          // pointer has moved on.
          st.context_time_ms = t;
          st.layers.menu = clip.id;
          open_menu = true;
        }
      }
      if (r.drag_started) {
        // The drag is measured from the press, since the pointer may have moved before it counted
        // as a drag. A press at 1500 ms on an item shown from 1200 gives an offset of 300, which
        // apply_layer_gesture takes off the pointer's time.
        const double press_t =
            lane_x_to_timeline_ms(g, st.axis, r.press_pos ? r.press_pos->x : (r.pointer ? r.pointer->x : x0));
        out.commands.emplace_back(StartLayerGesture{clip, DragMode::Move, press_t - *start});
      }
    }
    const ui::PointerResponse rr =
        memo.sense(ui, row, ui::hash_id(ui::hash_id(parent, "layer-lane"), track.id));
    // A click on the row's free space moves the playhead there.
    if (rr.clicked && rr.pointer) seek = lane_x_to_timeline_ms(g, st.axis, rr.pointer->x);
  }
  if (!replayed) memo.end(ui);
  // Called every frame outside the memo, so an open menu keeps working while the rows are
  // replayed; `open_menu` is true only in the frame of the secondary click.
  ui::context_menu(ui, ui::hash_id(parent, "layer-menu"), open_menu, 160, [&](ui::Ui& menu) {
    if (!st.layers.menu) {
      ui::close_menu(menu);
      return;
    }
    host.layer_item_menu(menu, *st.layers.menu, st.context_time_ms);
  });
  return out;
}

}  // namespace cw::studio
