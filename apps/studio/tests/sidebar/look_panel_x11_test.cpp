// The program's General section on the tests' X server: the backdrop kind
// "Color" and "Randomize background color" clicked with the real pointer
// (where the same editor lays them out headless with the program's fonts),
// saved with Ctrl+S and checked in project.json against the preview's
// backdrop pixel; two Ctrl+Z and Ctrl+S bring the old kind back in the file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cw/project/store.hpp"
#include "cw/render/color.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor/update.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::Rgb;
using testing::screen_pixel;

constexpr const char* first_color = "#203040";

class LookPanelProgramTest : public testing::ProgramWindowTest {
 protected:
  cw::testing::ScopedEnv section{"CW_START_SECTION", "general"};

  // Ctrl held over its own xdotool calls: a chord sent in one call can reach
  // the editor without its Ctrl.
  void ctrl_key(const std::string& name) {
    x11_look::tool("xdotool", {"keydown", "ctrl"});
    key(name);
    x11_look::tool("xdotool", {"keyup", "ctrl"});
  }

  static project::Background stored_background(const fs::path& folder) {
    auto p = project::load_project_folder(folder);
    EXPECT_TRUE(p);
    return p ? p->project.config.styles.background : project::Background{};
  }
};

ui::Color color_of(std::string_view hex) {
  const auto c = render::parse_hex_color(hex);
  EXPECT_TRUE(c) << hex;
  if (!c) return {};
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  return {byte(c->r), byte(c->g), byte(c->b), 255};
}

TEST_F(LookPanelProgramTest, ARandomColourIsSavedAsThePreviewShowsItAndUndoneToTheOldKind) {
  const fs::path folder =
      package("Backdrop", session::testing::red_then_blue(1, 1), 2000, [](project::Project& p) {
        p.config.styles.background.type = "gradient";
        p.config.styles.background.color = first_color;
        p.config.output.padding_ratio01 = 0.15;
      });

  // The same editor headless, with the program's fonts, in a window of the
  // program's size: where the kind option, the button and the picture are.
  ui::Vec2 color_option;
  ui::Vec2 randomize;
  ui::Rect picture;
  {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    ASSERT_EQ(e->section, SidebarSection::general);
    install_look_panels(*e);  // as the program does when it opens an editor
    ui::WindowFrame frame;
    const auto body = [&](ui::Ui& root) { e->update(root, frame); };
    ui::testing::FrameRecord f;
    for (int i = 0; i < 200 && !f.text("Color"); ++i) f = h.frame(body);
    const ui::Shape* option = f.text("Color");
    ASSERT_TRUE(option);
    color_option = option->points[0] + ui::Vec2{4, 8};
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Image))
      if (s->points[1].x - s->points[0].x > picture.width()) picture = {s->points[0], s->points[1]};
    ASSERT_GT(picture.width(), 400) << "no preview picture";
    h.click(color_option, body);
    for (int i = 0; i < 2; ++i) f = h.frame(body);
    const ui::Shape* button = f.text("Randomize background color");
    ASSERT_TRUE(button);
    randomize = button->points[0] + ui::Vec2{4, 8};
  }

  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const auto at = [&](ui::Vec2 p) {
    return std::pair{g.x + static_cast<int>(p.x), g.y + static_cast<int>(p.y)};
  };
  const auto [ox, oy] = at(color_option);
  // Inside the option's button, left of its text: its fill.
  const int fill_x = ox - 10;
  // The backdrop, in the padding right of the screen (the tool strip lies
  // over the left one).
  const auto [bx, by] = at({picture.max.x - picture.width() * 0.03f, picture.center().y});

  // The option highlights once the editor took the click (a click on the
  // loader's screen before it would be lost, so it is repeated until then;
  // a second one on the chosen option does nothing).
  const bool highlighted = x11_look::eventually([&] {
    testing::click_at(ox, oy);
    return screen_pixel(fill_x, oy).near(dark[ui::Role::surface_hover], 4);
  });
  ASSERT_TRUE(highlighted) << "the Color option at " << ox << "," << oy << " (window at " << g.x << "," << g.y
                           << ") is not highlighted: " << screen_pixel(fill_x, oy).text() << " want "
                           << testing::rgb_of(dark[ui::Role::surface_hover]);
  EXPECT_TRUE(x11_look::eventually([&] { return screen_pixel(bx, by).near(color_of(first_color), 2); }))
      << "the backdrop at " << bx << "," << by << " (picture " << picture.min.x << "," << picture.min.y << " "
      << picture.width() << "x" << picture.height() << ") shows " << screen_pixel(bx, by).text();

  const auto [rx, ry] = at(randomize);
  testing::click_at(rx, ry);
  activate();
  ctrl_key("s");
  project::Background saved;
  ASSERT_TRUE(x11_look::eventually([&] {
    saved = stored_background(folder);
    return saved.type == "color" && saved.color != first_color;
  })) << "saved: "
      << saved.type << " " << saved.color;
  const ui::Color chosen = color_of(saved.color);
  Rgb seen;
  EXPECT_TRUE(x11_look::eventually([&] {
    seen = screen_pixel(bx, by);
    return seen.near(chosen, 2);
  })) << "the backdrop shows "
      << seen.text() << ", the file holds " << saved.color;
  if (const char* shot = std::getenv("CW_LOOK_SCREENSHOT")) testing::grab_screen(shot);

  // One key a frame: the first undo shows the old colour before the second.
  ctrl_key("z");
  ASSERT_TRUE(x11_look::eventually([&] { return screen_pixel(bx, by).near(color_of(first_color), 2); }))
      << "the first undo did not bring " << first_color << " back: " << screen_pixel(bx, by).text();
  ctrl_key("z");
  EXPECT_TRUE(x11_look::eventually([&] { return !screen_pixel(bx, by).near(color_of(first_color), 2); }));
  ctrl_key("s");
  EXPECT_TRUE(x11_look::eventually([&] { return stored_background(folder).type == "gradient"; }))
      << "the file holds " << stored_background(folder).type;
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
