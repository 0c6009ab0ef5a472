/*
 * Composes the frame at the playhead into the compositor's target and shows that texture fitted
 * into the preview area, with the overlays that edit it. `rendered_at` ties the two halves
 * together: it holds the time of the composed picture, and whatever changes the picture without
 * moving the playhead must clear it. Each frame first decides whether to compose or to keep the
 * last picture, then lays out the crop row and the image, and then lets the overlays handle the
 * pointer. Crop editing replaces the composed scene with the raw screen frame and the mask and
 * layer overlays with the crop's.
 */
#include "editor_screen/preview.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cw/session/compose.hpp"
#include "cw/ui/native_image.hpp"
#include "cw/ui/palette.hpp"
#include "editor_screen/crop_row.hpp"
#include "editor_screen/layers_preview.hpp"
#include "editor_screen/overlays.hpp"
#include "editor_screen/tool_bar.hpp"
#include "editor_screen/voice_over_bar.hpp"

namespace cw::studio {

namespace wc = ui::window_command;
using ui::Role;

namespace {
// How soon after a scrub's last move the preview is composed (a frame).
constexpr double scrub_rest_s = 1.0 / 60;
}  // namespace

// `aspect` is width over height. At scale 1 and 16:9, an 800×600 area is limited by its width and
// gives 800×450, while 800×400 is limited by its height and gives about 711×400.
ui::Rect fit_preview(const ui::Rect& area, double aspect, float scale) {
  const double w = area.width(), h = area.height(), s = scale;
  ui::Vec2 size;
  if (w * s / aspect > h) {
    size = {static_cast<float>(aspect * h * s), static_cast<float>(h * s)};
  } else {
    size = {static_cast<float>(w * s), static_cast<float>(w * s / aspect)};
  }
  return ui::Rect::from_center_size(area.center(), size);
}

// A track width of 1500 over a drawn width of 1000 gives 1.5. The floor avoids dividing by zero
// before anything has been drawn.
double preview_zoom_level(const engine::ZoomTrack& track) {
  return track.width.position / std::max(track.drawn_width, 1e-6);
}

// Adds what the area lacks to 308 points, keeping the width and the left edge. An area of 208 in a
// window 700 high on a monitor 1000 high gives 700 + 100 = 800, placed at (1000 - 800) / 2 - 10 =
// 90.
std::optional<StartupGrowth> startup_growth(float area_height, const ui::Rect& inner, ui::Vec2 monitor) {
  if (area_height >= 308) return std::nullopt;
  const float height = std::min(inner.height() + 308 - area_height, monitor.y - 80);
  // The monitor's limit can bring the height down to the present one or below; a gain of at most
  // one point is not worth a resize.
  if (height <= inner.height() + 1) return std::nullopt;
  return StartupGrowth{{inner.width(), height},
                       {inner.min.x, std::max((monitor.y - height) * 0.5f - 10, 25.0f)}};
}

void render_preview(Editor& e, EditorTime now) {
  session::ProjectSession& s = *e.session;
  // The layer being edited shows whole while paused, not part-way into its entrance.
  std::optional<std::string> at_rest = e.playing ? std::nullopt : e.selection.layer_item;
  // The same time now gives a different picture, so the mark is dropped. This has to come before
  // the comparison with the playhead, which would otherwise return early.
  if (at_rest != s.clip_at_rest) {
    s.clip_at_rest = std::move(at_rest);
    e.rendered_at.reset();
  }
  if (e.rendered_at && *e.rendered_at == e.playhead_ms) return;
  const std::uint32_t h = e.performance_preview ? 720 : 1080;
  std::uint32_t w = 0;
  if (e.crop_dialog) {
    w = session::frame_width_at(s, e.playhead_ms, h).first;
  } else {
    w = preview_width_for(s.canvas.geometry.canvas.width, s.canvas.geometry.canvas.height, h);
  }
  e.preview_size = {w, h};
  // The inverse of the segment's time scale, so a scale of 0.5 gives 2. It stays 1 while paused or
  // where no segment lies under the playhead.
  s.playback_speed_hint = 1.0;
  if (e.playing) {
    if (auto at = s.timeline.segment_at(std::max(e.playhead_ms, 0.0)))
      s.playback_speed_hint = 1.0 / s.segments()[*at].time_scale;
  }
  // Set before drawing, so a frame that fails is not tried again on every repaint; the next try
  // comes when the playhead moves or the mark is cleared.
  e.rendered_at = e.playhead_ms;
  if (!e.compositor) return;
  ++e.renders;
  std::string failure;
  if (e.crop_dialog) {
    auto raw = session::raw_screen_frame(s, e.playhead_ms, w, h);
    if (!raw) {
      failure = raw.error().to_string();
    } else if (auto drawn = render::draw_layers(*e.compositor, *raw); !drawn) {
      failure = drawn.error().to_string();
    }
  } else if (auto drawn = session::render_frame(s, *e.compositor, e.playhead_ms, w, h); !drawn) {
    failure = drawn.error().to_string();
  }
  if (!failure.empty()) e.set_status("Preview error: " + failure, now);
  // Read from the compositor after every attempt, so the texture name and size shown are those of
  // its current target.
  if (const render::GpuTexture* target = e.compositor->target())
    e.preview_texture = PreviewTexture{target->texture.object.name(), target->width, target->height};
}

namespace {

// Each stored channel times p %, rounded.
ui::Color scaled_color(ui::Color c, int percent) {
  // Alpha shrinks along with the colours, so the result is also more transparent: 255 at 35 %
  // becomes 89.
  auto f = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * percent / 100.0)); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

void zoom_indicator(ui::Ui& ui, const engine::ZoomTrack& track, const ui::Rect& image) {
  const double z = preview_zoom_level(track);
  if (!shows_zoom_badge(z)) return;
  const ui::Palette p = ui::active_palette();
  ui::Painter painter = ui.painter();
  const ui::Rect badge =
      ui::Rect{{image.min.x + 10, image.min.y + 10}, {image.min.x + 114, image.min.y + 46}};
  painter.rect_filled(badge, 2, p[Role::overlay]);
  painter.rect_stroke(badge, 2, ui::Stroke{1, p[Role::overlay_border]});
  const ui::Rect map{{badge.min.x + 8, badge.min.y + 7}, {badge.min.x + 44, badge.min.y + 29}};
  painter.rect_stroke(map, 1, ui::Stroke{1, p[Role::text_faint]});
  // Where `s` lies along a span that starts at `v0` and is `vs` long, from 0 to 1. With the screen
  // at 0 to 1000 and the zoomed picture at -500 with a width of 2000, the edges give 0.25 and
  // 0.75: the middle half is in view.
  auto fraction = [](double s, double v0, double vs) {
    return std::clamp((s - v0) / std::max(vs, 1e-6), 0.0, 1.0);
  };
  const double vx = track.x.position, vy = track.y.position, vw = track.width.position,
               vh = track.height.position;
  const auto& sr = track.screen;
  const double fx0 = fraction(sr.x, vx, vw), fx1 = fraction(sr.x + sr.width, vx, vw);
  const double fy0 = fraction(sr.y, vy, vh), fy1 = fraction(sr.y + sr.height, vy, vh);
  const ui::Vec2 at{map.min.x + static_cast<float>(fx0) * map.width(),
                    map.min.y + static_cast<float>(fy0) * map.height()};
  // At least 2 points each way, so the marker stays visible at high zoom.
  const ui::Rect part{at,
                      {at.x + std::max(static_cast<float>(fx1 - fx0) * map.width(), 2.0f),
                       at.y + std::max(static_cast<float>(fy1 - fy0) * map.height(), 2.0f)}};
  painter.rect_filled(part, 1, scaled_color(p[Role::accent], 35));
  painter.rect_stroke(part, 1, ui::Stroke{1, p[Role::accent_hover]});
  char text[32];
  std::snprintf(text, sizeof text, "%.1f\u00d7", z);
  const ui::Galley g = ui.ctx().layout(text, 13, ui::FontKind::Monospace);
  painter.text({map.max.x + 10, badge.center().y - g.size.y / 2}, g, p[Role::overlay_text]);
}

}  // namespace

void preview_area(ui::Ui& ui, Editor& e, ui::WindowFrame& frame) {
  const EditorTime now = ui.ctx().input_time();
  // A drag that moves the playhead never waits for decoding: while it
  // moves under the held button the preview keeps its last picture, and it
  // is composed once the playhead rests a frame or the button goes up (the
  // playhead and its readout follow the pointer in every frame meanwhile).
  const bool moved = e.last_frame_playhead_ms != e.playhead_ms;
  e.last_frame_playhead_ms = e.playhead_ms;
  // Without a picture, or once an edit has cleared the mark, the frame is composed even in
  // mid-drag. The repaint is requested because a pointer at rest may send no further input to
  // trigger one.
  if (moved && !e.playing && ui.ctx().input().buttons[0] && e.rendered_at)
    ui.ctx().request_repaint_after(scrub_rest_s);
  else
    render_preview(e, now);
  // Below the crop controls' row (24 high, then 6 of space).
  const ui::Vec2 at = ui.cursor();
  const ui::Vec2 room = ui.available_size();
  ui.child(ui::Rect::from_min_size(at, {room.x, crop_row_height - 6}), ui::Layout::left_to_right(),
           [&](ui::Ui& row) { format_and_crop_controls(e, row); });
  const ui::Rect area{{at.x, at.y + crop_row_height}, {at.x + room.x, at.y + room.y}};
  ui.advance(area);
  // The height is 0 until a first size is known; the floor keeps the division finite.
  const double aspect = e.preview_size.first / std::max<double>(e.preview_size.second, 1);
  const ui::Rect image = fit_preview(area, aspect, e.preview_scale);
  if (!e.preview_texture) {
    const ui::Galley g = ui.ctx().layout("Rendering\u2026", 14);
    ui.painter().text({area.center().x - g.size.x / 2, area.center().y - g.size.y / 2}, g,
                      ui::active_palette()[Role::text_muted]);
  } else {
    ui.painter().image(ui::native_texture(static_cast<std::uint32_t>(e.preview_texture->id)), image);
    if (!std::exchange(e.picture_shown, true)) spdlog::info("preview: first picture");
    // The overlays drawn over the picture take the pointer where they sense it.
    const ui::Response r = ui.interact(image, ui.make_id("preview-image"), ui::Sense::Click, true);
    // Remembered so that a click which only changes the selected layer is told apart from one on
    // the bare picture, and does not start or stop playback.
    const std::optional<std::string> layer_before = e.selection.layer_item;
    if (!e.crop_dialog) {
      const bool overlay_click = mask_overlay(ui, e, image);
      // The layers over the picture take its clicks where they lie.
      const bool layer_gesture = layers_preview_interaction(e, ui, image);
      // The gesture alters the picture at an unchanged playhead, so it must be composed anew.
      if (layer_gesture) e.rendered_at.reset();
      const bool on_layer = layer_gesture || e.selection.layer_item != layer_before;
      // The mask overlay can take the pointer before the picture does, so it reports its own plain
      // clicks.
      if ((r.clicked && !on_layer) || overlay_click) e.toggle_playback();
      zoom_indicator(ui, e.session->zoom_track, image);
    } else {
      crop_overlay(ui, e, image);
    }
  }
  // The tool bar lies over everything else of the area.
  const auto chosen = tool_bar(ui, e, area);
  if (chosen) add_at_playhead(e, *chosen, ui.ctx().input_time());
  voice_over_hand_off(e);
  if (e.voice_bar_open || e.recording) voice_over_bar(ui, e, area);

  // The window is grown at most once, on the seventh frame drawn. The counter moves on even when
  // the window or monitor size is unknown, so there is no later attempt.
  if (e.toolbar_frames < 7) {
    const bool growth_frame = e.toolbar_frames == 6;
    ++e.toolbar_frames;
    if (growth_frame && frame.inner_rect && frame.monitor_size) {
      if (auto grow = startup_growth(area.height(), *frame.inner_rect, *frame.monitor_size)) {
        frame.send(wc::InnerSize{grow->inner_size});
        frame.send(wc::OuterPosition{grow->outer_position});
      }
    }
  }
}

}  // namespace cw::studio
