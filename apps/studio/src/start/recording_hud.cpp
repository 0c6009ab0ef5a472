#include "start/recording_hud.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cw/core/files.hpp"
#include "cw/recording/capture/input_recorder.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "start/camera_bubble.hpp"
#include "start/recorder.hpp"

namespace cw::studio {

using ui::Color;
using ui::Rect;
using ui::Role;
using ui::Vec2;
using Clock = std::chrono::steady_clock;

std::string timer_text(double elapsed_ms) {
  const auto s = static_cast<std::uint64_t>(std::floor(std::max(elapsed_ms / 1000, 0.0)));
  const std::uint64_t sec = s % 60;
  return std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

float pill_half_width(const RecordingPhase& phase, bool microphone) {
  if (std::holds_alternative<phase::Countdown>(phase)) return 148;
  if (std::holds_alternative<phase::Recording>(phase)) return microphone ? 134.5f : 123.5f;
  return 78;
}

std::string badge_text(std::size_t markers) {
  return std::to_string(std::min<std::size_t>(markers, 99));
}

HudEnd hud_end(bool delete_clicked, bool escape, bool restart_clicked, bool finish_clicked) {
  if (delete_clicked) return HudEnd::Delete;
  if (escape) return restart_clicked ? HudEnd::StartOver : HudEnd::Finish;
  if (restart_clicked) return HudEnd::StartOver;
  if (finish_clicked) return HudEnd::Finish;
  return HudEnd::None;
}

std::string_view countdown_text(std::uint64_t remaining_ms, bool camera_opening) {
  return remaining_ms == 0 && camera_opening ? "Starting camera\u2026" : "Recording starts\u2026";
}

namespace {

struct HudDraw {
  ui::Ui& ui;
  ui::Painter painter;
  ui::Palette pal;

  void text_centred(Vec2 at, std::string_view text, float size, Color color,
                    ui::FontKind font = ui::FontKind::Proportional) const {
    const ui::Galley g = ui.ctx().layout(text, size, font);
    painter.text({at.x - g.size.x / 2, at.y - g.size.y / 2}, g, color);
  }
  void text_left(Vec2 at, std::string_view text, float size, Color color,
                 ui::FontKind font = ui::FontKind::Proportional) const {
    const ui::Galley g = ui.ctx().layout(text, size, font);
    painter.text({at.x, at.y - g.size.y / 2}, g, color);
  }
  // A pill button: hover and press backgrounds, the hand, the tooltip.
  ui::Response button(const Rect& r, std::string_view name, std::string_view tooltip) const {
    const ui::Id id = ui::hash_id(ui.make_id("hud-button"), name);
    const ui::Response resp = ui.interact(r, id, ui::Sense::Click);
    if (resp.hovered) {
      ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
      const std::uint8_t a = ui.ctx().input().buttons[0] ? 44 : 28;
      const Color tint = pal.dark ? Color{a, a, a, a} : Color{0, 0, 0, a};
      painter.rect_filled(r, 2, tint);
      ui.hover_text(resp, tooltip);
    }
    return resp;
  }
  ui::Response icon_button(const Rect& r, std::string_view name, ui::Icon icon, float size,
                           std::string_view tooltip) const {
    const ui::Response resp = button(r, name, tooltip);
    paint_icon(painter, Rect::from_center_size(r.center(), {size, size}), icon, pal[Role::overlay_text]);
    return resp;
  }
};

HudOutcome countdown_frame(RecordingState& s, const HudDraw& d, float left, float cy) {
  const auto& cd = std::get<phase::Countdown>(s.phase);
  const auto now = Clock::now();
  const auto remaining_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(cd.ends_at - now).count()));
  const bool opening = s.camera && s.camera->opening;
  const bool goes_on = (remaining_ms > 0 && cd.total_ms != 0) || opening;
  if (!goes_on) {
    if (auto failed = start_recorder(s)) return hud_outcome::Back{std::move(*failed)};
    return hud_outcome::Nothing{};
  }
  const Rect square{{left + 8, cy - 14}, {left + 36, cy + 14}};
  d.painter.rect_filled(square, 2, d.pal[Role::danger]);
  d.text_centred(square.center(), std::to_string((remaining_ms + 999) / 1000), 15, ui::kWhite);
  d.text_left({left + 46, cy}, countdown_text(remaining_ms, opening), 13.5f, d.pal[Role::overlay_text]);
  const Rect cancel{{left + 224, cy - 14}, {left + 288, cy + 14}};
  const bool clicked = d.button(cancel, "cancel-countdown", "Cancel (Esc)").clicked;
  d.text_centred(cancel.center(), "Cancel", 13, d.pal[Role::overlay_text]);
  // The countdown's number changes each second; a camera that is opening is polled.
  d.ui.ctx().request_repaint_after(
      opening ? 0.033 : std::min(0.1, static_cast<double>(remaining_ms % 1000 + 1) / 1000));
  if (clicked || d.ui.key_pressed(ui::Key::Escape)) return hud_outcome::Back{};
  return hud_outcome::Nothing{};
}

HudOutcome recording_frame(RecordingState& s, const HudDraw& d, const Rect& pill, float cx) {
  recording::Recorder& rec = *std::get<phase::Recording>(s.phase).recorder;
  const recording::RecorderState st = rec.state();
  if (st.kind == recording::RecorderState::Kind::Failed) {
    // Dropping the recorder ends its session; what was written stays.
    // Only a folder that is still there holds what was recorded.
    std::string message = st.message;
    if (entry_kind(s.output_dir, Links::NoFollow) == EntryKind::Folder)
      message += "\nThe recording is kept in " + s.output_dir.string();
    s.phase = phase::Finishing{};
    s.running = false;
    return hud_outcome::Back{std::move(message)};
  }
  const bool paused = st.kind == recording::RecorderState::Kind::Paused;
  const bool mic = s.choice.microphone.has_value();
  const float left = pill.min.x;
  const float cy = pill.center().y;
  ui::Context& ctx = d.ui.ctx();

  // Finish: a red square with a white stop mark.
  const Rect finish{{left + 8, cy - 14}, {left + 36, cy + 14}};
  const ui::Response fr = d.ui.interact(finish, d.ui.make_id("hud-finish"), ui::Sense::Click);
  Color red = d.pal[Role::danger];
  if (fr.hovered) {
    ctx.set_cursor(ui::CursorIcon::PointingHand);
    red = ui::scaled(red, ctx.input().buttons[0] ? 0.8f : 0.9f);
    d.ui.hover_text(fr, "Finish recording (Esc)");
  }
  d.painter.rect_filled(finish, 2, red);
  d.painter.rect_filled(Rect::from_center_size(finish.center(), {10, 10}), 1, ui::kWhite);

  // Timer.
  const double now_ms = recording::unix_clock_ms();
  Color timer_color = d.pal[Role::overlay_text];
  if (paused)
    timer_color = std::sin(2 * ctx.input_time()) < 0 ? d.pal[Role::text_faint] : d.pal[Role::text_muted];
  d.text_left({left + 46, cy}, timer_text(rec.recorded_ms(now_ms)), 15, timer_color, ui::FontKind::Monospace);

  // Level meter.
  const float slot_end = mic ? left + 126 : left + 104;
  if (mic) {
    const float mx = left + 115;
    const std::size_t n = s.level_history.size();
    for (std::size_t i = 0; i < 4; ++i) {
      const float v = n + i >= 4 ? s.level_history[n + i - 4] : 0.0f;
      const float h = std::max(std::clamp(v, 0.0f, 1.0f) * 14, 2.0f);
      const float x0 = mx - 7 + 3.5f * static_cast<float>(i) + 0.5f;
      d.painter.rect_filled(Rect{{x0, cy + 7 - h}, {x0 + 2, cy + 7}}, 1,
                            paused ? d.pal[Role::text_faint] : d.pal[Role::success]);
    }
  }
  d.painter.line({slot_end + 8.5f, cy - 10}, {slot_end + 8.5f, cy + 10}, {1, d.pal[Role::overlay_border]});

  auto at = [&](int k) {
    const float x = slot_end + 17 + 30 * static_cast<float>(k);
    return Rect{{x, cy - 14}, {x + 28, cy + 14}};
  };
  const ui::Response pause = d.icon_button(at(0), "pause", paused ? ui::Icon::Play : ui::Icon::Pause, 14,
                                           paused ? "Resume" : "Pause");
  if (pause.clicked) {
    recording::Result<void> done;
    if (st.kind == recording::RecorderState::Kind::Recording)
      done = rec.end_session();
    else if (paused)
      done = rec.start_session();
    if (!done) s.last_error = done.error().to_string();
  }
  const std::size_t markers = rec.markers().size();
  const std::string marker_tip = markers == 0
                                     ? std::string("Start a chapter here")
                                     : "Start a chapter here (" + std::to_string(markers) + " marked)";
  const Rect mr = at(1);
  if (d.icon_button(mr, "marker", ui::Icon::ChapterFlag, 14, marker_tip).clicked) rec.add_marker();
  if (markers > 0) {
    const Vec2 c{mr.max.x - 5, mr.min.y + 5};
    d.painter.circle_filled(c, 6.5f, d.pal[Role::accent]);
    d.text_centred(c, badge_text(markers), 9, ui::kWhite);
  }
  const bool restart = d.icon_button(at(2), "restart", ui::Icon::Restart, 15, "Start over").clicked;
  const bool del = d.icon_button(at(3), "cancel", ui::Icon::Trash, 14, "Delete this recording").clicked;

  switch (hud_end(del, d.ui.key_pressed(ui::Key::Escape), restart, fr.clicked)) {
    case HudEnd::Delete:
      delete_recording(s);
      return hud_outcome::Back{};
    case HudEnd::StartOver:
      start_over(s);
      return hud_outcome::Nothing{};
    case HudEnd::Finish:
      return finish_recording(s);
    case HudEnd::None:
      break;
  }
  s.error_rect.reset();
  if (s.last_error) {
    const ui::Galley g = ctx.layout(*s.last_error, 12);
    const Vec2 c{cx, pill.min.y - 16};
    d.painter.text({c.x - g.size.x / 2, c.y - g.size.y / 2}, g, d.pal[Role::danger]);
    s.error_rect = Rect::from_center_size(c, {g.size.x + 4, g.size.y + 4});
  }
  return hud_outcome::Nothing{};
}

void sample_level(RecordingState& s, double input_time) {
  auto* rec = std::get_if<phase::Recording>(&s.phase);
  if (rec == nullptr || !rec->recorder) return;
  const auto level = rec->recorder->microphone_level();
  if (!level) return;
  const double db = 20 * std::log10(std::max(static_cast<double>(*level), 0.000001));
  if (input_time - s.last_level_at < 0.06) return;
  s.last_level_at = input_time;
  s.level_history.push_back(static_cast<float>(std::clamp((db + 50) / 50, 0.0, 1.0)));
  while (s.level_history.size() > 4) s.level_history.pop_front();
}

}  // namespace

HudOutcome recording_hud(RecordingState& s, ui::Ui& ui, ui::WindowFrame& frame) {
  ui::Context& ctx = ui.ctx();
  if (s.camera) {
    camera_bubble_step(*s.camera, ctx, frame.monitor_size);
    if (s.camera->error) {
      std::string text = "Camera: " + *std::exchange(s.camera->error, std::nullopt);
      return hud_outcome::Back{std::move(text)};
    }
    show_camera_bubble(*s.camera, frame);
  }
  const HudDraw d{ui, ui.painter(), ui::active_palette()};
  sample_level(s, ctx.input_time());
  ctx.request_repaint_after(s.choice.microphone ? 0.05 : 0.1);

  const Rect area = ui.clip_rect();
  const float cx = (area.min.x + area.max.x) / 2;
  const float cy = area.max.y - 32;
  const float w = pill_half_width(s.phase, s.choice.microphone.has_value());
  const Rect pill{{cx - w, cy - 22}, {cx + w, cy + 22}};
  s.bar_rect = pill;
  d.painter.rect_filled(pill, 10, d.pal[Role::overlay]);
  d.painter.rect_stroke(Rect{{pill.min.x + 0.5f, pill.min.y + 0.5f}, {pill.max.x - 0.5f, pill.max.y - 0.5f}},
                        9.5f, {1, d.pal[Role::overlay_border]});
  if (std::holds_alternative<phase::Countdown>(s.phase)) return countdown_frame(s, d, pill.min.x, cy);
  if (std::holds_alternative<phase::Recording>(s.phase)) return recording_frame(s, d, pill, cx);
  d.text_centred(pill.center(), "Finishing\u2026", 13.5f, d.pal[Role::overlay_text]);
  return hud_outcome::Nothing{};
}

}  // namespace cw::studio
