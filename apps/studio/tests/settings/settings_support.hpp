// A settings panel in the headless harness: its borrowed state, one frame,
// clicks on painted labels, and which rows carry a check mark.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "cw/ui/body_style.hpp"
#include "cw/ui/harness.hpp"
#include "pieces/menu_style.hpp"
#include "settings/settings_window.hpp"

namespace cw::studio::testing {

struct PanelFixture {
  PanelFixture() {
    ui::reset_palette_slots();
    ui::apply_palette(harness.ctx());
  }
  ~PanelFixture() { ui::reset_palette_slots(); }

  ui::testing::FrameRecord frame() {
    action.reset();
    last = harness.frame([&](ui::Ui& root) { draw(root); });
    return last;
  }
  void draw(ui::Ui& root) {
    SettingsContext cx{
        countdown_ms,          notice, notice_time,
        agent_setup,           prefs,  action,
        update_state,          agents, [this](std::string_view page) { opened_pages.emplace_back(page); },
        [this] { ++installs; }};
    if (menu_style)
      ui::with_body_style(root, menu_body_style(0), [&](ui::Ui& styled) { settings_window(styled, cx); });
    else
      settings_window(root, cx);
  }
  // The painted label's centre, from the last frame.
  ui::Vec2 where(std::string_view label) {
    const ui::Shape* text = last.text(label);
    EXPECT_TRUE(text) << label;
    if (!text) return {};
    return text->points[0] + ui::Vec2{2, text->font_size / 2};
  }
  // Whether a painted text reads `s` once its wrapped rows are joined again.
  bool shows(std::string_view s) const {
    for (const ui::Shape* t : last.texts()) {
      std::string joined = t->text;
      std::replace(joined.begin(), joined.end(), '\n', ' ');
      if (joined == s) return true;
    }
    return false;
  }
  // Clicks a label; the action the frame left.
  std::optional<StartAction> click(std::string_view label) {
    frame();
    const ui::Vec2 at = where(label);
    action.reset();
    last = harness.click(at, [&](ui::Ui& root) { draw(root); });
    return action;
  }
  // The labels of rows drawn with a check mark (lines in the accent colour left of the label).
  std::set<std::string> checked_rows() {
    const ui::Color accent = ui::active_palette()[ui::Role::accent];
    std::set<std::string> rows;
    for (const ui::Shape* text : last.texts()) {
      for (const ui::Shape* line : last.of_kind(ui::ShapeKind::Line)) {
        const float y = line->points[0].y;
        if (line->color == accent && line->points[0].x < text->points[0].x &&
            line->points[0].x > text->points[0].x - 24 && y >= text->points[0].y - 6 &&
            y <= text->points[0].y + text->font_size + 6) {
          rows.insert(text->text);
          break;
        }
      }
    }
    return rows;
  }

  ui::testing::Harness harness{{420, 1000}};
  bool menu_style = false;  // as the start bar's popup draws the panel
  ui::testing::FrameRecord last;
  std::uint64_t countdown_ms = 5000;
  std::optional<std::string> notice;
  double notice_time = 0;
  AgentSetup agent_setup;
  Prefs prefs;
  std::optional<StartAction> action;
  UpdateStatus update_state = update_state::Idle{};
  AgentRegistration agents;
  std::vector<std::string> opened_pages;
  int installs = 0;
};

}  // namespace cw::studio::testing
