// The clip lane: one box per segment 8 to 70 points below the lane's top,
// with its label, the recording's waveform while its sound was never
// detached, transition badges, cut markers (their badges stand above the
// lane), the trim handles and the clip's context menu.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "cw/engine/timeline.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/clip_lane.hpp"
#include "timeline/drags.hpp"
#include "timeline/host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;
using ui::Vec2;

constexpr float kTop = 8;
constexpr float kBottom = 70;

void centred_text(const ui::Painter& painter, ui::Context& ctx, Vec2 c, std::string_view text, float size,
                  ui::Color color) {
  const ui::Galley g = ctx.layout(text, size);
  painter.text({c.x - g.size.x / 2, c.y - g.size.y / 2}, g, color);
}

// The factor shown is the inverse of time_scale, so a scale of 0.5 reads as 2×. Lengths of ten
// seconds or more lose their decimal: 12400 ms gives "12s", 2500 ms gives "2.5s".
std::string clip_label(const engine::ClipSegment& s) {
  const double seconds = s.length_ms() / 1000;
  const std::string length =
      seconds >= 10 ? fmt::format("{:.0f}s", seconds) : fmt::format("{:.1f}s", seconds);
  return fmt::format("{}  ⏱ {}×", length, format_trimmed_number(1 / s.time_scale));
}

// Zero means that no waveform is drawn, since clip_lane asks for a gain above 0. Only the first
// recorded track counts: the microphone follows the configured volume, system audio is either full
// or muted, and a recording without a track gives 0.
float waveform_gain(const TimelineHost& host) {
  const RecordedAudio audio = host.recorded_audio();
  const project::AudioConfig& cfg = host.project().config.audio;
  if (!audio.first) return 0;
  switch (*audio.first) {
    case project::AudioClipTrack::Microphone:
      return cfg.mute_microphone ? 0.0f : static_cast<float>(cfg.volume);
    case project::AudioClipTrack::SystemAudio:
      return cfg.mute_system_audio ? 0.0f : 1.0f;
  }
  return 0;
}

}  // namespace

// Maps -50 dB to 0 dB onto 0 to 1, so quiet sound stays visible. An amplitude of 0.1 is -20 dB and
// gives (−20 + 50) / 50 = 0.6. Silence is raised to 0.000001 to keep the logarithm finite, then
// ends at the floor of 0.04, which leaves a thin line instead of a gap.
double waveform_level(double amplitude) {
  return std::clamp((20 * std::log10(std::max(amplitude, 0.000001)) + 50) / 50, 0.04, 1.0);
}

// Scales source time to an index: 2500 ms of 10000 covered with 400 peaks gives 100. Times before
// the start use the first peak, times at or past the covered end the last one. The negated
// comparisons also catch NaN, so the cast only sees a value inside the range.
std::optional<std::size_t> peak_index(double source_ms, double covered_ms, std::size_t count) {
  if (count == 0 || !(covered_ms > 0) || std::isnan(source_ms)) return std::nullopt;
  const double at = std::floor(std::max(source_ms, 0.0) / covered_ms * static_cast<double>(count));
  if (!(at < static_cast<double>(count))) return count - 1;
  return static_cast<std::size_t>(at);
}

float clip_lane_height(const TimelineState& /*state*/, const TimelineHost& /*host*/) {
  return kClipLaneHeight;
}

LaneActions clip_lane(LaneFrame& f, float top, float /*height*/) {
  ui::Ui& ui = f.ui;
  TimelineState& st = f.st;
  TimelineHost& host = f.host;
  LaneActions out;
  std::optional<double>& seek = out.seek;
  const ui::Palette pal = ui::active_palette();
  const ui::Painter painter = ui.painter();
  ui::Context& ctx = ui.ctx();
  const Rect& w = f.widget;
  const LaneGeometry& g = f.geometry;
  const project::Scene& scene = host.project().scenes.front();
  // The mere presence of this key counts as detached sound, whatever value it holds.
  const bool sound_attached = scene.extras.find("cwAudioClips") == nullptr;
  const bool has_audio = host.recorded_audio().any();
  const float gain = waveform_gain(host);
  const RecordingPeaks& peaks = st.clips.recording_peaks;
  const bool waveform =
      sound_attached && has_audio && gain > 0 && peaks.covered_ms > 0 && !peaks.peaks.empty();
  const std::span<const engine::ClipSegment> segs = st.axis.segments();
  bool open_menu = false;

  // The segments overlapping the view: bisect for the first, stop past the right edge.
  const double left_t = lane_x_to_timeline_ms(g, st.axis, w.min.x);
  // The bisection relies on segments being ordered by their timeline end. The step back adds one
  // segment before the found one; if it turns out to lie outside the view, the width test in the
  // loop drops it.
  auto first = std::partition_point(segs.begin(), segs.end(),
                                    [&](const engine::ClipSegment& s) { return s.timeline_end_ms < left_t; });
  if (first != segs.begin()) --first;
  // A segment's ends on screen, from the axis's offsets (no search).
  auto start_x = [&](std::size_t i) { return lane_ms_to_x(g, st.axis.lane_start_ms(i)); };
  auto end_x = [&](std::size_t i) { return lane_ms_to_x(g, st.axis.lane_end_ms(i)); };
  // Segments narrower than a pixel: the first in each pixel column stands for
  // the column and the rest are skipped by a search from it, so a frame costs
  // what the width shows, not how many slices the project holds.
  auto next_segment = [&](std::span<const engine::ClipSegment>::iterator it) {
    // A segment at x 100.2 that is 0.3 wide leads to the first one starting from x 101 on.
    // Whatever is skipped here gets no box, no pointer sensing and no badge in this frame.
    const auto i = static_cast<std::size_t>(it - segs.begin());
    const float x0 = start_x(i);
    if (!(end_x(i) - x0 < 1)) return it + 1;
    const double column_end = lane_x_to_lane_ms(g, std::floor(x0) + 1);
    return segs.begin() + static_cast<std::ptrdiff_t>(st.axis.first_start_from(i, column_end));
  };
  // Clips too narrow for a box of their own are drawn as one box per run of
  // them, and cut badges as many as fit side by side.
  std::optional<std::pair<float, float>> narrow_run;
  // Boxes are inset by 1.5 points on each side, so a run of 3 points or less would have nothing
  // left to fill. A run from 100 to 110 is painted from 101.5 to 108.5.
  auto flush_narrow_run = [&] {
    if (narrow_run && narrow_run->second - narrow_run->first > 3)
      paint_lane_item(painter,
                      {{narrow_run->first + 1.5f, top + kTop}, {narrow_run->second - 1.5f, top + kBottom}},
                      pal[Role::clip], false);
    narrow_run.reset();
  };
  // Minus infinity lets the first cut badge pass the distance test wherever it stands.
  float last_badge_x = -std::numeric_limits<float>::infinity();
  for (auto it = first; it != segs.end(); it = next_segment(it)) {
    const engine::ClipSegment& s = *it;
    const std::size_t pos = static_cast<std::size_t>(it - segs.begin());
    const float x0 = start_x(pos);
    if (x0 > w.max.x) break;
    const float x1 = end_x(pos);
    const float vx0 = std::max(x0, w.min.x);
    const float vx1 = std::min(x1, w.max.x);
    if (!(vx1 - vx0 > 0)) continue;
    // The index comes from the axis's segments and not from the scene, so it is checked before it
    // is used on the slices.
    if (s.slice_index >= scene.slices.size()) continue;
    const project::Slice& slice = scene.slices[s.slice_index];
    // The middle of the shown part, not of the clip, so the labels stay in view when a long clip
    // is scrolled.
    const float mid = (vx0 + vx1) / 2;
    const bool selected = host.selection().clip == s.slice_index;

    // Handles are sensed before the box so that they take the pointer first.
    ui::PointerResponse handles[2];
    bool handle_shown[2] = {false, false};
    Rect handle_rect[2];
    // Two handles of 6 points leave more than 6 points between them for clicks on the box itself.
    // Title cards have no trim handles.
    if (!s.is_still && x1 - x0 > 18) {
      const Rect raw[2] = {{{x0, top + kTop}, {x0 + 6, top + kBottom}},
                           {{x1 - 6, top + kTop}, {x1, top + kBottom}}};
      for (int e = 0; e < 2; ++e) {
        Rect r = raw[e];
        // Cut to the view; a handle that lies wholly outside has no width left and is not sensed.
        r.min.x = std::max(r.min.x, w.min.x);
        r.max.x = std::min(r.max.x, w.max.x);
        if (!(r.width() > 0)) continue;
        handle_shown[e] = true;
        handle_rect[e] = r;
        handles[e] =
            ui::sense_pointer(ui, r, ui::hash_id(ui::hash_id(f.id, slice.id), e == 0 ? "start" : "end"));
        if (handles[e].hovered || handles[e].dragged) ctx.set_cursor(ui::CursorIcon::ResizeHorizontal);
        // The drag starts from where the button went down, not from where the pointer was when the
        // movement was recognised as a drag.
        if (handles[e].drag_started && handles[e].press_pos) {
          Selection& sel = host.selection();
          sel.clip = s.slice_index;
          sel.zoom.reset();
          sel.mask.reset();
          sel.layer_item.reset();
          st.effect_drag = clip_edge_drag(host, pos, e == 0, handles[e].press_pos->x);
        }
      }
    }
    const Rect visible{{vx0, top + kTop}, {vx1, top + kBottom}};
    const ui::PointerResponse box =
        ui::sense_pointer(ui, visible, ui::hash_id(ui::hash_id(f.id, "clip"), s.slice_index));

    // Box.
    const ui::Color colour =
        s.is_still ? (selected ? pal[Role::title_card] : scale_color(pal[Role::title_card], 0.8f))
                   : (selected ? pal[Role::clip_selected] : pal[Role::clip]);
    // Only unselected clips join a run. A selected clip or a title card is painted on its own
    // however narrow it is, and painting it closes the run before it.
    if (x1 - x0 < 3 && !selected && !s.is_still) {
      if (!narrow_run) narrow_run.emplace(x0, x1);
      narrow_run->second = std::max(narrow_run->second, x1);
    } else {
      flush_narrow_run();
      paint_lane_item(painter, {{x0 + 1.5f, top + kTop}, {x1 - 1.5f, top + kBottom}}, colour, selected);
    }
    const float visible_width = vx1 - vx0;
    if (s.is_still) {
      if (visible_width > 50) {
        ui::paint_icon(painter, Rect::from_center_size({vx0 + 18, top + 26}, {14, 14}), ui::Icon::Text,
                       pal[Role::text]);
        const ui::Galley title = ctx.layout("Title card", 12);
        painter.text({vx0 + 32, top + 26 - title.size.y / 2}, title, pal[Role::text]);
        centred_text(painter, ctx, {mid, top + 52}, fmt::format("{:.1f}s", s.length_ms() / 1000), 14,
                     pal[Role::text]);
      }
    } else {
      const ui::Color sep = scale_color(pal[Role::clip], 0.18f);
      // A line every 120 points of the clip, walked over the shown part only:
      // a clip may be far wider than float steps of 120 can walk.
      constexpr double every = 120;
      // Starts at the last line at or before the left edge, and at 1 at the least so that none
      // falls on the clip's own start. With the view at 0 and x0 at -1000, k starts at 8 (x -38.5,
      // not painted) and the first visible line is k 9 at x 81.5.
      const double from = std::max(1.0, std::floor((static_cast<double>(w.min.x) - x0 - 1.5) / every));
      const double until = std::min(static_cast<double>(x1) - 10, static_cast<double>(w.max.x));
      for (double k = from;; ++k) {
        const double x = x0 + 1.5 + every * k;
        if (!(x < until)) break;
        if (x > w.min.x)
          painter.line({static_cast<float>(x), top + 18}, {static_cast<float>(x), top + 60}, {1, sep});
      }
      if (waveform) {
        const ui::Color wave = scale_color(pal[Role::clip], 0.7f);
        const float end = std::min(vx1, x1 - 5.5f);
        for (float x = std::max(vx0, x0 + 5.5f); x < end; x += 2) {
          // Each column goes from x to timeline time, then to source time, then to a peak. A
          // column without a source time is left empty.
          const double t = lane_x_to_timeline_ms(g, st.axis, x);
          const std::optional<double> src = engine::timeline_to_source(segs, t);
          if (!src) continue;
          const std::optional<std::size_t> i = peak_index(*src, peaks.covered_ms, peaks.peaks.size());
          if (!i) continue;
          // The gain is applied before the decibel scale, so halving it lowers a bar by about 0.12
          // of full height rather than by half. A peak of 0.2 at gain 0.5 gives level 0.6 and
          // reaches 6.6 points above and below the centre line.
          const float h = static_cast<float>(waveform_level(peaks.peaks[*i] * gain)) * 11;
          painter.line({x, top + 52 - h}, {x, top + 52 + h}, {1.5f, wave});
        }
      }
      if (visible_width > 60) {
        const std::string label = clip_label(s);
        // Depends on the sound being there, not on the waveform being painted, so the label keeps
        // its place while the sound is muted or its peaks are not there yet.
        if (has_audio && sound_attached) {
          centred_text(painter, ctx, {mid, top + 24}, label, 14, pal[Role::text]);
        } else {
          centred_text(painter, ctx, {mid, top + 24}, "Clip", 12, pal[Role::text_muted]);
          centred_text(painter, ctx, {mid, top + 52}, label, 15, pal[Role::text]);
        }
      }
    }
    // The badge begins 4 points right of the clip's start, so it is still painted when that start
    // has scrolled up to 12 points out of view.
    if (slice.cw_transition && x0 >= w.min.x - 12 && x0 <= w.max.x) {
      const Rect badge{{x0 + 4, top + 12}, {x0 + 24, top + 28}};
      painter.rect_filled(badge, 2, pal[Role::panel]);
      painter.rect_stroke(badge, 2, {1, pal[Role::accent]});
      ui::paint_icon(painter, {{badge.min.x + 2, badge.min.y + 2}, {badge.max.x - 2, badge.max.y - 2}},
                     ui::Icon::Transition, pal[Role::accent]);
    }
    // Badges have a radius of 11, so 22 points apart they just touch. The distance counts from the
    // last painted badge: of cuts at 100, 110 and 123, the first and the third get one.
    if (s.slice_index != 0 && x0 >= w.min.x && x0 <= w.max.x && x0 - last_badge_x >= 22) {
      last_badge_x = x0;
      painter.circle_filled({x0, top - 12}, 11, pal[Role::badge]);
      centred_text(painter, ctx, {x0, top - 12}, "✂", 12, pal[Role::on_accent]);
      painter.line({x0, top - 1}, {x0, top + 8}, {1, pal[Role::badge]});
    }
    for (int e = 0; e < 2; ++e)
      if (handle_shown[e] && (handles[e].hovered || handles[e].dragged))
        painter.rect_filled(handle_rect[e], 2, scale_color(pal[Role::accent], 0.7f));

    // Gestures on the box.
    Selection& sel = host.selection();
    auto select = [&] {
      sel.clip = s.slice_index;
      sel.zoom.reset();
      sel.mask.reset();
      sel.layer_item.reset();
      sel.audio_clip.reset();
    };
    if (box.clicked && box.pointer) {
      if (s.is_still) host.reveal_general_section();
      select();
      seek = lane_x_to_timeline_ms(g, st.axis, box.pointer->x);
    }
    // The frame of the release does not seek; the position of the last dragged frame stands.
    if (box.dragged && !box.drag_stopped && box.pointer)
      seek = lane_x_to_timeline_ms(g, st.axis, box.pointer->x);
    if (box.secondary_clicked && box.pointer) {
      select();
      // Kept in the state because the menu stays open over later frames, when the pointer has
      // moved on to its entries.
      st.context_time_ms = lane_x_to_timeline_ms(g, st.axis, box.pointer->x);
      st.clips.menu_slice = s.slice_index;
      open_menu = true;
    }
  }

  // A run that reaches the last visited clip has no wider box after it to close it.
  flush_narrow_run();

  // The clip menu stays with its slice while open, wherever the view scrolls.
  const bool open = ui::context_menu(ui, ui::hash_id(f.id, "clip-menu"), open_menu, 160, [&](ui::Ui& menu) {
    // The project can change while the menu is open, so the index is checked against the current
    // slices in each frame that draws the menu.
    if (!st.clips.menu_slice || *st.clips.menu_slice >= host.project().scenes.front().slices.size()) {
      ui::close_menu(menu);
      return;
    }
    clip_box_menu(menu, host, *st.clips.menu_slice, st.context_time_ms, out.commands);
  });
  // On the frame of the right click the slice is kept whatever the menu reports, so that the
  // choice just made above is not lost.
  if (!open && !open_menu) st.clips.menu_slice.reset();
  return out;
}

}  // namespace cw::studio
