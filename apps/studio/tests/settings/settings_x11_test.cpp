// The settings panel of the real program, opened with a real click on the
// start bar's settings button: the selected countdown chip's outline, and
// the light theme row repainting the panel and reaching prefs.json.
#include <gtest/gtest.h>

#include "cw/core/files.hpp"
#include "program_window.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;
using testing::colour_box;

class SettingsProgram : public testing::ProgramWindowTest {};

TEST_F(SettingsProgram, PanelOpensAndTheLightThemeRepaintsIt) {
  start({}, 1200, 720);
  const auto bar = settled_bar();
  ASSERT_TRUE(bar);
  // The settings button is the bar's last control: 64 wide, 14 from its end.
  testing::click_at(bar->x + bar->w - 14 - 32, bar->y + 31);
  const Geometry above{bar->x, window_geometry().y, bar->w, bar->y - window_geometry().y};
  const ui::Color dark_outline = ui::Color::from_rgba_hex(0xffa27dff);
  std::optional<Geometry> chip;
  const bool shown = eventually([&] {
    chip = colour_box(above, dark_outline);
    return chip.has_value();
  });
  testing::grab_screen("/tmp/settings_panel.png");
  ASSERT_TRUE(shown) << fmt::format("{}x{}+{}+{}", above.w, above.h, above.x, above.y);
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

}  // namespace
}  // namespace cw::studio
