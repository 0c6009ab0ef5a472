/*
 * Draws the start screen's bar one frame at a time and turns clicks into at most one StartAction
 * for the caller. Slow listings run as tasks that answer through two channels held in the state,
 * and draw_start polls them without blocking before it draws anything. Clicking a source tile
 * fills a RecordingRequest from the state's current choices through build_recording_request.
 * Layout carries over between frames: the bar takes its width from wanted_size, and bar_rect has
 * to be set before the popups that anchor to it. The background drag is sensed last, so that
 * controls take their presses first.
 */
#include "start/start_screen.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "audio/microphones.hpp"
#include "cw/core/threads.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/popup.hpp"
#include "cw/ui/widgets.hpp"
#include "start/picker.hpp"
#include "start/project_cards.hpp"
#include "start/recent_strip.hpp"
#include "start/start_bar.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Vec2;

namespace {

constexpr std::array<std::string_view, 20> kWarmTexts = {
    "Don't record camera",
    "Don't record microphone",
    "Don't record system audio",
    "Record system audio from all apps",
    "Recording countdown",
    "Appearance",
    "Match system",
    "Osaka Jade",
    "Quit Clipwright",
    "RECENT PROJECTS",
    "TEMPLATES",
    "Templates",
    "Recent",
    "Open",
    "New",
    "No projects yet. Record something or open a project.",
    "Loading\u2026",
    "No preview",
    "0123456789 min h d ago",
    "Move to Trash"};
constexpr std::array<std::string_view, 9> kTemplateTitles = {
    "Feature short", "How-to in steps",  "Announcement", "Top three", "Quick tip",
    "Did you know",  "Before and after", "Testimonial",  "Sale"};

// Lays the texts that menus, cards and popups may show into the layout
// cache, so that none first met in a popup makes the font atlas grow then.
void warm_texts(ui::Context& ctx, const StartScreenState& s, const StartView& view) {
  const ui::Style& st = ctx.style();
  const std::array<float, 6> sizes = {st.text_body, st.text_button, st.text_small, 11, 12, 13};
  // Each text is laid out at all six sizes, since a layout at one size does not stand in for
  // another. A text or size newly used in a popup belongs in these lists too.
  auto warm = [&](std::string_view text) {
    for (float size : sizes) (void)ctx.layout(text, size);
  };
  for (auto t : kWarmTexts) warm(t);
  for (const auto& c : s.cameras) warm(c.label);
  for (const auto& m : s.microphones) warm(m.label);
  for (const auto& path : view.prefs.recent) warm(card_title(path));
  for (auto t : kTemplateTitles) {
    warm(t);
    warm("No recording needed");
  }
}

ui::Response close_button(ui::Ui& row) {
  const ui::Palette p = ui::active_palette();
  const auto r = row.allocate_exact_size({30, 30}, ui::Sense::Click);
  if (r.hovered) row.ctx().set_cursor(ui::CursorIcon::PointingHand);
  ui::Painter painter = row.painter();
  painter.circle_filled(r.rect.center(), 13, pal(p, 30));
  ui::paint_icon(painter, Rect::from_center_size(r.rect.center(), {11, 11}), ui::Icon::Close, pal(p, 31));
  return r;
}

// Three cases by the number of devices: with two or more the tile opens a menu, with one a click
// records it at once, and with none a click shows the notice and starts a scan.
void device_tile(ui::Ui& row, StartScreenState& s, std::optional<StartAction>& action) {
  const auto r = source_tile(row, ui::Icon::Device, "Device", s.source == SourceKind::Device);
  row.hover_text(r, "Record an iPhone or iPad connected by cable");
  if (s.devices.size() >= 2) {
    // Called on every frame, clicked or not, so that the popup can stay open after the click. A
    // choice in it sets `action` through device_menu.
    ui::popup_above(row, "devices", bar_anchor(r, s.bar_rect), ui::PopupAlign::Left, start_popup_frame(),
                    [&](ui::Ui& body) { device_menu(body, s.devices, s, action); });
    return;
  }
  if (!r.clicked) return;
  if (s.devices.empty()) {
    s.set_notice(std::string(kDeviceNotice), row.ctx().input_time());
    // A scan under way keeps its channel; starting another would replace the receiver and lose the
    // first answer. Unlike refresh_capture_sources, this leaves the lists as they are while it
    // looks.
    if (!s.scan_rx) {
      // Only a scan can find a device: look again, once at a time.
      s.scan_running = true;
      spawn_source_scan(s);
    }
    return;
  }
  s.source = SourceKind::Device;
  auto request = build_recording_request(s, SourceKind::Device);
  // build_recording_request does not fill in the device, so it is set here. The list is known to
  // hold exactly one entry at this point.
  request.device = s.devices.front().id;
  action = start_action::Record{std::move(request)};
}

}  // namespace

void StartScreenState::set_notice(std::string text, double now) {
  spdlog::info("start: notice: {}", text);
  notice = std::move(text);
  notice_time = now;
}

StartScreenState new_start_screen_state() {
  StartScreenState s;
  // Only the variable's presence counts: even an empty value opens the strip on its templates tab.
  s.panel_open = s.templates_tab = std::getenv("CW_SHOW_TEMPLATES") != nullptr;
  return s;
}

void restore_recording_choices(StartScreenState& s, const Prefs& prefs) {
  s.microphone = prefs.microphone;
  s.system_audio = prefs.system_audio;
  // An empty microphone means that none is recorded, so there is nothing to look for in the scan.
  s.check_kept_choices = s.microphone.has_value();
}

bool keep_recording_choices(const StartScreenState& s, Prefs& prefs) {
  // Leaves prefs untouched when nothing differs, so the result can decide whether they need
  // saving. The camera is not compared because it is not kept.
  if (prefs.microphone == s.microphone && prefs.system_audio == s.system_audio) return false;
  prefs.microphone = s.microphone;
  prefs.system_audio = s.system_audio;
  return true;
}

namespace {

// A kept microphone that the scan no longer lists gives way to the system
// default, with a notice; one it lists is the program's microphone again.
void check_kept_choices(StartScreenState& s, double now) {
  // The exchange lowers the flag before anything else, so one restore leads to one check and later
  // scans do not repeat the notice.
  if (!std::exchange(s.check_kept_choices, false) || !s.microphone) return;
  const auto listed = std::ranges::find(s.microphones, *s.microphone, &SourceEntry::id);
  if (listed != s.microphones.end()) {
    // "default" stands for whatever the system uses, so it is not stored as a particular device.
    if (listed->id != "default") store_microphone_choice(AudioDeviceInfo{listed->id, listed->label, false});
    return;
  }
  // Relies on the default entry being first in the list. Without one, the choice falls back to no
  // microphone.
  const bool has_default = !s.microphones.empty() && s.microphones.front().id == "default";
  s.microphone = has_default ? std::optional<std::string>("default") : std::nullopt;
  s.set_notice(std::string(kKeptMicrophoneGone), now);
}

}  // namespace

// Replacing a receiver means that an older listing's answer is no longer read. The task captures a
// copy of `wake` and not the state, which belongs to the UI thread.
void refresh_capture_sources(StartScreenState& state) {
  // The displays stay as last listed until the new list comes.
  state.displays_rx = state.tasks->run("display-list", [wake = state.wake] {
    auto displays = platform::list_displays();
    if (wake) wake();
    return displays;
  });
  // Emptied at once, so that sources from the last scan are not offered while the new one runs.
  // The chosen camera and microphone ids are kept.
  state.windows.clear();
  state.microphones.clear();
  state.cameras.clear();
  state.devices.clear();
  state.system_audio_available = true;
  state.scan_running = true;
  spawn_source_scan(state);
}

void spawn_source_scan(StartScreenState& state) {
  // Falls here and rises again in take_source_scan. scan_running is left to the callers, which
  // raise it before they call.
  state.scan_taken = false;
  // A scan that fails answers nothing: the screen sees the channel close.
  state.scan_rx = state.tasks->run("source-scan", [wake = state.wake] {
    SourceScan scan = scan_capture_sources();
    // The answer is sent as the task returns; a frame woken before it
    // looks again 30 ms later.
    if (wake) wake();
    return scan;
  });
}

bool take_source_scan(StartScreenState& state) {
  // The two channels are independent: displays may arrive frames before the scan, and taking them
  // does not affect the return value.
  if (state.displays_rx) {
    auto listed = state.displays_rx->try_recv();
    if (auto* displays = received(listed)) {
      state.displays = std::move(*displays);
      state.displays_rx.reset();
    } else if (std::get<RecvError>(listed) == RecvError::Disconnected) {
      // The task ended without an answer: the displays last listed stay, and polling stops.
      state.displays_rx.reset();
    }
  }
  if (!state.scan_rx) return false;
  auto got = state.scan_rx->try_recv();
  if (auto* scan = std::get_if<SourceScan>(&got)) {
    state.windows = std::move(scan->windows);
    state.microphones = std::move(scan->microphones);
    state.cameras = std::move(scan->cameras);
    state.devices = std::move(scan->devices);
    state.scan_running = false;
    state.scan_taken = true;
    // The new labels may need glyphs not laid out so far; draw_start warms the texts again later
    // in the same frame.
    state.texts_warmed = false;
    state.scan_rx.reset();
    return true;
  }
  // An empty channel just means not yet, so its receiver stays for the next frame. A closed one
  // ends the scan with the lists unchanged and scan_taken still false.
  if (std::get<RecvError>(got) == RecvError::Disconnected) {
    state.scan_running = false;
    state.scan_rx.reset();
  }
  return false;
}

RecordingRequest build_recording_request(const StartScreenState& s, SourceKind kind,
                                         std::optional<RequestRegion> region,
                                         std::optional<std::string> window) {
  RecordingRequest r;
  const platform::DisplayInfo* display = nullptr;
  if (region && !s.displays.empty()) {
    // The centre decides, so a region across two displays gets one of them. Bounds are half-open:
    // with displays at x 0 to 1440 and 1440 to 3360, a region at x 1340, 200 wide, has its centre
    // at 1440 and falls on the second alone.
    const double cx = region->x + region->width / 2;
    const double cy = region->y + region->height / 2;
    for (const auto& d : s.displays)
      if (d.x <= cx && cx < d.x + d.width && d.y <= cy && cy < d.y + d.height) {
        display = &d;
        break;
      }
  }
  if (!display)
    for (const auto& d : s.displays)
      if (d.is_primary) {
        display = &d;
        break;
      }
  // Reached when no display is marked primary. With no displays at all, r.display stays unset.
  if (!display && !s.displays.empty()) display = &s.displays.front();
  if (display) r.display = std::to_string(display->id);
  r.region = region;
  r.window = std::move(window);
  r.camera = s.camera;
  r.microphone = s.microphone;
  r.countdown_ms = s.countdown_ms;
  r.system_audio = s.system_audio;
  r.capture_input = true;
  r.kind = kind;
  return r;
}

Rect bar_place(const Rect& area, float bar_width) {
  // In an area 800 wide and 600 high, a wanted width of 950 becomes 780, giving x from 10 to 790
  // and y from 528 to 590.
  const float w = std::min(bar_width, area.width() - 20);
  const float cx = (area.min.x + area.max.x) / 2;
  return {{cx - w / 2, area.max.y - 72}, {cx + w / 2, area.max.y - 10}};
}

void bar_divider(ui::Ui& row) {
  const ui::Palette p = ui::active_palette();
  const auto r = row.allocate_exact_size({1, 40}, ui::Sense::Hover);
  row.painter().rect_filled(r.rect, 0, ui::contrast_wash(p, 30));
}

ui::Response source_tile(ui::Ui& row, ui::Icon icon, std::string_view label, bool selected) {
  const ui::Palette p = ui::active_palette();
  const auto r = row.allocate_exact_size({66, 46}, ui::Sense::Click);
  if (r.hovered) row.ctx().set_cursor(ui::CursorIcon::PointingHand);
  ui::Painter painter = row.painter();
  // Selection wins over hover, so a selected tile does not grow fainter under the pointer.
  if (selected || r.hovered) painter.rect_filled(r.rect, 2, ui::contrast_wash(p, selected ? 44 : 24));
  const float cx = r.rect.center().x;
  ui::paint_icon(painter, Rect::from_center_size({cx, r.rect.min.y + 16}, {22, 22}), icon, pal(p, 29));
  const ui::Galley g = row.ctx().layout(label, 11);
  // Centres the label 9 above the tile's bottom: a galley 14 high starts 16 above it.
  painter.text({cx - g.size.x / 2, r.rect.max.y - 9 - g.size.y / 2}, g, pal(p, 6));
  return r;
}

void device_menu(ui::Ui& ui, std::span<const SourceEntry> devices, StartScreenState& s,
                 std::optional<StartAction>& action) {
  for (const auto& d : devices) {
    const ui::Palette p = ui::active_palette();
    const std::string label = menu_row_label(ui.ctx(), d.label);
    ui::Ui::ButtonLook look;
    look.text = label;
    look.text_color = pal(p, 29);
    look.frame = false;
    // The click writes only s.source and `action`, so the span over s.devices stays valid for the
    // rest of the loop.
    if (ui.button(look).clicked) {
      s.source = SourceKind::Device;
      auto request = build_recording_request(s, SourceKind::Device);
      request.device = d.id;
      action = start_action::Record{std::move(request)};
    }
  }
}

std::optional<StartAction> draw_start(ui::Ui& ui, StartScreenState& s, const StartView& view) {
  ui::Context& ctx = ui.ctx();
  std::optional<StartAction> action;
  // Read before the controls are drawn, so draw_above_bar learns how the strip stood when the
  // frame began even if a click changes it.
  const bool strip_was_open = s.panel_open;

  // The kept microphone can be checked only against a scan that has arrived. While either channel
  // is open, a repaint is asked for every 30 ms, since `wake` may be empty or may come before the
  // answer.
  if (s.scan_rx || s.displays_rx) {
    if (take_source_scan(s)) {
      check_kept_choices(s, ctx.input_time());
      ctx.request_repaint();
    } else if (s.scan_rx || s.displays_rx)
      ctx.request_repaint_after(0.03);
  }
  // Must follow the scan's receipt, so that labels taken in this frame are warmed before a popup
  // can show them.
  if (!s.texts_warmed) {
    warm_texts(ctx, s, view);
    s.texts_warmed = true;
  }

  const ui::Palette p = ui::active_palette();
  // Uses the width measured in the last frame. It is stored before the row is drawn because
  // device_tile anchors its popup to it.
  s.bar_rect = bar_place(ui.clip_rect(), s.wanted_size.x);
  ui::Painter painter = ui.painter();
  painter.rect_filled(s.bar_rect, 10, pal(p, 27));
  // Half a point inwards, so that a stroke 1 wide stays inside the filled bar.
  painter.rect_stroke({{s.bar_rect.min.x + 0.5f, s.bar_rect.min.y + 0.5f},
                       {s.bar_rect.max.x - 0.5f, s.bar_rect.max.y - 0.5f}},
                      10, {1, pal(p, 28)});

  bool controls_hovered = false;
  BarEnd bar_end;
  // The 8 points above and below leave 62 − 16 = 46, just the height of a source tile.
  const Rect inner{{s.bar_rect.min.x + 14, s.bar_rect.min.y + 8},
                   {s.bar_rect.max.x - 14, s.bar_rect.max.y - 8}};
  // The contents are laid out to their own width, which the bar takes
  // from the next frame; they may run past a bar still too narrow.
  const Rect row_rect{inner.min, {inner.min.x + 100000, inner.max.y}};
  ui::Layout layout = ui::Layout::left_to_right(ui::Align::Center);
  layout.cross_size = inner.height();
  ui.child(row_rect, layout, [&](ui::Ui& row) {
    row.set_item_spacing_x(10);
    if (close_button(row).clicked) action = start_action::Quit{};
    bar_divider(row);
    struct Tile {
      ui::Icon icon;
      std::string_view label;
      SourceKind kind;
    };
    for (const Tile& t : {Tile{ui::Icon::Display, "Display", SourceKind::Display},
                          Tile{ui::Icon::Window, "Window", SourceKind::Window},
                          Tile{ui::Icon::Area, "Area", SourceKind::Area}}) {
      if (!source_tile(row, t.icon, t.label, s.source == t.kind).clicked) continue;
      s.source = t.kind;
      auto request = build_recording_request(s, t.kind);
      // A display can be recorded straight away; a window or an area has still to be picked, so
      // the half-filled request travels with the pick action.
      switch (t.kind) {
        case SourceKind::Display:
          action = start_action::Record{std::move(request)};
          break;
        case SourceKind::Window:
          action = start_action::PickWindow{std::move(request)};
          break;
        case SourceKind::Area:
          action = start_action::PickArea{std::move(request)};
          break;
        case SourceKind::Device:
        case SourceKind::None:
          break;
      }
    }
    device_tile(row, s, action);
    bar_divider(row);
    controls_hovered |= draw_choosers(row, s).hovered;
    bar_end = draw_bar_end(row, s, view, action);
    controls_hovered |= bar_end.hovered;
  });

  // Comes after the row because it needs the hover state and the bar_end that the row produced.
  draw_above_bar(ui, s, view, action, controls_hovered, bar_end, strip_was_open);

  // A drag on the background moves the window; sensed after the controls,
  // so a press on one of them is theirs and never a drag.
  const auto r = ui.interact(ui.clip_rect(), ui.make_id("start-drag"), ui::Sense::Click);
  const auto& in = ctx.input();
  if (r.hovered && ctx.button_pressed(0) && in.pointer) s.press_at = in.pointer;
  if (!in.buttons[0]) s.press_at.reset();
  // An action from a control in this frame takes precedence over starting a drag.
  if (s.press_at && in.pointer && !action) {
    const Vec2 d{in.pointer->x - s.press_at->x, in.pointer->y - s.press_at->y};
    // From a press at (100, 20), a pointer at (103, 24) has moved 5 and is still a press; at (104,
    // 25) it has moved about 6.4 and drags.
    if (std::hypot(d.x, d.y) >= kDragThreshold) {
      // Cleared while the button is still down, so that one press asks for one window move.
      s.press_at.reset();
      action = start_action::MoveWindow{};
    }
  }
  return action;
}

std::vector<Rect> start_overlay_areas(ui::Context& ctx, const StartScreenState& s) {
  std::vector<Rect> out = ui::popup_areas(ctx);
  for (const auto& t : ui::tooltip_areas(ctx)) out.push_back(t);
  // kEmptyRect has its min at +infinity and its max at −infinity, so this comparison skips a
  // notice that has not been given a place yet. The offer below is tested likewise.
  if (s.notice && s.notice_rect.min.x <= s.notice_rect.max.x) out.push_back(s.notice_rect);
  if (s.cut_short && s.cut_short_rect.min.x <= s.cut_short_rect.max.x) out.push_back(s.cut_short_rect);
  return out;
}

}  // namespace cw::studio
