/*
 * Draws the settings panel headlessly and checks its painted rows, colours, tooltips and the
 * effects of clicks. The panel edits the countdown in place, calls back for opening a page or
 * installing, and leaves other choices as a StartAction in the fixture. One test hands those
 * actions to a real App to check what is saved and how it quits. The last test draws the panel as
 * the start screen's popup and checks that it fits the window height the screen asks for. Painted
 * results come from the last frame, so a change of state needs a new frame before it is read.
 */
#include "settings/settings_window.hpp"

#include <gtest/gtest.h>

#include "cw/core/files.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/ui/frame_areas.hpp"
#include "settings_support.hpp"
#include "shell/app.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace us = update_state;
namespace sa = start_action;
using ui::Color;

// PanelFixture supplies the borrowed state, drawing and clicks, and its destructor resets the
// palette slots after a test that switched themes.
class SettingsPanel : public ::testing::Test, public testing::PanelFixture {
 protected:
  // Without a CW_FAKE_VERSION value the heading reads v0.1.70, which the tests use to find the
  // update rows.
  cw::testing::ScopedEnv version{"CW_FAKE_VERSION", std::nullopt};

  // Texts of the last frame in the order they were painted, so comparing the whole list also
  // catches rows that are extra, missing or out of order.
  std::vector<std::string> painted() {
    std::vector<std::string> out;
    for (const ui::Shape* t : last.texts()) out.push_back(t->text);
    return out;
  }
};

TEST_F(SettingsPanel, RowsInOrderWithoutTheCompanionTool) {
  // No companion tool is set up in agents, so the agents section stays out and its check must not
  // start. The stub records a call if one happens.
  bool checked = false;
  agents.check = [&](Sender<McpSetupMsg>, std::stop_token) { checked = true; };
  frame();
  const std::vector<std::string> expected{"Recording countdown",
                                          "Off",
                                          "3s",
                                          "5s",
                                          "10s",
                                          "Appearance",
                                          "Clipwright Dark",
                                          "Clipwright Light",
                                          "Match system",
                                          "Catppuccin Mocha",
                                          "Solarized Light",
                                          "Osaka Jade",
                                          "Auto zoom",
                                          "Zooms follow typing",
                                          "Updates · v0.1.70",
                                          "Check for updates now",
                                          "Check automatically",
                                          "Quit Clipwright"};
  EXPECT_EQ(painted(), expected);
  EXPECT_FALSE(checked);
  EXPECT_FALSE(agent_setup.job);
  // Headings and notes in the palette's faint and muted text.
  const ui::Shape* heading = last.text("Appearance");
  EXPECT_EQ(heading->font_size, 11);
  EXPECT_EQ(heading->color, Color::from_rgba_hex(0x5f6175ff));
  // The dividers between sections: white at alpha 30 on the dark palette.
  std::size_t dividers = 0;
  for (const ui::Shape* line : last.of_kind(ui::ShapeKind::Line))
    if (line->color == (Color{255, 255, 255, 30})) ++dividers;
  // Five sections (countdown, appearance, zoom, updates and quit) leave four gaps.
  EXPECT_EQ(dividers, 4u);
  // These are the checks that default Prefs give. The selected countdown chip is not among them,
  // as it is marked by a fill and an outline instead.
  EXPECT_EQ(checked_rows(),
            (std::set<std::string>{"Clipwright Dark", "Zooms follow typing", "Check automatically"}));
  // The fake version shows in the heading.
  cw::testing::ScopedEnv fake("CW_FAKE_VERSION", "0.0.1");
  // A second frame is enough to show the new value, so the version is not fixed when the panel is
  // first drawn.
  frame();
  EXPECT_TRUE(last.text("Updates · v0.0.1"));
}

// Walks through the update states and compares the rows each one paints, then clicks the rows that
// do something.
TEST_F(SettingsPanel, UpdateRowsOfEachState) {
  struct Case {
    UpdateStatus state;
    std::vector<std::string> rows;  // between the heading and "Check automatically"
    std::string hover;              // of the first row, when it has one
  };
  // Downloading shows no percentage while the total is 0, and otherwise rounds down: 999 of 1000
  // is 99%, not 100%. Checking is the one state here that drops the "Check for updates now" row.
  // Failed paints the same rows as Available and tells the reason only in its tooltip, while
  // CheckFailed keeps the raw error out of its row.
  const Case cases[] = {
      {us::Idle{}, {"Check for updates now"}, ""},
      {us::Checking{}, {"Checking…"}, ""},
      {us::Available{"0.2.0", "https://example.invalid/r"},
       {"Update to v0.2.0…", "Check for updates now"},
       "Open the release page to download it"},
      {us::Downloading{"0.2.0", 0, 0}, {"Downloading v0.2.0…", "Check for updates now"}, ""},
      {us::Downloading{"0.2.0", 999, 1000}, {"Downloading v0.2.0… 99%", "Check for updates now"}, ""},
      {us::Ready{"0.2.0"},
       {"Restart to update to v0.2.0", "Check for updates now"},
       "Quit, install the new version and open it again"},
      {us::Failed{"0.2.0", "https://example.invalid/d", "disk full"},
       {"Update to v0.2.0…", "Check for updates now"},
       "The update could not be installed (disk full). Open the release page to download it"},
      {us::UpToDate{}, {"Clipwright is up to date", "Check for updates now"}, ""},
      {us::CheckFailed{"Dns Failed: nope"}, {"Could not reach GitHub", "Check for updates now"}, ""},
  };
  for (const auto& c : cases) {
    update_state = c.state;
    frame();
    auto all = painted();
    // Cuts out the rows that depend on the state; the fixed rows around them are covered by the
    // test above.
    const auto from = std::find(all.begin(), all.end(), "Updates · v0.1.70");
    const auto to = std::find(all.begin(), all.end(), "Check automatically");
    ASSERT_TRUE(from != all.end() && to != all.end());
    EXPECT_EQ(std::vector<std::string>(from + 1, to), c.rows) << c.state.index();
    if (!c.hover.empty()) {
      // The label's position comes from the frame just drawn, and another frame with the pointer
      // there produces the tooltip. The pointer then leaves, so it does not hover over a row of
      // the next case.
      harness.move_to(where(c.rows[0]));
      frame();
      EXPECT_EQ(last.output.tooltips, std::vector<std::string>{c.hover});
      harness.leave();
    }
  }
  // Notes are muted text at 12 points.
  update_state = us::UpToDate{};
  frame();
  EXPECT_EQ(last.text("Clipwright is up to date")->color, Color::from_rgba_hex(0x8e90a6ff));
  EXPECT_EQ(last.text("Clipwright is up to date")->font_size, 12);
  // Clicks: the release page (web links only), the install, a new check.
  update_state = us::Available{"0.2.0", "https://example.invalid/r"};
  // Opening a page goes through the callback, so the click leaves no action and shows up in
  // opened_pages instead.
  EXPECT_FALSE(click("Update to v0.2.0…"));
  update_state = us::Failed{"0.2.0", "file:///etc/passwd", "x"};
  EXPECT_FALSE(click("Update to v0.2.0…"));
  // Two clicks but one entry: the file: address of the second was not passed on.
  EXPECT_EQ(opened_pages, std::vector<std::string>{"https://example.invalid/r"});
  update_state = us::Ready{"0.2.0"};
  EXPECT_FALSE(click("Restart to update to v0.2.0"));
  // The install also goes through its callback and leaves no action for the shell.
  EXPECT_EQ(installs, 1);
  auto again = click("Check for updates now");
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<sa::CheckForUpdates>(*again));
}

TEST_F(SettingsPanel, CountdownChips) {
  frame();
  // The selected chip: fill alpha 44 and the accent-hover outline inside its edge.
  auto fills = last.of_kind(ui::ShapeKind::RectFilled);
  auto outlines = last.of_kind(ui::ShapeKind::RectStroke);
  // The fixture starts at 5000 ms, so "5s" is the selected chip and the only one with an outline.
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0]->color, Color::from_rgba_hex(0xffa27dff));
  const ui::Shape* five = last.text("5s");
  EXPECT_EQ(five->font_size, 13);
  EXPECT_EQ(five->color, Color::from_rgba_hex(0xf8f8f2ff));
  // Other fills are painted too, so the match needs both the selected colour and a left and right
  // edge on either side of the start of the "5s" label.
  const bool selected_fill = std::any_of(fills.begin(), fills.end(), [&](const ui::Shape* s) {
    return s->color == Color{255, 255, 255, 44} && s->points[0].x < five->points[0].x &&
           s->points[1].x > five->points[0].x;
  });
  EXPECT_TRUE(selected_fill);
  // A hovered chip: alpha 24, and the pointing hand.
  harness.move_to(where("3s"));
  frame();
  fills = last.of_kind(ui::ShapeKind::RectFilled);
  EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [](const ui::Shape* s) {
    return s->color == Color{255, 255, 255, 24};
  }));
  EXPECT_EQ(last.output.cursor, ui::CursorIcon::PointingHand);
  harness.leave();
  // Clicks set the value; the selected chip keeps it.
  struct Case {
    std::string_view chip;
    std::uint64_t ms;
  };
  // "3s" comes twice to show that clicking the selected chip does not switch it off. "Off" comes
  // last and stores 0, so it is the selected chip in the light palette check below.
  for (const Case c : {Case{"3s", 3000}, Case{"3s", 3000}, Case{"10s", 10000}, Case{"Off", 0}}) {
    // The panel writes the countdown straight into the borrowed value, so there is no action to
    // carry out.
    EXPECT_FALSE(click(c.chip));
    EXPECT_EQ(countdown_ms, c.ms) << c.chip;
  }
  // On the light palette: black fills, the light accent hover.
  ui::set_theme_palette(ui::Appearance::ClipwrightLight, harness.ctx());
  // Recorded shapes keep the colours they were painted with, so the new palette shows only after
  // another frame.
  frame();
  outlines = last.of_kind(ui::ShapeKind::RectStroke);
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(outlines[0]->color, Color::from_rgba_hex(0xe05b40ff));
  // The selected fill keeps its alpha of 44 and turns from white to black.
  fills = last.of_kind(ui::ShapeKind::RectFilled);
  EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [](const ui::Shape* s) {
    return s->color == Color{0, 0, 0, 44};
  }));
  EXPECT_EQ(last.text("Off")->color, Color::from_rgba_hex(0x1a1b24ff));
}

// Clicking a theme row leaves SetAppearance and does not touch prefs itself.
TEST_F(SettingsPanel, ThemeRowsLeaveTheStoredKeys) {
  struct Case {
    std::string_view row;
    std::string_view stored;
  };
  // A stored key cannot be worked out from its label: "Catppuccin Mocha" is kept as "dark" and
  // "Solarized Light" as "light".
  const Case cases[] = {{"Clipwright Dark", "clipwright"}, {"Clipwright Light", "clipwright-light"},
                        {"Match system", "system"},        {"Catppuccin Mocha", "dark"},
                        {"Solarized Light", "light"},      {"Osaka Jade", "osaka-jade"}};
  for (const auto& c : cases) {
    auto left = click(c.row);
    ASSERT_TRUE(left) << c.row;
    auto* set = std::get_if<sa::SetAppearance>(&*left);
    ASSERT_TRUE(set) << c.row;
    EXPECT_EQ(ui::appearance_info(set->appearance).stored, c.stored);
    // The panel itself changes nothing; with the shell's change the row is checked.
    prefs.appearance = set->appearance;
    // Assigning prefs above plays the shell's part; the check mark follows prefs, not the click.
    frame();
    EXPECT_TRUE(checked_rows().contains(std::string(c.row))) << c.row;
  }
  // The checked row leaves the same value again.
  auto same = click("Osaka Jade");
  ASSERT_TRUE(same);
  // Choosing the current theme is not filtered out by the panel, so the shell gets the action
  // again.
  EXPECT_EQ(std::get<sa::SetAppearance>(*same).appearance, ui::Appearance::OsakaJade);
}

TEST_F(SettingsPanel, InformationRowAndQuit) {
  // The zoom row only informs: repeated clicks leave no action and never clear its check mark.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(click("Zooms follow typing"));
    EXPECT_TRUE(checked_rows().contains("Zooms follow typing"));
  }
  auto quit = click("Quit Clipwright");
  ASSERT_TRUE(quit);
  EXPECT_TRUE(std::holds_alternative<sa::Quit>(*quit));
}

// The panel's actions carried out by the shell.
TEST_F(SettingsPanel, TheShellStoresWhatThePanelLeaves) {
  cw::testing::TempFolder temp;
  // Set before the App is built and restored after it is destroyed, so the preferences are kept
  // under the temporary folder for its whole life.
  cw::testing::ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").string());
  App app;
  app.screen = screen::NewProject{};
  const fs::path file = temp / "config" / "Clipwright" / "prefs.json";
  // One round trip: copy the shell's preferences into the panel, click the row, and let the shell
  // carry out the action that was left.
  auto apply = [&](std::string_view row) {
    // The panel works out the new value from the one it shows. Without this copy the second click
    // on "Check automatically" would again ask for false.
    prefs = app.prefs;
    auto left = click(row);
    ASSERT_TRUE(left) << row;
    // Removing the file first means that finding it afterwards proves a new write. On a file that
    // does not exist yet this does nothing.
    fs::remove(file);
    ui::WindowFrame f;
    std::optional<SourceKey> req;
    app.apply_start_action(harness.ctx(), f, std::move(*left), req);
  };
  // The setting starts as true, so the first click saves false and the second saves true again.
  for (bool expected : {false, true}) {
    apply("Check automatically");
    auto saved = cw::read_file(file);
    ASSERT_TRUE(saved);  // written each time
    EXPECT_EQ(deserialize_prefs(*saved)->check_updates, expected);
  }
  EXPECT_TRUE(app.prefs.check_updates);
  // The second round picks the theme that is already active, and the file must still be written.
  for (int i = 0; i < 2; ++i) {
    apply("Clipwright Light");
    auto saved = cw::read_file(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(deserialize_prefs(*saved)->appearance, ui::Appearance::ClipwrightLight);
    // The shell also switches the palette in use, not just the saved preference.
    EXPECT_FALSE(ui::active_palette().dark);
  }
  // A started hand-off raises the flag; the next frame quits as for Quit.
  raise_quit_for_update();
  ui::WindowFrame f;
  harness.frame([&](ui::Ui& root) { app.update(root, f); });
  EXPECT_TRUE(app.window.quitting);
  // Calling back() on an empty list is undefined, so the test has to stop here if the frame left
  // no command.
  ASSERT_FALSE(f.commands.empty());
  EXPECT_TRUE(std::holds_alternative<ui::window_command::Close>(f.commands.back()));
  // The frame has already taken the flag, so it cannot ask for a second quit.
  EXPECT_FALSE(take_quit_for_update());
}

// The panel as the start bar's popup, in every update state, with the agents
// section at its tallest (the note of two lines): the start screen asks for
// a window whose room above the bar holds every row, so that in a window of
// that height nothing scrolls and "Quit Clipwright" shows inside the popup.
TEST(SettingsPopup, EveryRowShowsAboveTheBarWhateverTheUpdateLine) {
  cw::testing::ScopedEnv version{"CW_FAKE_VERSION", std::nullopt};
  const std::string page = "https://example.invalid/releases/v10.200.3000";
  // Long versions and error texts give the update line its widest content, so any extra height
  // from wrapping counts towards the size that is asked for.
  const std::pair<const char*, UpdateStatus> states[] = {
      {"idle", us::Idle{}},
      {"checking", us::Checking{}},
      {"up to date", us::UpToDate{}},
      {"check failed", us::CheckFailed{"Connection Failed: Couldn't connect to server"}},
      {"available", us::Available{"10.200.3000", page}},
      {"downloading", us::Downloading{"10.200.3000-beta.12", 987'654'321, 1'987'654'321}},
      {"ready", us::Ready{"10.200.3000"}},
      {"install failed",
       us::Failed{"10.200.3000", page, "the download does not match the release's SHA-256"}},
  };
  for (const auto& [what, state] : states) {
    // The window the start screen asks for with the popup open, then the
    // popup in a window of that height.
    float wanted = 720;
    // The first pass opens the popup in a window 720 high and notes the height the start screen
    // wants. The second starts afresh at that height and checks the layout.
    for (int pass = 0; pass < 2; ++pass) {
      ui::testing::Harness h({1200, wanted});
      ui::apply_palette(h.ctx());
      StartScreenState s;
      s.displays = {{"Display 1", 0, 0, 1920, 1080, 1, 60, 1, false}};
      s.agent_setup.status = mcp_setup::CliMissing{};
      Prefs prefs;
      AgentRegistration agents;
      // A found tool brings in the agents section, and the CliMissing status set above gives it
      // the two-line note.
      agents.find_cli_tool = [] { return std::optional<fs::path>("/opt/clipwright/cw"); };
      const StartView view{
          prefs,
          [&](ui::Ui& body, SettingsPopupSlots& slots) { settings_popup(body, slots, prefs, state, agents); },
          false};
      auto draw = [&](ui::Ui& ui) { (void)draw_start(ui, s, view); };
      // Drawing fills in bar_rect, so the click below has no position to aim at until frames have
      // run.
      for (int i = 0; i < 3; ++i) h.frame(draw);
      // Aims 14 + 32 = 46 points in from the bar's right edge, at mid-height, to open the settings
      // popup.
      h.click({s.bar_rect.max.x - 14 - 32, s.bar_rect.center().y}, draw);
      ui::testing::FrameRecord f;
      // Gives the opened popup a few frames to settle; f keeps the last one for the checks below.
      for (int i = 0; i < 4; ++i) f = h.frame(draw);
      if (pass == 0) {
        // The wanted height is never below the starting 720, and it becomes the window height of
        // the second pass.
        ASSERT_GE(s.wanted_size.y, 720) << what;
        wanted = s.wanted_size.y;
        continue;
      }
      const auto areas = ui::popup_areas(h.ctx());
      ASSERT_EQ(areas.size(), 1u) << what;
      const ui::Shape* first = f.text("Recording countdown");
      const ui::Shape* last = f.text("Quit Clipwright");
      ASSERT_TRUE(first && last) << what;
      // Content that is scrolled down would put the first row above the popup's top edge.
      EXPECT_GE(first->points[0].y, areas[0].min.y) << what << ": the panel scrolls";
      // The text's position is its top, so the font size is added to reach the bottom of the last
      // row.
      EXPECT_LE(last->points[0].y + last->font_size, areas[0].max.y)
          << what << ": \"Quit Clipwright\" is out of view";
      // y grows downwards, so the popup's bottom edge must not lie below the bar's top edge.
      EXPECT_LE(areas[0].max.y, s.bar_rect.min.y) << what << ": the popup covers the bar";
    }
  }
}

}  // namespace
}  // namespace cw::studio
