/*
 * Draws one frame of the floating bar from the editor's state and applies its input. A frame first
 * gets a level, from the running take or from the meter kept open between takes, and pushes it
 * into the editor's level history, from which the meter is painted. The drag comes next, since the
 * positions after it are measured from the bar's centre. The record click acts last, so one frame
 * is drawn wholly with or wholly without a take. The bar's place and a drag in progress live in
 * the window memory.
 */
#include "editor_screen/voice_over_bar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/mic_meter.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "cw/ui/drop_down.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/places.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/widgets.hpp"
#include "editor_screen/microphone_menu.hpp"

namespace cw::studio {

namespace {

using ui::Role;
using Clock = std::chrono::steady_clock;

constexpr float text_size = 13;
constexpr std::size_t meter_bars = 14;
constexpr std::size_t history_limit = 32;
constexpr double history_step_s = 0.05;
// Window memory key of the pointer position last applied to a drag; the entry is put in when a
// drag starts and erased when it stops.
constexpr std::string_view drag_key = "voice-over-bar-drag";

// The meter the bar keeps open while no take runs. The editor's
// `mic_monitor` owns it, so whoever drops that (closing the bar, starting
// a take) closes the stream; `bar_meter` only finds it again.
MicMeterKeeper& bar_meter(Editor& e) {
  // The keeper is reused only while `mic_monitor` still holds that same object. If it was dropped
  // or replaced, a new keeper takes its place there.
  if (auto kept = e.bar_meter.lock(); kept && e.mic_monitor == kept) return *kept;
  auto keeper = std::make_shared<MicMeterKeeper>();
  e.mic_monitor = keeper;
  e.bar_meter = keeper;
  return *keeper;
}

std::string bar_label(Editor& e) {
  // A running take is named by its own label, so a later change of the chosen microphone does not
  // alter the text.
  if (e.recording) return e.recording->label;
  if (e.mic_choice) return e.mic_choice->name;
  return default_microphone_label(microphones(e));
}

// Keeps the 512 by 44 bar inside `area` with 4 to spare, as its halves are 256 and 22. Each axis
// is clamped alone and only when its range is not empty, because std::clamp needs low <= high. In
// an area 500 wide and 300 high, x is the middle while y still follows `wanted`.
ui::Vec2 clamped_centre(const ui::Rect& area, ui::Vec2 wanted) {
  ui::Vec2 c = area.center();
  if (area.max.x - 260 > area.min.x + 260) c.x = std::clamp(wanted.x, area.min.x + 260, area.max.x - 260);
  if (area.max.y - 26 > area.min.y + 26) c.y = std::clamp(wanted.y, area.min.y + 26, area.max.y - 26);
  return c;
}

void store_centre(ui::Context& ctx, const ui::Rect& area, ui::Vec2 c) {
  // Fractions keep the bar at the same relative place when the preview is resized. The floor of 1
  // avoids a division by zero in an empty area.
  const float w = std::max(area.width(), 1.0f), h = std::max(area.height(), 1.0f);
  ui::remember_point(ctx, voice_over_bar_place_id, {(c.x - area.min.x) / w, (c.y - area.min.y) / h});
}

// A one-line 13-point text, shortened with "…" to `width`, vertically centred.
void line_text(ui::Ui& ui, std::string_view text, float x, float cy, float width, ui::Color color) {
  const ui::Galley g = ui.ctx().layout(ui::fit_chip_label(ui.ctx(), text, std::max(width, 0.0f)), text_size);
  ui.painter().text({x, cy - g.size.y / 2}, g, color);
}

// Moves the bar by this frame's pointer movement while it is dragged, and
// forgets its place on a double-click.
ui::Vec2 drag_bar(ui::Ui& ui, const ui::Rect& area, ui::Vec2 centre) {
  ui::Context& ctx = ui.ctx();
  const ui::Rect bar = ui::Rect::from_center_size(centre, voice_over_bar_size);
  const ui::Rect sensed = bar.intersect(ui.clip_rect());
  const ui::Id id = ui::hash_id(ui.id(), "voice-over-bar");
  const ui::PointerResponse r = ui::sense_pointer(ui, sensed, id, true);
  // Measured from where the button went down, so the distance covered before the press counted as
  // a drag is not lost.
  if (r.drag_started) ctx.memory_put(drag_key, r.press_pos.value_or(r.pointer.value_or(centre)));
  if (r.dragged && r.pointer) {
    if (ui::Vec2* last = ctx.memory_get<ui::Vec2>(drag_key)) {
      // The pointer is remembered even when the clamp holds the bar back, so the bar follows again
      // as soon as the pointer turns round at an edge.
      centre = clamped_centre(area, {centre.x + r.pointer->x - last->x, centre.y + r.pointer->y - last->y});
      *last = *r.pointer;
      store_centre(ctx, area, centre);
    }
  }
  if (r.drag_stopped) ctx.memory_erase(drag_key);
  // `centre` is left as it is here; the default place shows from the next frame, when no stored
  // point is found.
  if (r.double_clicked) ui::forget_point(ctx, voice_over_bar_place_id);
  if (r.dragged || r.hovered) ctx.set_cursor(ui::CursorIcon::Grab);
  if (!r.dragged) {
    ui::Response hover;
    hover.id = id;
    hover.rect = sensed;
    hover.hovered = r.hovered;
    ui.hover_text(hover, "Drag to move \u00b7 double-click to put back");
  }
  return centre;
}

// Paints the newest samples right-aligned, one bar every 5 points. With 32 samples the bars read
// indices 18 to 31; with 5, the first nine are flat and the last five read 0 to 4. The test adds
// before it subtracts because the indices are unsigned and would wrap.
void paint_meter(ui::Ui& ui, const Editor& e, float x0, float cy, bool too_loud, const ui::Palette& p) {
  const ui::Painter paint = ui.painter();
  const std::size_t n = e.level_history.size();
  for (std::size_t i = 0; i < meter_bars; ++i) {
    const float v = n + i >= meter_bars ? e.level_history[n + i - meter_bars] : 0.0f;
    // A sample of 0.5 is 11 high; below about 0.14 the 3-point stub shows, so silence still leaves
    // a row of marks.
    const float h = std::max(22 * v, 3.0f);
    const float x = x0 + (static_cast<float>(i) + 0.5f) * 5;
    const ui::Color c = v > 0.05f ? p[too_loud ? Role::danger : Role::success] : ui::contrast_wash(p, 60);
    paint.rect_filled({{x - 1.5f, cy - h / 2}, {x + 1.5f, cy + h / 2}}, 1, c);
  }
}

}  // namespace

std::optional<ui::Vec2> voice_over_bar_position(ui::Context& ctx) {
  return ui::remembered_point(ctx, voice_over_bar_place_id);
}

ui::Vec2 voice_over_bar_centre(const ui::Rect& area, std::optional<ui::Vec2> stored) {
  // In an area 1000 wide starting at 0, a stored x of 0.6 gives 600, while 0.1 gives 100 and is
  // clamped to 260. The stored fraction itself stays unchanged, so the bar can return to its place
  // when the area grows.
  const ui::Vec2 wanted =
      stored ? ui::Vec2{area.min.x + stored->x * area.width(), area.min.y + stored->y * area.height()}
             : ui::Vec2{area.center().x, area.min.y + 30};
  return clamped_centre(area, wanted);
}

TakeWarnings take_warnings(const MicCapture& take, Clock::time_point now) {
  if (!take.state) return {};
  std::uint32_t voiced = 0;
  std::optional<Clock::time_point> last_clip;
  {
    std::lock_guard lock(take.state->mutex);
    voiced = take.state->state.voiced_windows;
  }
  {
    std::lock_guard lock(take.state->mutex);
    last_clip = take.state->state.last_clip;
  }
  TakeWarnings w;
  // Both ages are measured on the steady clock that `take.started` uses, not on the editor's input
  // time. The limits are strict: at exactly 2000 ms there is no silence warning yet.
  w.no_sound = now - take.started > std::chrono::milliseconds(2000) && voiced < kVoicedWindowsForVoice;
  w.too_loud = last_clip && now - *last_clip < std::chrono::milliseconds(1500);
  return w;
}

std::string take_timer_text(double seconds) {
  // Fractions are cut, not rounded, and minutes run on past the hour: 75.9 gives "1:15" and 3600
  // gives "60:00".
  const auto whole = static_cast<long long>(std::max(seconds, 0.0));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

void voice_over_bar(ui::Ui& ui, Editor& e, const ui::Rect& area) {
  ui::Context& ctx = ui.ctx();
  const EditorTime now = ctx.input_time();
  const Clock::time_point clock_now = Clock::now();
  const ui::Palette p = ui::active_palette();
  const bool taking = e.recording.has_value();

  // The meter follows the chosen microphone; a take brings its own level.
  const MicMeter* meter = nullptr;
  if (!taking) {
    // Passed on every frame without a take, so a new choice reaches the keeper with no call of its
    // own. No choice means the default microphone's id.
    const std::string wanted = e.mic_choice ? e.mic_choice->id : std::string(kDefaultMicrophoneId);
    meter = bar_meter(e).update(wanted, now);
  }
  const std::string label = bar_label(e);
  const float level = taking ? e.recording->read_level() : meter ? meter->read() : 0.0f;
  const float v = meter_fill(level);
  e.mic_levels = {level, v};
  // Sampling goes by time, not by frame, so a fast display does not speed up the meter. If `now`
  // is before the last sample, one is taken at once; otherwise the meter would stand still until
  // the time caught up.
  if (!e.last_level_sample || now - *e.last_level_sample >= history_step_s || now < *e.last_level_sample) {
    e.last_level_sample = now;
    e.level_history.push_back(v);
    while (e.level_history.size() > history_limit) e.level_history.pop_front();
  }
  const TakeWarnings warn = taking ? take_warnings(*e.recording, clock_now) : TakeWarnings{};

  const ui::Vec2 centre = drag_bar(ui, area, voice_over_bar_centre(area, voice_over_bar_position(ctx)));
  const ui::Rect bar = ui::Rect::from_center_size(centre, voice_over_bar_size);
  const float cy = centre.y;
  const ui::Painter paint = ui.painter();
  paint.rect_filled(bar, 10, p[Role::overlay]);
  paint.rect_stroke(bar, 10, ui::Stroke{1, p[Role::overlay_border]});
  for (float gx : {bar.min.x + 10, bar.min.x + 14})
    for (float dy : {-5.0f, 0.0f, 5.0f}) paint.circle_filled({gx, cy + dy}, 1.2f, p[Role::text_muted]);

  float x0 = bar.min.x + 24;
  if (taking) {
    const double t = std::chrono::duration<double>(clock_now - e.recording->started).count();
    // Goes from 1.0 down to 0.55 and back once a second: 1.0 at t = 0, 0.55 at t = 0.5.
    const float pulse =
        0.55f + 0.45f * (0.5f + 0.5f * static_cast<float>(std::cos(2 * std::numbers::pi * t)));
    paint.circle_filled({x0 + 6, cy}, 6, ui::scaled(p[Role::danger], pulse));
    line_text(ui, take_timer_text(t), x0 + 20, cy, 60, p[Role::overlay_text]);
    x0 += 68;
  }
  paint_meter(ui, e, x0, cy, warn.too_loud, p);

  // The bar is 512 wide. During a take the 80-wide button spans 420 to 500; otherwise it spans 388
  // to 468 and leaves 476 to 504 for the close button.
  const float record_left = bar.max.x - (taking ? 92 : 124);
  const ui::Rect label_area{{x0 + 80, cy - 14}, {record_left - 8, cy + 14}};
  if (!taking) {
    const ui::Response picker = ui.interact(label_area, ui.make_id("voice-over-mic"), ui::Sense::Click);
    ui.hover_text(picker, "Microphone");
    if (picker.clicked) list_microphones_again(e);
    const bool open =
        ui::drop_down(ui, "voice-over-microphones", picker,
                      ui::PopupFrame{p[Role::overlay], ui::Stroke{1, p[Role::overlay_border]}, 10, 6, 4},
                      [&](ui::Ui& menu) { voice_over_microphone_popup(menu, e, label_area.width()); });
    // Painted before the label and the chevron so that it lies behind them; it stays lit while the
    // list is open.
    if (picker.hovered || open) paint.rect_filled(label_area, 2, ui::contrast_wash(p, 36));
    line_text(ui, label, label_area.min.x + 8, cy, label_area.width() - 34, p[Role::overlay_text]);
    const ui::Vec2 chevron{label_area.max.x - 14, cy + 1};
    ui::paint_icon(paint, ui::Rect::from_center_size(chevron, {10, 10}), ui::Icon::ChevronDown,
                   p[Role::text_muted]);
  } else {
    std::string text = label;
    ui::Color color = p[Role::overlay_text];
    // Clipping goes before silence, as there is room for one message; either one replaces the
    // microphone's name.
    if (warn.too_loud) {
      text = "Too loud: lower the input volume";
      color = p[Role::danger];
    } else if (warn.no_sound) {
      text = "No sound from " + label;
      color = p[Role::danger];
    }
    line_text(ui, text, label_area.min.x, cy, label_area.width(), color);
  }

  const ui::Rect record{{record_left, cy - 14}, {record_left + 80, cy + 14}};
  const ui::Response rec = ui.interact(record, ui.make_id("voice-over-record"), ui::Sense::Click);
  ui.hover_text(rec, taking ? "Stop and keep the take (Space)" : "Record from the playhead (R)");
  if (rec.hovered) ctx.set_cursor(ui::CursorIcon::PointingHand);
  paint.rect_filled(record, 2, ui::contrast_wash(p, rec.hovered ? 48 : 28));
  ui::paint_icon(paint, ui::Rect::from_center_size({record.min.x + 17, cy}, {16, 16}),
                 taking ? ui::Icon::Stop : ui::Icon::Record, p[Role::danger]);
  line_text(ui, taking ? "Stop" : "Record", record.min.x + 31, cy, 48, p[Role::overlay_text]);

  if (!taking) {
    const ui::Rect close{{bar.max.x - 36, cy - 14}, {bar.max.x - 8, cy + 14}};
    const ui::Response shut = ui.interact(close, ui.make_id("voice-over-close"), ui::Sense::Click);
    ui.hover_text(shut, "Close (Esc)");
    if (shut.hovered) paint.rect_filled(close, 2, ui::contrast_wash(p, 36));
    ui::paint_icon(paint, ui::Rect{{close.min.x + 8, close.min.y + 8}, {close.max.x - 8, close.max.y - 8}},
                   ui::Icon::Close, p[Role::overlay_text]);
    if (shut.clicked) e.voice_bar_open = false;
  }
  // After the drawing: the take may start or end here.
  if (rec.clicked) {
    if (taking) {
      e.add_voice_over_take(now);
    } else {
      e.start_voice_over_take(now);
    }
  }
  // Without input no other frame is asked for here, so the meter, the timer and the pulse would
  // stop. The delay equals the sampling step.
  ctx.request_repaint_after(0.05);
}

}  // namespace cw::studio
