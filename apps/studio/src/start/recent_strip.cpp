/*
 * Draws the right end of the start bar and what stands above it: the strip of recent projects or
 * templates, the notice and the offer for a cut-short recording. draw_bar_end comes first in a
 * frame, and its BarEnd tells draw_above_bar which clicks and popup sizes to reckon with.
 * draw_above_bar then draws the strip, works out the window height to ask for, draws the messages
 * and decides last whether the strip closes. StartScreenState carries the rectangles, times and
 * pending scroll from one step or frame to the next.
 */
#include "start/recent_strip.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/session/templates.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/popup.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"
#include "start/home_header.hpp"
#include "start/picker.hpp"
#include "start/project_cards.hpp"
#include "start/start_bar.hpp"
#include "start/template_chooser.hpp"
#include "start/thumbnails.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Vec2;

namespace {

// Checks the disk afresh on each call and leaves the preferences untouched, so a project whose
// folder comes back shows again in its old place. A path that can't be examined is left out rather
// than throwing.
std::vector<std::filesystem::path> existing_recent(const Prefs& prefs) {
  std::vector<std::filesystem::path> out;
  for (const auto& path : prefs.recent) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !ec) out.push_back(path);
  }
  return out;
}

void draw_strip(ui::Ui& ui, StartScreenState& s, const StartView& view, std::optional<StartAction>& action) {
  const ui::Palette p = ui::active_palette();
  const auto recent = existing_recent(view.prefs);
  const float spacing = ui.style().item_spacing.x;
  const float height = strip_height(recent.size(), spacing, s.bar_rect.width());
  // Stands 8 points above the bar and grows upwards from there, as wide as the bar.
  const Rect strip{{s.bar_rect.min.x, s.bar_rect.min.y - 8 - height},
                   {s.bar_rect.max.x, s.bar_rect.min.y - 8}};
  // draw_above_bar tests clicks against this rectangle to tell whether they fell outside the
  // strip.
  s.panel_rect = strip;
  ui::Painter painter = ui.painter();
  painter.rect_filled(strip, 10, pal(p, 27));
  // Half a point inwards, so that the 1-point outline lies wholly within the strip.
  painter.rect_stroke({{strip.min.x + 0.5f, strip.min.y + 0.5f}, {strip.max.x - 0.5f, strip.max.y - 0.5f}},
                      10, {1, pal(p, 28)});
  const Rect inner{{strip.min.x + 14, strip.min.y + 14}, {strip.max.x - 14, strip.max.y - 14}};
  ui.child(inner, ui::Layout::top_down(), [&](ui::Ui& body) {
    body.horizontal([&](ui::Ui& row) { home_header(row, s.templates_tab, action); });
    // The layout's own item spacing is taken off, so that the gap under the header comes to 6
    // points whatever the style.
    body.add_space(6 - body.style().item_spacing.y);
    if (s.templates_tab) {
      const auto folder = session::templates_dir();
      ui::scroll_area(body, "templates", ui::ScrollAxis::Horizontal, {inner.width(), 0},
                      [&](ui::Ui& row, ui::ScrollView&) {
                        template_chooser(row, folder, s.user_template_textures, action);
                      });
      return;
    }
    if (recent.empty()) {
      body.label("No projects yet. Record something or open a project.", 13, pal(p, 6), ui::Wrap::None);
      return;
    }
    // Taken once, or the strip would be pulled back to that card in each frame. The request waits
    // in the state while the templates tab or the empty text is shown.
    const auto scroll_to = std::exchange(s.scroll_to_card, std::nullopt);
    // A strip tall enough for scrolling cards keeps the dots' row free under the bar.
    const float dots_room = height > 220 ? kPageDotsRoom : 0;
    const float cards_height = std::max(body.available_size().y - dots_room, 1.0f);
    const auto out =
        ui::scroll_area(body, "recent_cards", ui::ScrollAxis::Horizontal, {inner.width(), cards_height},
                        [&](ui::Ui& row, ui::ScrollView& sv) {
                          recent_card_row(row, sv, recent, s.thumbnails.get(), scroll_to, action);
                        });
    const PageDots dots = page_dots(recent.size(), spacing, out.content, out.visible, out.offset);
    for (std::size_t i = 0; i < dots.pages; ++i) {
      // Dots stand 14 points apart about the strip's middle: three pages give offsets of -14, 0
      // and 14.
      const float x = (strip.min.x + strip.max.x) / 2 +
                      (static_cast<float>(i) - static_cast<float>(dots.pages - 1) / 2) * 14;
      const Vec2 c{x, strip.max.y - 18};
      const auto r = ui.interact(Rect::from_center_size(c, {14, 14}), ui::hash_id(ui.make_id("page_dot"), i),
                                 ui::Sense::Click);
      if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
      const ui::Color color = i == dots.current ? pal(p, 29) : ui::contrast_wash(p, r.hovered ? 120 : 60);
      ui.painter().circle_filled(c, 3, color);
      if (r.clicked) {
        // The first card of that page: dot 2 with 4 cards a page asks for card 8. The cards are
        // already drawn in this frame, so the next one does the scrolling and must be requested.
        s.scroll_to_card = i * dots.per_page;
        ui.ctx().request_repaint();
      }
    }
  });
}

void draw_notice(ui::Ui& ui, StartScreenState& s) {
  // Cleared before the early return, so that a hidden notice leaves no rectangle behind.
  s.notice_rect = kEmptyRect;
  // A chooser's or the settings popup covers the place: the notice waits
  // under it rather than showing through its fill.
  if (!s.notice || ui::any_popup_open(ui.ctx())) return;
  const ui::Palette p = ui::active_palette();
  // 520 points, wider for a text that needs it (up to the bar's width), so
  // that a notice is read whole. Texts from outside (names) are drawn as
  // they are, cut to the box.
  const float width =
      std::clamp(ui.ctx().text_width(*s.notice, 13) + 24, 520.0f, std::max(s.bar_rect.width(), 520.0f));
  // Above the offer of a cut-short recording while that shows.
  const float lift = s.cut_short ? kCutShortRoom : 0;
  // The centre is 8 points of gap plus half the 28-point height above the bar, raised further by
  // `lift`.
  const Rect box =
      Rect::from_center_size({s.bar_rect.center().x, s.bar_rect.min.y - 8 - 14 - lift}, {width, 28});
  s.notice_rect = box;
  ui::Painter painter = ui.painter();
  painter.rect_filled(box, 8, pal(p, 27));
  // The text gets 4 points more than the 24 of padding leave, so a text that set the box's width
  // is not cut.
  const ui::Galley g =
      ui.ctx().layout(*s.notice, 13, ui::FontKind::Proportional, width - 20, ui::Wrap::OneRowElided);
  painter.text({box.center().x - g.size.x / 2, box.center().y - g.size.y / 2}, g, pal(p, 6));
  // Asks for a frame at the moment the notice runs out; with no input nothing else would bring the
  // frame in which draw_above_bar removes it.
  ui.ctx().request_repaint_after(std::max(0.0, s.notice_time + kNoticeSeconds - ui.ctx().input_time()));
}

// "“Display …” was cut short" with its two answers, above the bar.
void draw_cut_short_offer(ui::Ui& ui, StartScreenState& s, std::optional<StartAction>& action) {
  s.cut_short_rect = kEmptyRect;
  if (!s.cut_short || ui::any_popup_open(ui.ctx())) return;
  const ui::Palette p = ui::active_palette();
  const std::string text = "\u201c" + path_name(*s.cut_short).string() +
                           "\u201d was cut short when the program ended. Make it a project?";
  constexpr float buttons = 250;
  // The upper limit is at least 640 because std::clamp needs its bounds in order, even when the
  // bar is narrower than that.
  const float width =
      std::clamp(ui.ctx().text_width(text, 13) + 24 + buttons, 640.0f, std::max(s.bar_rect.width(), 640.0f));
  const Rect box = Rect::from_center_size({s.bar_rect.center().x, s.bar_rect.min.y - 8 - 20}, {width, 40});
  s.cut_short_rect = box;
  ui::Painter painter = ui.painter();
  painter.rect_filled(box, 8, pal(p, 27));
  const ui::Galley g =
      ui.ctx().layout(text, 13, ui::FontKind::Proportional, width - 24 - buttons, ui::Wrap::OneRowElided);
  painter.text({box.min.x + 12, box.center().y - g.size.y / 2}, g, pal(p, 6));
  const Rect row{{box.max.x - 8 - buttons, box.min.y + 4}, {box.max.x - 8, box.max.y - 4}};
  // Filled from the right, so the button added first, "Move to Trash", ends up at the box's right
  // edge.
  ui.child(row, ui::Layout::right_to_left(), [&](ui::Ui& r) {
    if (ui::secondary_button(r, "Move to Trash").clicked) {
      // The action takes the path before the reset empties the optional; the two steps can't be
      // swapped.
      action = start_action::TrashRecording{*s.cut_short};
      s.cut_short.reset();
    } else if (ui::primary_button(r, "Make project").clicked) {
      action = start_action::MakeProjectFromRecording{*s.cut_short};
      s.cut_short.reset();
    }
  });
}

}  // namespace

// The last card needs no spacing after it, and 28 is the strip's two 14-point insets. With cards
// of 176 and spacing 8, four cards need 728: a 700-point bar offers 672 and gets the taller strip.
// No cards give a negative need and so the lower height, which draw_strip also reads as "no dots".
float strip_height(std::size_t cards, float spacing, float bar_width) {
  const float need = (kCardWidth + spacing) * static_cast<float>(cards) - spacing;
  return need > bar_width - 28 ? 239 + kPageDotsRoom : 220;
}

// Works out pages from the scroll area's measures. Nine 176-point cards with spacing 8 are 1648
// wide; 728 visible points hold 4 a page, which makes 3 pages. Content that overflows by a point
// or less gets no dots.
PageDots page_dots(std::size_t cards, float spacing, float content, float visible, float offset) {
  PageDots d;
  const float max = std::max(content - visible, 0.0f);
  if (max <= 1 || cards == 0) return d;
  d.per_page = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::floor((visible + spacing) / (kCardWidth + spacing))));
  d.pages = (cards + d.per_page - 1) / d.per_page;
  // The last page is often partly full, so its start can't be scrolled to the left edge. In the
  // nine-card case the end is at 920, and 920 / 736 rounds to page 1; this test gives page 2
  // instead.
  if (offset >= max - 1) {
    d.current = d.pages - 1;
  } else {
    const double page = std::round(offset / ((kCardWidth + spacing) * static_cast<float>(d.per_page)));
    // A negative page is raised to 0 before the cast, as converting it to an unsigned type would
    // be undefined.
    d.current = std::min<std::size_t>(static_cast<std::size_t>(std::max(page, 0.0)), d.pages - 1);
  }
  return d;
}

BarEnd draw_bar_end(ui::Ui& row, StartScreenState& s, const StartView& view,
                    std::optional<StartAction>& action) {
  BarEnd out;
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = row.ctx();
  bar_divider(row);
  const auto recent = ui::icon_button(row, ui::Icon::Folder, 18, "Recent projects", pal(p, 8));
  out.hovered |= recent.hovered;
  out.recent_rect = recent.rect;
  if (recent.clicked) {
    out.recent_clicked = true;
    s.panel_open = !s.panel_open;
    // Starts the grace time in which draw_above_bar keeps the strip's room in the window.
    if (!s.panel_open) s.recent_closed_at = ctx.input_time();
    ctx.request_repaint();
  }
  if (s.panel_open) row.painter().circle_filled({recent.rect.max.x - 4, recent.rect.min.y + 4}, 3, pal(p, 9));
  const auto settings = ui::toolbar_button(row, ui::Icon::Quality, "", true);
  out.hovered |= settings.hovered;
  if (settings.hovered) ctx.set_cursor(ui::CursorIcon::PointingHand);
  const ui::PopupFrame frame = start_popup_frame();
  // Set inside the popup's callback, so it stays 0 while the popup is closed or has no content to
  // draw.
  float rows_height = 0;
  const bool settings_open = ui::popup_above(
      row, "settings", bar_anchor(settings, s.bar_rect), ui::PopupAlign::Right, frame, [&](ui::Ui& body) {
        if (!view.settings_window) return;
        SettingsPopupSlots slots{s.countdown_ms, s.notice, s.notice_time, s.agent_setup, action};
        // The menus' spacing, corners and translucent fills; no minimum width.
        rows_height = ui::with_body_style(body, menu_body_style(0), [&](ui::Ui& styled) {
                        view.settings_window(styled, slots);
                      }).height();
      });
  // The rows plus the frame's margin above and below and the gap to the bar; draw_above_bar makes
  // the window tall enough for it.
  if (settings_open && rows_height > 0)
    out.settings_popup_height = std::ceil(rows_height + 2 * frame.margin + frame.gap);
  if (view.update_badge)
    row.painter().circle_filled({settings.rect.min.x + 20, settings.rect.min.y + 7}, 3, pal(p, 9));
  // The bar's width follows from where its last button ended. Changes up to half a point are
  // ignored, so rounding does not ask for frame after frame.
  const float w = std::ceil(settings.rect.max.x - s.bar_rect.min.x + 14);
  if (std::abs(w - s.wanted_size.x) > 0.5f) {
    s.wanted_size.x = w;
    ctx.request_repaint();
  }
  return out;
}

// Runs after draw_bar_end, whose results it takes. `strip_was_open` is the strip's state from
// before that call, since the bar's button may already have toggled it.
void draw_above_bar(ui::Ui& ui, StartScreenState& s, const StartView& view,
                    std::optional<StartAction>& action, bool controls_hovered, const BarEnd& bar_end,
                    bool strip_was_open) {
  ui::Context& ctx = ui.ctx();
  const double now = ctx.input_time();
  update_thumbnails(s.thumbnails, view.prefs.recent, ctx);
  if (s.panel_open)
    draw_strip(ui, s, view, action);
  else
    s.panel_rect = kEmptyRect;

  if (s.notice && now - s.notice_time >= kNoticeSeconds) s.notice.reset();

  // The window's height: the strip keeps its room a moment after it closes,
  // and a popup (or a control that opens one) asks for the tall window.
  const auto& in = ctx.input();
  // After closing, the room is kept until the grace time is over and the pointer is off the bar.
  // Frames are requested meanwhile, because time passing brings none by itself.
  if (s.recent_closed_at) {
    const bool over_bar = in.pointer && s.bar_rect.contains(*in.pointer);
    if (now - *s.recent_closed_at < kStripCloseGrace || over_bar)
      ctx.request_repaint_after(0.1);
    else
      s.recent_closed_at.reset();
  }
  const bool popup_open = ui::any_popup_open(ctx);
  // The notice adds 36 points, its 28-point box and the 8-point gap.
  const float base = 82 + (s.notice ? 36 : 0) + (s.cut_short ? kCutShortRoom : 0);
  const float strip = s.panel_open || s.recent_closed_at ? 333 : 0;
  // The settings popup, taller than that with some status lines, gets the
  // room for all its rows above the bar (its last row, "Quit Clipwright",
  // would scroll out of view).
  const float bar_to_bottom = s.bar_rect.height() > 0 ? in.screen_size.y - s.bar_rect.min.y : 82;
  // A popup of 700 points over a bar whose top is 82 above the window's bottom needs 794, more
  // than the usual 720.
  const float settings_room =
      bar_end.settings_popup_height > 0 ? bar_end.settings_popup_height + bar_to_bottom + 12 : 0;
  const float popup = popup_open || controls_hovered ? std::max(720.0f, settings_room) : 0;
  const float h = std::max({base, strip, popup});
  const bool held = in.buttons[0] || in.buttons[1] || in.buttons[2];
  // While a mouse button is held the window may grow but not shrink, so it does not give up room
  // in the middle of a press or drag.
  s.wanted_size.y = held ? std::max(s.wanted_size.y, h) : h;

  // Goes before the notice: an answer clears the offer, and draw_notice then already uses the
  // lower place in this frame.
  draw_cut_short_offer(ui, s, action);
  draw_notice(ui, s);

  // Closing the strip.
  if (s.panel_open) {
    bool close = false;
    if (ctx.key_pressed(ui::Key::Escape)) {
      close = true;
      // The strip is already painted in this frame, so another is needed to show it gone.
      ctx.request_repaint();
    } else if (!bar_end.recent_clicked) {
      // Moving an item to the trash or moving the window leaves the strip open; other actions,
      // such as opening a project, close it.
      const bool keeps = !action || std::holds_alternative<start_action::TrashTemplate>(*action) ||
                         std::holds_alternative<start_action::TrashRecent>(*action) ||
                         std::holds_alternative<start_action::MoveWindow>(*action);
      if (keeps) {
        // A press is the click's start; one on the Recent-projects button
        // is that button's own click, which toggles the strip.
        const bool clicked = ctx.button_pressed(0) || ctx.button_pressed(1) || ctx.button_pressed(2);
        // No pointer position counts as outside. The Recent-projects button is excepted, because
        // closing here as well would interfere with its own toggle.
        const bool outside = !in.pointer || (!s.panel_rect.contains(*in.pointer) &&
                                             !bar_end.recent_rect.contains(*in.pointer));
        close = (clicked && outside) || popup_open;
      } else {
        close = true;
      }
    }
    if (close) {
      s.panel_open = false;
      s.recent_closed_at = now;
    }
  }
  // Covers both ways of closing, by the bar's button and by the rules above: a notice goes away
  // with the strip.
  if (strip_was_open && !s.panel_open) s.notice.reset();
}

}  // namespace cw::studio
