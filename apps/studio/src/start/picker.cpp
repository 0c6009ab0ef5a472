/*
 * Draws the start bar's camera, microphone and system-audio buttons and fills the menus that open
 * above them. draw_choosers runs once per frame on StartScreenState: it looks up the chosen ids
 * among the listed devices, feeds the microphone meter and passes label, icon and level to
 * chooser, which paints a button and offers its menu. A click in a menu writes straight into the
 * state, so the new choice shows in the next frame's label. The ids are what is stored; labels are
 * looked up afresh.
 */
#include "start/picker.hpp"

#include <algorithm>
#include <cstdlib>

#include "audio/microphones.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/popup.hpp"
#include "cw/ui/widgets.hpp"
#include "start/start_bar.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Role;
using ui::Vec2;

namespace {

// Walks the string one sequence at a time, rebuilding each code point to catch forms that the bit
// patterns alone would let through. An empty string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's high bits give the number of continuation bytes, and its low bits start the
    // code point. E2 82 AC takes n = 2 and cp = 2, then 0x82, then 0x20AC.
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // A sequence cut off by the end of the string is invalid, and testing this first keeps the
      // read inside the view.
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, so the
    // overlong form is refused; surrogates and values past 0x10FFFF fail in the same test.
    const std::uint32_t min = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// The rows' click writes the choice; a choice whose row is gone stays.
void choice_rows(ui::Ui& ui, std::string_view none_label, std::span<const SourceEntry> entries,
                 std::optional<std::string>& chosen, bool store_process_wide) {
  if (ui::menu_check_item(ui, !chosen, none_label).clicked) {
    chosen.reset();
    ui::close_current_popup(ui);  // a choice closes its menu
  }
  for (const auto& e : entries) {
    const std::string label = menu_row_label(ui.ctx(), e.label);
    // Ids are compared, not labels, so of two devices with the same name but different ids just
    // the chosen one is ticked.
    if (ui::menu_check_item(ui, chosen && *chosen == e.id, label).clicked) {
      chosen = e.id;
      // Reached from the microphone menu alone; the camera menu passes false.
      if (store_process_wide) store_microphone_choice(AudioDeviceInfo{e.id, e.label, false});
      ui::close_current_popup(ui);
    }
  }
}

// What chooser needs for one button. `name` is also the popup's key, and `label` is a view, so its
// text must outlive the call.
struct Chooser {
  std::string_view name;
  ui::Icon icon;
  std::string_view label;
  bool chosen;
  std::optional<float> level_fill;  // the microphone's meter while it is active
  ui::Rect bar;                     // the bar the chooser sits in
};

// One chooser button and its popup; gives whether the pointer is over it.
bool chooser(ui::Ui& row, const Chooser& c, ui::AddFn menu) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = row.ctx();
  const ui::Galley g = ctx.layout(c.label, 13, ui::FontKind::Proportional, 170, ui::Wrap::OneRowElided);
  // 36 points hold the icon, then come the text, a 6-point gap, the 10-point chevron and 10 points
  // of margin. A 100-point label makes the button 162 wide; the chevron's centre at max.x - 15
  // relies on these sums.
  const ui::Response r = row.allocate_exact_size({36 + g.size.x + 6 + 10 + 10, 34}, ui::Sense::Click);
  if (r.hovered) ctx.set_cursor(ui::CursorIcon::PointingHand);
  ui::Painter painter = row.painter();
  // The wash stays while the popup is open, so the button still shows which menu belongs to it
  // after the pointer has left.
  if (r.hovered || ui::is_popup_open(row, c.name)) painter.rect_filled(r.rect, 2, ui::contrast_wash(p, 36));
  const float cy = r.rect.center().y;
  const Vec2 icon_centre{r.rect.min.x + 20, cy};
  if (c.level_fill) {
    // The whole capsule is filled but clipped to the level's share, and it is painted before the
    // icon so that the icon's lines lie on top.
    ui::PainterClip clip(row, meter_clip(icon_centre, *c.level_fill));
    row.painter().rect_filled(meter_capsule(icon_centre), 6, pal(p, 25));
  }
  ui::paint_icon(painter, Rect::from_center_size(icon_centre, {16, 16}), c.icon,
                 c.chosen ? pal(p, 9) : pal(p, 29));
  painter.text({r.rect.min.x + 36, cy - g.size.y / 2}, g, pal(p, 29));
  ui::paint_icon(painter, Rect::from_center_size({r.rect.max.x - 15, cy + 1}, {10, 10}),
                 ui::Icon::ChevronDown, pal(p, 6));
  ui::popup_above(row, c.name, bar_anchor(r, c.bar), ui::PopupAlign::Left, start_popup_frame(), menu);
  return r.hovered;
}

}  // namespace

std::string menu_row_label(ui::Context& ctx, std::string_view label) {
  const ui::Galley g =
      ctx.layout(label, 14, ui::FontKind::Proportional, kMenuRowLimit, ui::Wrap::OneRowElided);
  // A layout without rows has no front(), so it gives an empty label instead.
  return g.rows.empty() ? std::string() : g.rows.front().text;
}

ui::PopupFrame start_popup_frame() {
  const ui::Palette p = ui::active_palette();
  return {.fill = pal(p, 27), .outline = {1, pal(p, 28)}, .rounding = 6, .margin = 10};
}

// Works on a copy of the response, so the caller's own rectangle keeps its place. y grows
// downwards: a control at 610 in a bar starting at 600 opens its popup from 600. A bar without
// height changes nothing.
ui::Response bar_anchor(ui::Response control, const ui::Rect& bar) {
  if (bar.height() > 0) control.rect.min.y = std::min(control.rect.min.y, bar.min.y);
  return control;
}

void camera_menu(ui::Ui& ui, std::span<const SourceEntry> cameras, std::optional<std::string>& camera) {
  ui::with_body_style(ui, menu_body_style(260), [&](ui::Ui& body) {
    choice_rows(body, "Don't record camera", cameras, camera, false);
  });
}

void microphone_choice_menu(ui::Ui& ui, std::span<const SourceEntry> microphones,
                            std::optional<std::string>& microphone) {
  ui::with_body_style(ui, menu_body_style(260), [&](ui::Ui& body) {
    choice_rows(body, "Don't record microphone", microphones, microphone, true);
  });
}

// The scope limits set_enabled to this one row, so rows added afterwards in the same menu keep
// their state.
ui::Response system_audio_all_apps_item(ui::Ui& ui, bool available, bool checked) {
  ui::Response r;
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& inner) {
    inner.set_enabled(available);
    r = ui::menu_check_item(inner, checked, "Record system audio from all apps");
  });
  // Callers switch system audio on by `clicked`, so an unavailable row must not report one.
  if (!available) r.clicked = false;
  return r;
}

void system_audio_menu(ui::Ui& ui, bool available, bool& system_audio) {
  ui::with_body_style(ui, menu_body_style(260), [&](ui::Ui& body) {
    bool chose = false;
    if (ui::menu_check_item(body, !system_audio, "Don't record system audio").clicked) {
      system_audio = false;
      chose = true;
    }
    if (system_audio_all_apps_item(body, available, system_audio).clicked) {
      system_audio = true;
      chose = true;
    }
    if (chose) ui::close_current_popup(body);  // a choice closes its menu
  });
}

void microphone_menu_popup(ui::Ui& ui, float anchor_width, ui::AddFn body) {
  ui::with_body_style(ui, menu_body_style(std::max(anchor_width, 260.0f)), body);
}

// Gives nothing both for no choice and for a chosen id that is not in the list. The view points
// into `entries`, which must stay alive and unchanged while it is used.
std::optional<std::string_view> entry_label(std::span<const SourceEntry> entries,
                                            const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  for (const auto& e : entries)
    if (e.id == *id) return std::string_view(e.label);
  return std::nullopt;
}

// A null `wanted`, which getenv gives for an unset variable, must be caught before the string_view
// is built from it. The match is a case-sensitive substring search, in list order.
std::optional<std::string> test_microphone_pick(std::span<const SourceEntry> microphones,
                                                const char* wanted) {
  if (wanted == nullptr || !valid_utf8(wanted)) return std::nullopt;
  const std::string_view w(wanted);
  for (const auto& m : microphones)
    if (m.label.find(w) != std::string::npos) return m.id;
  return std::nullopt;
}

Rect meter_capsule(Vec2 c) {
  const float h = 8;  // half the icon's 16-point side
  return {{c.x - 0.3f * h, c.y - 0.9f * h}, {c.x + 0.3f * h, c.y + 0.2f * h}};
}

// The top edge rises with the level while the bottom stays put. For c = (20, 17), fill 0.5 clips
// from 14.2 down to 20.6; fill 0 starts at the capsule's lower edge and so shows none of it. The 2
// spare points leave the sides and bottom uncut.
Rect meter_clip(Vec2 c, float fill) {
  const Rect cap = meter_capsule(c);
  return {{cap.min.x - 2, cap.max.y - fill * cap.height()}, {cap.max.x + 2, cap.max.y + 2}};
}

ChoosersOutcome draw_choosers(ui::Ui& row, StartScreenState& s) {
  ChoosersOutcome out;
  ui::Context& ctx = row.ctx();
  const auto camera_label = entry_label(s.cameras, s.camera);
  out.hovered |= chooser(row,
                         {"camera", ui::Icon::Camera, camera_label ? *camera_label : "No camera",
                          s.camera.has_value(), std::nullopt, s.bar_rect},
                         [&](ui::Ui& body) { camera_menu(body, s.cameras, s.camera); });

  // The microphone: the test switch's pick, then the meter on the choice.
  if (!s.microphone)
    if (auto pick = test_microphone_pick(s.microphones, std::getenv("CW_TEST_MIC"))) s.microphone = *pick;
  // Looked up after the test pick, so that a pick made in this frame already has its label and
  // meter.
  const auto mic_label = entry_label(s.microphones, s.microphone);
  std::optional<float> fill;
  if (!s.mic_meter) s.mic_meter.emplace(s.wake);
  // A chosen microphone that is no longer listed is passed as no microphone, so the meter is asked
  // for listed devices only.
  const MicMeter* meter = s.mic_meter->update(mic_label ? s.microphone : std::nullopt, ctx.input_time());
  if (meter) {
    fill = meter_fill(meter->read());
    // The level changes without any input, so the next frame has to be requested: about 20 a
    // second while the meter runs.
    ctx.request_repaint_after(0.05);
  } else if (s.mic_meter->attempt_running() || (mic_label && !meter)) {
    ctx.request_repaint_after(0.25);  // a retry is due; the opener wakes the UI when it ends
  }
  out.hovered |= chooser(row,
                         {"microphone", ui::Icon::Microphone, mic_label ? *mic_label : "No microphone",
                          s.microphone.has_value(), fill, s.bar_rect},
                         [&](ui::Ui& body) { microphone_choice_menu(body, s.microphones, s.microphone); });

  out.hovered |=
      chooser(row,
              {"system-audio", ui::Icon::Audio, s.system_audio ? "System audio" : "No system audio",
               s.system_audio, std::nullopt, s.bar_rect},
              [&](ui::Ui& body) { system_audio_menu(body, s.system_audio_available, s.system_audio); });
  return out;
}

}  // namespace cw::studio
