/*
 * Draws the settings panel afresh on each call from what the caller lends through SettingsContext.
 * settings_window lays out the sections from top to bottom; settings_popup builds the context for
 * it from the popup's slots. Clicks on the appearance, update check and quit rows only leave a
 * StartAction in cx.action, while the countdown is written straight into the caller's value and
 * the release page or installer is called at once. The panel's width passes from one frame to the
 * next through the toolkit's memory.
 */
#include "settings/settings_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/platform/shell.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace us = update_state;
using ui::Role;

namespace {

// settings_window stores the width under this key at the end of a frame and row_divider reads it
// in the next, so both must use the same type, float.
constexpr std::string_view kPanelWidthKey = "cw.settings.panel-width";

// White on a dark palette, black on a light one, at `alpha`.
ui::Color translucent(const ui::Palette& p, std::uint8_t alpha) {
  return p.dark ? ui::Color{255, 255, 255, alpha} : ui::Color{0, 0, 0, alpha};
}

// A labelled row; its response.
ui::Response row(ui::Ui& ui, std::string_view label, bool checked = false) {
  return ui::menu_check_item(ui, checked, label);
}

void open_page(SettingsContext& cx, ui::Ui& ui, const std::string& page) {
  // Only web links leave the program; the manifest could name anything.
  if (!platform::is_web_link(page)) return;
  if (cx.open_page)
    cx.open_page(page);
  else
    ui.ctx().open_link(page);
}

void update_rows(ui::Ui& ui, SettingsContext& cx) {
  // Each update state picks its row or note at compile time. A state without a branch draws
  // nothing, so a new alternative stays invisible until it gets one here.
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, us::Checking>) {
          settings_note(ui, "Checking…");
        } else if constexpr (std::is_same_v<T, us::Available>) {
          const auto r = row(ui, fmt::format("Update to v{}…", s.version));
          ui.hover_text(r, "Open the release page to download it");
          if (r.clicked) open_page(cx, ui, s.page);
        } else if constexpr (std::is_same_v<T, us::Downloading>) {
          settings_note(ui,
                        fmt::format("Downloading v{}…{}", s.version, download_percent(s.received, s.total)));
        } else if constexpr (std::is_same_v<T, us::Ready>) {
          const auto r = row(ui, fmt::format("Restart to update to v{}", s.version));
          ui.hover_text(r, "Quit, install the new version and open it again");
          if (r.clicked) {
            if (cx.install)
              cx.install();
            else
              install_update();
          }
        } else if constexpr (std::is_same_v<T, us::Failed>) {
          const auto r = row(ui, fmt::format("Update to v{}…", s.version));
          ui.hover_text(
              r, fmt::format("The update could not be installed ({}). Open the release page to download it",
                             s.error));
          if (r.clicked) open_page(cx, ui, s.page);
        } else if constexpr (std::is_same_v<T, us::UpToDate>) {
          settings_note(ui, "Clipwright is up to date");
        } else if constexpr (std::is_same_v<T, us::CheckFailed>) {
          settings_note(ui, "Could not reach GitHub");
        }
      },
      cx.update_state);
  // While a check is running, the left test stops before row() is called: the row is not drawn and
  // no second check can be asked for here.
  if (!std::holds_alternative<us::Checking>(cx.update_state) && row(ui, "Check for updates now").clicked)
    cx.action = start_action::CheckForUpdates{};
  const auto automatic = row(ui, "Check automatically", cx.prefs.check_updates);
  ui.hover_text(
      automatic,
      "Once a day at launch: one request to GitHub's public releases API, nothing about you is sent. A "
      "newer version downloads in the background and installs when you restart");
  if (automatic.clicked) cx.action = start_action::SetCheckUpdates{!cx.prefs.check_updates};
}

}  // namespace

void row_divider(ui::Ui& ui) {
  const ui::Palette p = ui::active_palette();
  ui.add_space(3);
  // The panel is as wide as its widest row: a divider takes no width itself
  // and spans the rows' width (the previous frame's, or the rows' so far),
  // never all the room it is given (a popup gives the screen's width).
  const float* rows = ui.ctx().memory_get<float>(kPanelWidthKey);
  // Rows 180 wide so far, 220 in the last frame and 1900 available give 220. In the first frame
  // nothing is stored, so the rows so far decide.
  const float width =
      std::min(ui.available_size().x, std::max(rows != nullptr ? *rows : 0.0f, ui.min_rect().width()));
  // With a real width the strip would count towards the panel's width, which is stored for the
  // next frame, and the panel could never shrink again.
  const ui::Response strip = ui.allocate_exact_size({0, 1}, ui::Sense::Hover);
  const float y = strip.rect.center().y;
  // The line is inset by 6 at both ends: a width of 200 gives a line from 6 to 194, and 12 or less
  // would leave nothing to draw.
  if (width > 12)
    ui.painter().line({strip.rect.min.x + 6, y}, {strip.rect.min.x + width - 6, y}, {1, translucent(p, 30)});
  ui.add_space(3);
}

void settings_row(ui::Ui& ui, std::string_view title, bool first) {
  if (!first) row_divider(ui);
  ui.add_space(2);
  const ui::Color faint = ui::active_palette()[Role::text_faint];
  ui.horizontal([&](ui::Ui& r) {
    r.add_space(10);
    r.label(title, 11, faint, ui::Wrap::None);
  });
  ui.add_space(2);
}

void settings_note(ui::Ui& ui, std::string_view text) {
  const ui::Color muted = ui::active_palette()[Role::text_muted];
  // A note wraps within the rows' text column: a long one ("Claude Code
  // not found: …") neither widens the panel nor moves it when it comes.
  constexpr float kNoteWidth = 170;
  ui.horizontal([&](ui::Ui& r) {
    r.add_space(30);
    // A text 80 wide gets a column of 81; one 400 wide gets 170 and wraps. The size measured, 12,
    // must stay the same as the label's below.
    const float width = std::min(r.ctx().layout(text, 12).size.x + 1, kNoteWidth);
    r.scope(
        ui::Layout::top_down(), [&](ui::Ui& note) { note.label(text, 12, muted, ui::Wrap::Words); }, width);
  });
}

// Writes the clicked choice straight into countdown_ms. A value that matches none of the options
// leaves every chip unselected until one is clicked.
void countdown_choice(ui::Ui& ui, std::uint64_t& countdown_ms) {
  struct Option {
    std::uint64_t ms;
    std::string_view label;
  };
  static constexpr Option kOptions[] = {{0, "Off"}, {3000, "3s"}, {5000, "5s"}, {10000, "10s"}};
  const ui::Palette p = ui::active_palette();
  ui.set_item_spacing_x(4);
  ui.add_space(6);
  for (const auto& option : kOptions) {
    const ui::Galley g = ui.ctx().layout(option.label, 13);
    const ui::Response chip = ui.allocate_exact_size({g.size.x + 20, 24}, ui::Sense::Click);
    if (chip.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
    const bool selected = option.ms == countdown_ms;
    ui::Painter painter = ui.painter();
    // On whole pixels, so that the outline is sharp wherever the row falls.
    const ui::Rect box{{std::round(chip.rect.min.x), std::round(chip.rect.min.y)},
                       {std::round(chip.rect.max.x), std::round(chip.rect.max.y)}};
    if (selected || chip.hovered) painter.rect_filled(box, 2, translucent(p, selected ? 44 : 24));
    if (selected) {
      // The outline lies inside the chip's edge.
      const ui::Rect inner{{box.min.x + 0.5f, box.min.y + 0.5f}, {box.max.x - 0.5f, box.max.y - 0.5f}};
      painter.rect_stroke(inner, 2, {1, p[Role::accent_hover]});
    }
    painter.text(chip.rect.center() - g.size * 0.5f, g, p[Role::overlay_text]);
    if (chip.clicked) countdown_ms = option.ms;
  }
}

void settings_popup(ui::Ui& ui, SettingsPopupSlots& slots, const Prefs& prefs, const UpdateStatus& update,
                    const AgentRegistration& agents) {
  // The context holds references, so clicks land in the caller's own storage and it must not
  // outlive this call. The two empty functions at the end select the toolkit's page opener and
  // install_update().
  SettingsContext cx{slots.countdown_ms,
                     slots.notice,
                     slots.notice_time,
                     slots.agent_setup,
                     prefs,
                     slots.action,
                     update,
                     agents,
                     {},
                     {}};
  settings_window(ui, cx);
}

void settings_window(ui::Ui& ui, SettingsContext& cx) {
  settings_row(ui, "Recording countdown", true);
  ui.horizontal([&](ui::Ui& r) { countdown_choice(r, cx.countdown_ms); });

  settings_row(ui, "Appearance", false);
  for (const ui::Appearance a : ui::appearance_menu_order()) {
    // The tick follows the prefs passed in, not the click, so it moves only once the caller has
    // applied the action.
    if (row(ui, ui::appearance_info(a).label, cx.prefs.appearance == a).clicked)
      cx.action = start_action::SetAppearance{a};
  }

  settings_row(ui, "Auto zoom", false);
  (void)row(ui, "Zooms follow typing", true);  // information only

  // The lookup runs each time the panel is drawn; when it finds no tool, the whole agents section
  // is left out.
  if (cx.agents.find_cli_tool) {
    if (auto tool = cx.agents.find_cli_tool())
      agents_section(ui, cx.agent_setup, *tool, cx.agents, cx.notice, cx.notice_time);
  }

  settings_row(ui, fmt::format("Updates · v{}", current_version()), false);
  update_rows(ui, cx);

  row_divider(ui);
  // Drawn last, so if several rows are clicked in one frame, Quit replaces the action left by the
  // rows above.
  if (row(ui, "Quit Clipwright").clicked) cx.action = start_action::Quit{};
  // The dividers' width in the next frame (the popup repaints while its size changes).
  ui.ctx().memory_put<float>(kPanelWidthKey, ui.min_rect().width());
}

}  // namespace cw::studio
