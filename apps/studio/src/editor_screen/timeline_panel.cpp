#include "editor_screen/timeline_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "cw/ui/icons.hpp"
#include "cw/ui/log_slider.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "editor_screen/timeline_host.hpp"
#include "editor_screen/waveforms.hpp"

namespace cw::studio {

namespace {

using ui::Role;

constexpr float transport_width = 420;
constexpr float transport_spacing = 18;

// A jump of the playhead, told to the sound as a seek; playback goes on.
void jump_to(Editor& e, double ms) {
  e.playhead_ms = std::clamp(ms, 0.0, std::max(e.timeline_end_ms(), 0.0));
  if (!e.preview_audio) return;
  PreviewShared& shared = e.preview_audio->shared();
  std::lock_guard lock(shared.mutex);
  shared.position_ms = e.playhead_ms;
  shared.last_callback.reset();
}

// The toolkit's standard button with the skip glyph of an 18-point text
// (a bar and a triangle), painted: the program's fonts have no such glyph.
ui::Response jump_button(ui::Ui& ui, bool to_end, const ui::Palette& p) {
  ui::Response r = ui.button({.text = "",
                              .text_size = 18,
                              .text_color = p[Role::text],
                              .fill = p[Role::surface_hover],
                              .outline = {1, p[Role::text_faint]},
                              .min_size = {28, 28},
                              .rounding = 4});
  if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
  const ui::Painter paint = ui.painter();
  const ui::Vec2 c = r.rect.center();
  const float h = 5.5f;  // half the glyph's height
  const float dir = to_end ? 1.0f : -1.0f;
  const std::array<ui::Vec2, 3> tip{ui::Vec2{c.x - dir * 4, c.y - h}, ui::Vec2{c.x + dir * 4, c.y},
                                    ui::Vec2{c.x - dir * 4, c.y + h}};
  paint.convex_filled(tip, p[Role::text]);
  const float bar_x = c.x + dir * 5;
  paint.rect_filled({{bar_x - 1, c.y - h}, {bar_x + 1, c.y + h}}, 0, p[Role::text]);
  return r;
}

void play_pause(ui::Ui& ui, Editor& e, const ui::Palette& p) {
  const ui::Response r = ui.allocate_exact_size({36, 36}, ui::Sense::Click);
  if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
  const ui::Painter paint = ui.painter();
  const ui::Vec2 c = r.rect.center();
  paint.circle_stroke(c, 16, ui::Stroke{1.5f, p[Role::text]});
  // The play triangle sits a point right, so it looks centred.
  const ui::Vec2 icon_at = e.playing ? c : ui::Vec2{c.x + 1, c.y};
  ui::paint_icon(paint, ui::Rect::from_center_size(icon_at, {13, 13}),
                 e.playing ? ui::Icon::Pause : ui::Icon::Play, p[Role::text]);
  if (r.clicked) e.toggle_playback();
}

}  // namespace

std::string timeline_time_text(double ms) {
  if (!(ms > 0)) ms = 0;
  const double hundredths = std::round(ms / 10.0);  // halves away from zero
  const double seconds = hundredths / 100.0;
  const double max_minutes = std::numeric_limits<std::uint32_t>::max();
  const double minutes = std::min(std::floor(seconds / 60.0), max_minutes);
  const double rest = std::max(seconds - 60.0 * minutes, 0.0);
  return fmt::format("{}:{:05.2f}", static_cast<std::uint32_t>(minutes), rest);
}

bool timeline_delete_allowed(const Editor& e) {
  const Selection& s = e.selection;
  if (s.zoom || s.mask || s.audio_clip || s.music_clip || s.voice_over) return true;
  if (!s.clip || !e.session) return false;
  const auto& scenes = e.project().scenes;
  return !scenes.empty() && scenes.front().slices.size() >= 2;
}

void timeline_panel(ui::Ui& ui, Editor& e) {
  if (!e.session || e.project().scenes.empty()) return;
  const EditorTime now = ui.ctx().input_time();
  const ui::Palette p = ui::active_palette();
  const ui::Vec2 at = ui.cursor();
  const ui::Rect row = ui::Rect::from_min_size(at, {ui.available_size().x, timeline_row_height});
  TimelineState& state = timeline_state(e);
  // The widget first: a press or a drag on it moves the playhead, and the
  // row's time shows where this frame leaves it, not where it began. The
  // layout adds its item spacing after the row: the widget starts 44 below its top.
  ui.advance(ui::Rect::from_min_size(at, {row.width(), timeline_row_space - ui.style().item_spacing.y}));
  {
    EditorTimelineHost host(e, now);
    poll_recording_waveform(ui.ctx(), e, state);
    timeline_view(ui, state, host);
  }
  const double shown_playhead = e.playhead_ms;
  const float shown_zoom = state.px_per_second;

  ui.interact(row, ui.make_id("timeline-row"), ui::Sense::Hover);
  // Every item of the row, labels too, centred on its middle.
  ui::Layout from_left = ui::Layout::left_to_right();
  from_left.cross_size = row.height();
  ui::Layout from_right = ui::Layout::right_to_left();
  from_right.cross_size = row.height();

  float left_end = row.min.x;
  ui.child(row, from_left, [&](ui::Ui& left) {
    if (ui::icon_button(left, ui::icon_number(37), 20, "Split at playhead (S)", p[Role::text]).clicked)
      e.split_at_playhead(now);
    const bool deletable = timeline_delete_allowed(e);
    if (ui::icon_button(left, ui::icon_number(32), 16, "Delete selection (\u232b)", p[Role::text]).clicked &&
        deletable)
      e.delete_selection(now);
    left_end = left.min_rect().max.x;
  });

  // Centred, but never over the split and delete buttons of a narrow row.
  ui::Rect transport =
      ui::Rect::from_center_size(row.center(), {std::min(transport_width, row.width()), row.height()});
  if (const float shift = left_end + transport_spacing - transport.min.x; shift > 0) {
    transport.min.x += shift;
    transport.max.x += shift;
  }
  ui.child(transport, from_left, [&](ui::Ui& mid) {
    mid.set_item_spacing_x(transport_spacing);
    mid.label(timeline_time_text(e.playhead_ms), 15, p[Role::text_muted], ui::Wrap::None);
    if (jump_button(mid, false, p).clicked) jump_to(e, 0);
    play_pause(mid, e, p);
    if (jump_button(mid, true, p).clicked) jump_to(e, e.timeline_end_ms());
    mid.label(timeline_time_text(e.timeline_end_ms()), 15, p[Role::text_muted], ui::Wrap::None);
  });

  ui.child(row, from_right, [&](ui::Ui& right) {
    ui::log_slider(right, state.px_per_second, kMinPxPerSecond, kMaxPxPerSecond, 90);
    right.label("1\u00d7", 14, p[Role::text_muted], ui::Wrap::None);
    ui::icon_button(right, ui::icon_number(36), 16, "Audio waveform", p[Role::text]);
  });
  // A jump or a zoom by the row's controls reaches the widget in the next frame.
  if (e.playhead_ms != shown_playhead || state.px_per_second != shown_zoom) ui.ctx().request_repaint();
}

}  // namespace cw::studio
