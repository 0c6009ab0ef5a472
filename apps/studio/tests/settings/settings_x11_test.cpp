// The settings panel of the real program, opened with a real click on the
// start bar's settings button: the selected countdown chip's outline, the
// light theme row repainting the panel and reaching prefs.json, and the
// "AI agents" section talking to a stand-in for Claude Code's tool.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "cw/core/files.hpp"
#include "program_window.hpp"
#include "settings_support.hpp"
#include "shell/fonts.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;
using testing::colour_box;

class SettingsProgram : public testing::ProgramWindowTest {
 protected:
  // The pointer moves to (x, y) and rests there, as a hand does before it presses.
  static void rest_at(int x, int y) {
    x11_look::tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // Opens the panel with the bar's settings button; the selected countdown
  // chip's outline on the screen.
  std::optional<Geometry> open_panel() {
    const auto bar = settled_bar();
    EXPECT_TRUE(bar);
    if (!bar) return std::nullopt;
    // The settings button is the bar's last control: 64 wide, 14 from its end.
    rest_at(bar->x + bar->w - 14 - 32, bar->y + 31);
    x11_look::tool("xdotool", {"click", "1"});
    const Geometry above{bar->x, window_geometry().y, bar->w, bar->y - window_geometry().y};
    std::optional<Geometry> chip;
    EXPECT_TRUE(eventually([&] {
      chip = colour_box(above, kDarkOutline);
      return chip.has_value();
    })) << "no panel";
    return chip;
  }
  static constexpr ui::Color kDarkOutline = ui::Color::from_rgba_hex(0xffa27dff);
};

TEST_F(SettingsProgram, PanelOpensAndTheLightThemeRepaintsIt) {
  start({}, 1200, 720);
  const auto bar = settled_bar();
  ASSERT_TRUE(bar);
  const Geometry above{bar->x, window_geometry().y, bar->w, bar->y - window_geometry().y};
  const ui::Color dark_outline = kDarkOutline;
  const std::optional<Geometry> chip = open_panel();
  testing::grab_screen("/tmp/settings_panel.png");
  ASSERT_TRUE(chip);
  // The chip: 24 points high, its text's width plus 20, wholly inside the window.
  EXPECT_EQ(chip->h, 24);
  EXPECT_GT(chip->w, 30);
  EXPECT_LT(chip->w, 60);
  EXPECT_GT(chip->y, above.y);
  // The panel is as wide as its rows, not the window: it starts right of the bar's middle.
  const ui::Color fill = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark).colors[27];
  const auto panel = colour_box(above, fill, 0);
  ASSERT_TRUE(panel);
  EXPECT_GT(panel->x, bar->x + bar->w / 2);
  EXPECT_LT(panel->w, 300);

  // The checked theme row's mark (the accent) under the chip; the light row is the next one, 24 + 2 below.
  const ui::Color accent = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::accent];
  const auto mark = colour_box({panel->x, chip->y + chip->h, 40, 100}, accent);
  ASSERT_TRUE(mark);
  testing::click_at(mark->x + 60, mark->y + mark->h / 2 + 26);
  const fs::path prefs = temp / "config" / "Clipwright" / "prefs.json";
  EXPECT_TRUE(eventually([&] {
    return read_file(prefs).value_or("").find("\"clipwright-light\"") != std::string::npos;
  })) << read_file(prefs).value_or("(none)");
  // Repainted with the light palette: the selected chip's outline in its accent hover.
  const ui::Color light_outline = ui::Color::from_rgba_hex(0xe05b40ffu);
  EXPECT_TRUE(eventually([&] {
    const auto now = colour_box({chip->x - 2, chip->y - 2, chip->w + 4, chip->h + 4}, light_outline);
    return now && now->h == 24;
  }));
  EXPECT_FALSE(colour_box(*panel, dark_outline));
  testing::grab_screen("/tmp/settings_panel_light.png");
  close();
  EXPECT_EQ(finish(), 0);
}

// Escape closes the start bar's popups, the settings panel and a chooser,
// each with one press while the pointer rests on the bar.
TEST_F(SettingsProgram, EscapeClosesThePanelAndAChooser) {
  start({}, 1200, 720);
  const auto bar = settled_bar();
  ASSERT_TRUE(bar);
  const ui::Color fill = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark).colors[27];
  const auto popup_shows = [&] {
    const Geometry g = window_geometry();
    return colour_box({bar->x, g.y, bar->w, bar->y - g.y}, fill, 0).has_value();
  };
  ASSERT_TRUE(open_panel());
  ASSERT_TRUE(popup_shows());
  key("Escape");
  EXPECT_TRUE(eventually([&] { return !popup_shows(); })) << "Escape left the settings panel open";
  testing::grab_screen("/tmp/settings_escaped.png");
  // The camera chooser: the first control after the four tiles and the divider.
  rest_at(bar->x + 430, bar->y + 31);
  x11_look::tool("xdotool", {"click", "1"});
  ASSERT_TRUE(eventually(popup_shows)) << "no camera chooser";
  testing::grab_screen("/tmp/settings_chooser_open.png");
  key("Escape");
  EXPECT_TRUE(eventually([&] { return !popup_shows(); })) << "Escape left the camera chooser open";
  close();
  EXPECT_EQ(finish(), 0);
}

// The update check failing for real: the program's HTTPS goes through a
// proxy on a loopback port that refuses it. "Could not reach GitHub" comes
// above "Check for updates now"; the panel grows upward, every row in view,
// and "Quit Clipwright" keeps its place at the bottom: a click there quits.
TEST_F(SettingsProgram, AFailedUpdateCheckLeavesQuitInView) {
  cw::testing::ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:9");
  fs::create_directories(temp / "config" / "Clipwright");
  ASSERT_TRUE(write_file_atomic(temp / "config" / "Clipwright" / "prefs.json",
                                R"({"recent": [], "check_updates": false})"));
  // The rows' places from the bottom, as the panel lays them out.
  testing::PanelFixture layout;
  layout.menu_style = true;
  layout.harness.ctx().set_fonts(shell_font_files());
  layout.frame();
  const float check_above_quit = layout.where("Quit Clipwright").y - layout.where("Check for updates now").y;
  ASSERT_GT(check_above_quit, 30);

  start({}, 1200, 720);
  const auto bar = settled_bar();
  ASSERT_TRUE(bar);
  const std::optional<Geometry> chip = open_panel();
  ASSERT_TRUE(chip);
  const ui::Color fill = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark).colors[27];
  const auto panel_box = [&]() -> std::optional<Geometry> {
    const Geometry g = window_geometry();
    return colour_box({bar->x, g.y, bar->w, bar->y - g.y}, fill, 0);
  };
  // The panel once it has kept its size (the agents' note comes a moment after it opens).
  std::optional<Geometry> before, last;
  int same = 0;
  ASSERT_TRUE(eventually([&] {
    const auto now = panel_box();
    same = now && last && now->y == last->y && now->h == last->h ? same + 1 : 0;
    last = now;
    before = now;
    return same >= 10;
  }));
  testing::grab_screen("/tmp/settings_update_before.png");
  // The last row's middle: the frame's margin and half a row above the panel's bottom.
  const int x = before->x + 60;
  const int quit_y = before->y + before->h - 10 - 12;
  const int check_y = quit_y - static_cast<int>(std::lround(check_above_quit));
  rest_at(x, check_y);
  x11_look::tool("xdotool", {"click", "1"});
  // "Could not reach GitHub" shows: the panel has grown by its line, its bottom where it was.
  std::optional<Geometry> after;
  EXPECT_TRUE(eventually([&] {
    after = panel_box();
    return after && after->h > before->h + 10 && after->y + after->h == before->y + before->h;
  })) << (after ? fmt::format("{}x{}+{}+{}", after->w, after->h, after->x, after->y) : "no panel");
  x11_look::tool("xdotool", {"mousemove", "0", "0"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing::grab_screen("/tmp/settings_update_failed.png");
  const ui::Color text = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::text];
  EXPECT_TRUE(colour_box({x - 40, quit_y - 7, 160, 14}, text, 12)) << "no \"Quit Clipwright\" row";
  // A real click on "Quit Clipwright" ends the program.
  rest_at(x, quit_y);
  x11_look::tool("xdotool", {"click", "1"});
  EXPECT_EQ(finish(), 0) << "the click did not reach \"Quit Clipwright\"";
  // The check failed on the refused connection, not on anything of ours.
  const std::string out = logged();
  EXPECT_NE(out.find("update check failed: Connection Failed: Couldn't connect to server"), std::string::npos)
      << out;
}

// Claude Code's tool as a stand-in on the login shell's PATH (the test
// HOME's .profile puts its folder there): it records each call's arguments
// and answers "mcp get" and "mcp add" with Claude Code's exit codes and
// texts, registered once an add has succeeded; an add fails while the file
// "add-fails" holds the error line.
class AgentsProgram : public SettingsProgram {
 protected:
  void stand_in() {
    fs::create_directories(bin);
    fs::create_directories(temp / "home");
    std::ofstream(bin / "claude") << fmt::format(
        "#!/bin/sh\n"
        "printf '%s\\n' \"$*\" >> '{0}/calls'\n"
        "if [ \"$1 $2\" = 'mcp get' ]; then\n"
        "  if [ -f '{0}/registered' ]; then printf 'clipwright:\\n  Scope: User config\\n  Type: stdio\\n'; "
        "exit 0; fi\n"
        "  echo \"No MCP server found with name: $3\" >&2; exit 1\n"
        "fi\n"
        "if [ \"$1 $2\" = 'mcp add' ]; then\n"
        "  if [ -f '{0}/add-fails' ]; then cat '{0}/add-fails' >&2; exit 1; fi\n"
        "  if [ -f '{0}/registered' ]; then echo \"MCP server $5 already exists in user config\" >&2; exit "
        "1; fi\n"
        "  : > '{0}/registered'; echo \"Added stdio MCP server $5 with command: $7 $8 to user config\"; exit "
        "0\n"
        "fi\n"
        "exit 2\n",
        temp.path().string());
    fs::permissions(bin / "claude", fs::perms::owner_all);
    std::ofstream(temp / "home" / ".profile")
        << fmt::format("PATH='{}':\"$PATH\"\nexport PATH\n", bin.string());
  }
  std::string calls() { return read_file(temp / "calls").value_or(""); }
  // The section's first line, around its text's middle, on the screen.
  [[nodiscard]] static Geometry first_line(const ui::Vec2& row) {
    return {static_cast<int>(row.x) - 30, static_cast<int>(row.y) - 7, 240, 14};
  }
  // A row's text (not a note's muted one) in the section's first line.
  static bool row_shown(const ui::Vec2& row) {
    return colour_box(first_line(row), dark()[ui::Role::text], 12).has_value();
  }
  static const ui::Palette& dark() { return ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark); }
  // Where the section's first row lies on the screen: the panel laid out
  // headless, its offset from the countdown chip's outline carried over.
  std::optional<ui::Vec2> first_agents_row(const Geometry& chip) {
    testing::PanelFixture panel;
    panel.menu_style = true;
    panel.harness.ctx().set_fonts(shell_font_files());
    panel.agents.find_cli_tool = [] { return std::optional<fs::path>("/opt/clipwright/cw"); };
    panel.agent_setup.status = mcp_setup::NotAdded{};
    const auto f = panel.frame();
    const ui::Shape* row = f.text("Add to Claude Code");
    const ui::Color outline = ui::active_palette()[ui::Role::accent_hover];
    const ui::Shape* stroke = nullptr;
    for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectStroke))
      if (r->color == outline) stroke = r;
    EXPECT_TRUE(row && stroke);
    if (!row || !stroke) return std::nullopt;
    return ui::Vec2{static_cast<float>(chip.x) + row->points[0].x - stroke->points[0].x + 30,
                    static_cast<float>(chip.y) + row->points[0].y - stroke->points[0].y + row->font_size / 2};
  }

  fs::path bin = temp / "bin";
  cw::testing::ScopedEnv shell{"SHELL", "/bin/sh"};
  cw::testing::ScopedEnv path{"PATH", (temp / "bin").string() + ":" + std::getenv("PATH")};
};

TEST_F(AgentsProgram, WithoutClaudeCodeTheCommandIsOffered) {
  start({}, 1200, 720);
  const auto chip = open_panel();
  ASSERT_TRUE(chip);
  const auto row = first_agents_row(*chip);
  ASSERT_TRUE(row);
  // "Looking for Claude Code…" is one line; the answer's note wraps to two.
  EXPECT_TRUE(eventually([&] {
    const auto note = colour_box({static_cast<int>(row->x) - 30, static_cast<int>(row->y) - 8, 240, 40},
                                 dark()[ui::Role::text_muted], 12);
    return note && note->h > 20;
  })) << "no \"Claude Code not found\" note";
  testing::grab_screen("/tmp/settings_agents_not_found.png");
  close();
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(logged().find("agents: Claude Code not found"), std::string::npos) << logged();
}

TEST_F(AgentsProgram, AddingToClaudeCodeFailsThenConnects) {
  stand_in();
  ASSERT_TRUE(
      write_file_atomic(temp / "add-fails", "Error: could not write ~/.claude.json: permission denied\n"));
  start({}, 1200, 720);
  const auto chip = open_panel();
  ASSERT_TRUE(chip);
  const auto row = first_agents_row(*chip);
  ASSERT_TRUE(row);
  ASSERT_TRUE(eventually([&] { return row_shown(*row); })) << "no \"Add to Claude Code\" row";
  EXPECT_EQ(calls(), "mcp get clipwright\n");
  testing::grab_screen("/tmp/settings_agents_not_added.png");

  const int x = static_cast<int>(row->x);
  const int y = static_cast<int>(row->y);
  x11_look::tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  x11_look::tool("xdotool", {"click", "1"});
  const std::string tool = (fs::path(CW_PROGRAM).parent_path() / "cw").string();
  const std::string add = "mcp add --scope user clipwright -- " + tool + " mcp\n";
  ASSERT_TRUE(eventually([&] { return calls() == "mcp get clipwright\n" + add; })) << calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(eventually([&] { return row_shown(*row); })) << "no row to try again";
  // The pointer rests on the row: its hover text names the last try.
  x11_look::tool("xdotool", {"mousemove", std::to_string(x + 4), std::to_string(y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  testing::grab_screen("/tmp/settings_agents_add_failed.png");

  fs::remove(temp / "add-fails");
  x11_look::tool("xdotool", {"click", "1"});
  // "Connected to Claude Code" is drawn checked: the accent mark left of its text.
  EXPECT_TRUE(eventually([&] {
    return fs::exists(temp / "registered") &&
           colour_box({x - 60, y - 10, 50, 20}, dark()[ui::Role::accent]).has_value();
  })) << calls();
  EXPECT_EQ(calls(), "mcp get clipwright\n" + add + add);
  x11_look::tool("xdotool", {"mousemove", "0", "0"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing::grab_screen("/tmp/settings_agents_connected.png");
  close();
  EXPECT_EQ(finish(), 0);
  const std::string out = logged();
  EXPECT_NE(
      out.find("agents: adding to Claude Code failed: Error: could not write ~/.claude.json: permission "
               "denied"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("agents: connected to Claude Code"), std::string::npos);
}

}  // namespace
}  // namespace cw::studio
