// The timeline widget's frame: the lanes stacked from the lane table, zoom
// and scroll, the drags, the ruler, the lanes drawn in a loop, the seek
// they asked for, the snap guide, the playhead and following it while playing.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <variant>

#include "audio/preview_audio.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;
using ui::Vec2;

constexpr float kRulerHeight = 26;
constexpr float kLaneFreeTail = 110;
// The strip at the lanes' right edge that holds their vertical scroll bar
// while they are taller than the panel.
constexpr float kLaneBarStrip = 10;
constexpr ui::Color kSnapGuide{0xff, 0xd1, 0x5c, 0xff};

// The lanes from the top: chapters, clips, audio, overlay layers, masks, zooms.
constexpr LaneKind kLanes[] = {
    {chapter_lane_height, chapter_lane, true}, {clip_lane_height, clip_lane}, {audio_lane_height, audio_lane},
    {layer_lane_height, layer_lane},           {mask_lane_height, mask_lane}, {zoom_lane_height, zoom_lane},
};
constexpr std::size_t kLaneCount = std::size(kLanes);
// The audio lane's place in the table: its drags are applied before the lanes draw.
constexpr std::size_t kAudioLane = 2;

// Each lane's top (from the widget's top) and height in this frame, and
// where the last one ends.
struct Stack {
  std::array<float, kLaneCount> top{};
  std::array<float, kLaneCount> height{};
  float bottom = kLanesTop;
};

Stack stack_lanes(const TimelineState& state, const TimelineHost& host) {
  Stack s;
  for (std::size_t i = 0; i < kLaneCount; ++i) {
    s.top[i] = s.bottom;
    s.height[i] = kLanes[i].height(state, host);
    s.bottom += s.height[i];
  }
  return s;
}

// The widget's height: the lanes and a free tail below them, at least the panel's.
float height_of(const Stack& s, float available) {
  const float below_clips = s.bottom - (kLanesTop + kChapterLaneHeight + kClipLaneHeight);
  return std::max(available, kLaneFreeTail + below_clips + 16);
}

void paint_ruler(const ui::Painter& painter, ui::Context& ctx, const Rect& rect, const LaneGeometry& g,
                 const LaneAxis& axis, double timeline_end_s) {
  const ui::Palette p = ui::active_palette();
  const ui::Color label_color = p[Role::ruler];
  const ui::Color half_color = scale_color(p[Role::ruler], 0.6f);
  const double step = ruler_step_seconds(g.px_per_second);
  // Start at the first tick that can be on screen: the ticks are placed in
  // timeline time, so the lane time at the left edge gives their index.
  const double left_ms = lane_x_to_timeline_ms(g, axis, rect.min.x - 40);
  const double first = std::max(0.0, std::floor(left_ms / 1000 / step) - 1);
  float last_label = -1e9f;
  float last_tick = -1e9f;
  for (double i = first;; i += 1) {
    const double t = i * step;
    if (t > step + timeline_end_s) break;
    const float x = timeline_ms_to_lane_x(g, axis, t * 1000);
    if (x > rect.max.x + 40) break;
    if (x < rect.min.x - 40) continue;
    if (t > 0 && x - last_label >= 56) {
      const std::string label = ruler_label(t);
      const ui::Galley galley = ctx.layout(label, 13);
      painter.text({x - galley.size.x / 2, rect.min.y + 8 - galley.size.y / 2}, galley, label_color);
      last_label = x;
    }
    if (x - last_tick >= 8) {
      painter.circle_filled({x, rect.min.y + 23}, 2, label_color);
      last_tick = x;
    }
    const float hx = timeline_ms_to_lane_x(g, axis, (t + step / 2) * 1000);
    if (hx - last_tick >= 8) {
      painter.circle_filled({hx, rect.min.y + 23}, 2, half_color);
      last_tick = hx;
    }
  }
}

// Stops playback and moves the playhead (and the preview audio's position) there.
void apply_seek(TimelineHost& host, double requested_ms, const LaneAxis& axis) {
  host.set_playing(false);
  const double t = std::clamp(requested_ms, 0.0, axis.timeline_end_ms());
  host.set_playhead_ms(t);
  if (PreviewShared* shared = host.preview_audio()) {
    std::lock_guard lock(shared->mutex);
    shared->playing = false;
    shared->position_ms = t;
    shared->last_callback.reset();
  }
}

void normalise_selection(Selection& s) {
  if (s.clip || s.zoom || s.mask || s.audio_clip) {
    s.voice_over.reset();
    s.music_clip.reset();
    s.chapter.reset();
  } else if (s.voice_over || s.music_clip || s.layer_item) {
    s.chapter.reset();
  }
}

// The lanes below the ruler, scrolled up and down when they are taller than
// the panel. The ruler stays put above them.
struct VerticalScroll {
  Rect lanes;         // the visible lanes: below the ruler, left of the bar
  Rect bar;           // the bar's strip; empty while the lanes fit
  float content = 0;  // the lanes' whole height
  [[nodiscard]] float max_scroll() const { return std::max(0.0f, content - lanes.height()); }
  [[nodiscard]] Rect handle(float scroll) const {
    const float frac = lanes.height() / std::max(content, 1.0f);
    const float travel = lanes.height() * (1 - frac);
    const float top = lanes.min.y + (max_scroll() > 0 ? scroll / max_scroll() * travel : 0);
    return {{bar.min.x + 3, top + 2}, {bar.max.x - 3, top + lanes.height() * frac - 2}};
  }
};

// Wheel zoom and scroll over the widget; any zoom or sideways scroll stops
// following. Over the lane header column at the left and over the bar the
// plain wheel scrolls the lanes up and down instead of zooming.
void zoom_and_scroll(ui::Ui& ui, TimelineState& st, const Rect& rect, const VerticalScroll& vs) {
  const std::optional<Vec2> pointer = ui::pointer_pos(ui);
  if (!pointer || ui.input_blocked()) return;
  const bool over_bar = vs.bar.width() > 0 && vs.bar.contains(*pointer);
  if (!rect.contains(*pointer) && !over_bar) return;
  const ui::ScrollInput in = ui::scroll_input(ui);
  const bool over_headers = pointer->x < rect.min.x + kAxisMargin && pointer->y >= vs.lanes.min.y;
  if ((over_bar || over_headers) && !ui::shift_held(ui) && std::fabs(in.zoom - 1) <= 0.0001f) {
    st.scroll_y -= in.delta.y;
    return;
  }
  float factor = in.zoom;
  float amount = 0;
  if (ui::shift_held(ui)) {
    amount = in.delta.x + in.delta.y;
  } else if (std::fabs(in.delta.y) > std::fabs(in.delta.x)) {
    factor *= std::clamp(in.delta.y * 0.004f + 1, 0.5f, 2.0f);
  } else {
    amount = in.delta.x;
  }
  if (std::fabs(factor - 1) > 0.0001f) {
    const float old_zoom = st.px_per_second;
    const float new_zoom = std::clamp(old_zoom * factor, kMinPxPerSecond, kMaxPxPerSecond);
    const float p = pointer->x - rect.min.x - kAxisMargin;
    st.scroll_x = new_zoom * ((p + st.scroll_x) / old_zoom) - p;
    st.px_per_second = new_zoom;
    st.follow_playhead = false;
  }
  if (amount != 0) {
    st.scroll_x -= amount;
    st.follow_playhead = false;
  }
}

}  // namespace

void apply_lane_commands(TimelineHost& host, std::span<const LaneCommand> commands) {
  for (const LaneCommand& command : commands) {
    std::visit(
        [&](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, AddChapterAt>) {
            host.add_chapter_at(c.timeline_ms);
          } else if constexpr (std::is_same_v<C, RenameChapter>) {
            host.selection().chapter = c.id;
            host.reveal_chapter(c.id);
          } else if constexpr (std::is_same_v<C, RemoveChapter>) {
            host.remove_chapter(c.id);
          } else if constexpr (std::is_same_v<C, AddZoomAt>) {
            add_zoom_at_playhead(host, c.source_ms);
          } else if constexpr (std::is_same_v<C, AddMaskAt>) {
            add_mask_at(host, c.timeline_ms);
          } else if constexpr (std::is_same_v<C, AddTitleCard>) {
            host.add_title_card(c.index);
          } else if constexpr (std::is_same_v<C, DeleteTitleCard>) {
            host.delete_title_card(c.index);
          } else if constexpr (std::is_same_v<C, MoveToLayer>) {
            host.move_clip_to_layer(c.key, c.step);
          } else if constexpr (std::is_same_v<C, SplitAudioClip>) {
            host.split_audio_clip_at(c.id, c.timeline_ms, c.move_right_part_down);
          } else if constexpr (std::is_same_v<C, SplitMusicClip>) {
            host.split_music_clip_at(c.id, c.timeline_ms);
          } else if constexpr (std::is_same_v<C, SplitVoiceOverTake>) {
            host.split_voice_over_take_at(c.id, c.timeline_ms);
          } else if constexpr (std::is_same_v<C, DeleteItem>) {
            host.selection() = c.item;
            host.delete_selection();
          } else if constexpr (std::is_same_v<C, RemoveMusic>) {
            host.remove_background_audio();
          } else if constexpr (std::is_same_v<C, SelectLayer>) {
            host.select_layer(c.id);
          } else if constexpr (std::is_same_v<C, StartLayerGesture>) {
            host.start_layer_gesture(c.clip, c.kind, c.grab_offset_ms);
          } else {
            static_assert(std::is_same_v<C, RecordVoiceOver>);
            host.refresh_microphones();
          }
        },
        command);
  }
}

std::span<const LaneKind> lane_kinds() {
  return kLanes;
}

float timeline_height(const TimelineState& state, const TimelineHost& host, float available_height) {
  if (host.project().scenes.empty()) return available_height;
  return height_of(stack_lanes(state, host), available_height);
}

void timeline_view(ui::Ui& ui, TimelineState& st, TimelineHost& host) {
  const ui::Palette pal = ui::active_palette();
  const Vec2 avail = ui.available_size();
  const Rect start = ui.next_rect({avail.x, avail.y});
  if (host.project().scenes.empty()) {
    ui.advance(start);
    ui.painter().rect_filled(start, 0, pal[Role::bg]);
    return;
  }
  // The lanes' stack, the widget's area, the background.
  if (st.audio.music_revision != host.revision()) {
    st.audio.music_present = host.background_music_resolves();
    st.audio.music_revision = host.revision();
  }
  refresh_lane_tracks(st, host);
  const Stack stack = stack_lanes(st, host);
  // The lanes may be taller than the panel: then they scroll under the
  // fixed ruler, and a bar at their right edge shows and moves them.
  ui.advance(start);
  const float content_h = height_of(stack, avail.y);
  VerticalScroll vs;
  vs.content = content_h - kRulerHeight;
  const bool tall = content_h > start.height() + 0.5f;
  const float lanes_right = start.max.x - (tall ? kLaneBarStrip : 0);
  vs.lanes = {{start.min.x, start.min.y + kRulerHeight}, {lanes_right, start.max.y}};
  if (tall) vs.bar = {{lanes_right, vs.lanes.min.y}, start.max};
  const Rect frame{start.min, {lanes_right, start.max.y}};
  const ui::Painter painter = ui.painter();
  if (!ui.shows_ground(pal[Role::bg])) painter.rect_filled(start, 0, pal[Role::bg]);
  const ui::Id wid = ui.make_id("timeline");

  // Fit the whole recording into the width on first show. The axis is
  // summed again only when the project changed.
  auto refresh_axis = [&] {
    if (st.axis_revision == host.revision()) return;
    st.axis.assign(host.segments());
    st.axis_revision = host.revision();
  };
  refresh_axis();
  const double axis_total_ms = std::max(st.axis.length_ms(), 1.0);
  if (st.px_per_second == 40.0f && st.scroll_x == 0.0f) {
    const double fit = (static_cast<double>(frame.width()) - 24) / (axis_total_ms / 1000);
    if (std::isfinite(fit) && fit > 0) st.px_per_second = static_cast<float>(std::clamp(fit, 5.0, 400.0));
  }
  // Follow the playhead from the start of playback.
  if (host.playing() && !st.was_playing) st.follow_playhead = true;
  st.was_playing = host.playing();
  // Wheel and the bar, then the scroll's bounds.
  zoom_and_scroll(ui, st, frame, vs);
  if (tall) {
    // A press on the bar's strip puts the handle's middle under the pointer;
    // dragging it moves the lanes along.
    const ui::PointerResponse bar = ui::sense_pointer(ui, vs.bar, ui::hash_id(wid, "lanes-bar"));
    if ((bar.clicked || bar.dragged) && bar.pointer) {
      const Rect handle = vs.handle(0);
      const float travel = vs.lanes.height() - handle.height() - 4;
      if (travel > 0)
        st.scroll_y = (bar.pointer->y - vs.lanes.min.y - handle.height() / 2 - 2) / travel * vs.max_scroll();
    }
  }
  st.scroll_y = std::clamp(st.scroll_y, 0.0f, vs.max_scroll());
  const Rect rect = Rect::from_min_size({start.min.x, start.min.y - st.scroll_y}, {frame.width(), content_h});
  const float max_scroll =
      std::max(0.0f, static_cast<float>(axis_total_ms / 1000) * st.px_per_second + 24 - rect.width());
  st.scroll_x = std::clamp(st.scroll_x, 0.0f, max_scroll);

  // The drags of the previous frames.
  LaneGeometry g{rect.min.x, st.px_per_second, st.scroll_x};
  st.snap_guide.reset();
  apply_drags(ui, st, host, g);
  // The layer gesture of earlier frames, at the pointer's time.
  if (const std::optional<Vec2> p = ui::pointer_pos(ui))
    host.step_layer_gesture(lane_x_to_timeline_ms(g, st.axis, p->x), ui::button_down(ui, 0));
  else
    host.step_layer_gesture(std::nullopt, ui::button_down(ui, 0));
  apply_audio_drags(ui, st, host, g, rect.min.y + stack.top[kAudioLane]);
  refresh_axis();
  refresh_lane_tracks(st, host);

  std::optional<double> seek;
  LaneCommands commands;
  // The ruler, fixed above the lanes.
  const double timeline_end_ms = st.axis.timeline_end_ms() > 1 ? st.axis.timeline_end_ms() : 1.0;
  paint_ruler(painter, ui.ctx(), frame, g, st.axis, timeline_end_ms / 1000);
  // The lanes, each sensed before the free background; one drawn last
  // paints over its neighbours.
  {
    ui::PainterClip lanes_clip(ui, vs.lanes);
    LaneFrame lf{ui, st, host, rect, wid, g, effect_marks(st)};
    for (const bool last : {false, true}) {
      for (std::size_t i = 0; i < kLaneCount; ++i) {
        if (kLanes[i].drawn_last != last) continue;
        LaneActions a = kLanes[i].draw(lf, rect.min.y + stack.top[i], stack.height[i]);
        if (a.seek) seek = a.seek;
        std::move(a.commands.begin(), a.commands.end(), std::back_inserter(commands));
      }
    }
  }
  // The lanes' commands, before the seek (a click asks for one or the other).
  apply_lane_commands(host, commands);

  // The free background: a click or a drag on it seeks.
  const ui::PointerResponse bg = ui::sense_pointer(ui, frame, wid);
  if ((bg.clicked || (bg.dragged && !bg.drag_stopped)) && bg.pointer)
    seek = lane_x_to_timeline_ms(g, st.axis, bg.pointer->x);

  // The seek, unless a clip-edge or effect drag runs.
  if (seek && !st.effect_drag) apply_seek(host, *seek, st.axis);
  // One kind of item selected: a clip, zoom, mask or audio clip wins over the rest.
  normalise_selection(host.selection());

  // The snap guide, playhead, following.
  if (st.snap_guide && *st.snap_guide >= frame.min.x && *st.snap_guide <= frame.max.x)
    painter.line({*st.snap_guide, frame.min.y + kRulerHeight}, {*st.snap_guide, frame.max.y},
                 {1, kSnapGuide});
  const float px = timeline_ms_to_lane_x(g, st.axis, host.playhead_ms());
  if (px >= frame.min.x && px <= frame.max.x) {
    const ui::Color c = pal[Role::playhead];
    painter.line({px, frame.min.y + 24}, {px, frame.max.y}, {2, c});
    const Vec2 tri[] = {{px - 6, frame.min.y + 16}, {px + 6, frame.min.y + 16}, {px, frame.min.y + 25}};
    painter.convex_filled(tri, c);
  }
  if (tall) {
    const bool hot = vs.bar.contains(ui::pointer_pos(ui).value_or(Vec2{-1e9f, -1e9f}));
    painter.rect_filled(vs.handle(st.scroll_y), 3, ui::contrast_wash(pal, hot ? 110 : 60));
  }
  if (host.playing() && st.follow_playhead && (px > frame.max.x - 40 || px < frame.min.x)) {
    st.scroll_x =
        std::max(0.0f, static_cast<float>(st.axis.to_lane_ms(host.playhead_ms()) / 1000) * st.px_per_second -
                           0.2f * frame.width());
  }
  if (host.playing()) ui.ctx().request_repaint();
  // A double-click's release has had its frame.
  if (!ui::button_down(ui, 0)) st.swallow_click = false;
}

}  // namespace cw::studio
