// The program's Chapters section on the tests' X server: a package with two
// chapters, a real click on "Copy YouTube chapters" (placed where the same
// editor lays it out headless with the program's fonts) and the clipboard
// read back with xclip; the card checked at pixels of the screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cw/core/process.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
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
using testing::screen_pixel;

class SidebarProgramTest : public testing::ProgramWindowTest {
 protected:
  cw::testing::ScopedEnv section{"CW_START_SECTION", "chapters"};
};

TEST_F(SidebarProgramTest, CopyButtonPutsTheChaptersOnTheClipboard) {
  const fs::path folder =
      package("Two chapters", session::testing::red_then_blue(1, 1), 2000, [](project::Project& p) {
        ASSERT_TRUE(p.scenes.front().set_chapters(
            {{"c1", "Welcome", 0, std::nullopt, {}}, {"c2", "The demo", 1200, std::nullopt, {}}}));
      });

  // The same editor headless, with the program's fonts, in a window of the
  // program's size: where the button and the card are.
  ui::Rect button;
  ui::Rect card;
  std::string expected;
  {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    ASSERT_EQ(e->section, SidebarSection::chapters);
    ui::WindowFrame frame;
    ui::testing::FrameRecord f;
    for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    const ui::Shape* label = f.text("Copy YouTube chapters");
    ASSERT_TRUE(label);
    button = ui::Rect::from_min_size(label->points[0], {10, 10});
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (s->radius == 14 && s->color == ui::active_palette()[ui::Role::panel] &&
          ui::Rect{s->points[0], s->points[1]}.contains(button.min))
        card = {s->points[0], s->points[1]};
    ASSERT_GT(card.width(), 0);
    const auto segments = e->session->segments();
    expected = engine::chapters_text(engine::chapters_on_timeline(e->project().scenes.front(), segments),
                                     segments.back().timeline_end_ms)
                   .text;
    ASSERT_FALSE(expected.empty());
  }

  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const int inside_x = g.x + static_cast<int>(card.min.x) + 8;
  const int inside_y = g.y + static_cast<int>(card.max.y) - 12;
  ASSERT_TRUE(x11_look::eventually([&] {
    return screen_pixel(inside_x, inside_y).near(dark[ui::Role::panel]);
  })) << "no card at "
      << inside_x << "," << inside_y;
  bool edge = false;
  std::string seen;
  for (int dx = -2; dx <= 2 && !edge; ++dx) {
    const testing::Rgb p = screen_pixel(g.x + static_cast<int>(card.min.x) + dx, inside_y);
    seen += fmt::format(" {},{},{}", p.r, p.g, p.b);
    edge = p.near(dark[ui::Role::border], 6);
  }
  EXPECT_TRUE(edge) << "no outline on the card's left edge:" << seen << " card at " << card.min.x;
  if (const char* shot = std::getenv("CW_SIDEBAR_SCREENSHOT"))
    x11_look::tool("import", {"-window", "root", shot});

  const int bx = g.x + static_cast<int>(button.min.x) + 4;
  const int by = g.y + static_cast<int>(button.min.y) + 6;
  x11_look::tool("xdotool", {"mousemove", std::to_string(bx), std::to_string(by)});
  x11_look::tool("xdotool", {"click", "1"});
  EXPECT_TRUE(x11_look::eventually([&] {
    return x11_look::tool("xclip", {"-o", "-selection", "clipboard"}) == expected;
  })) << "the clipboard holds: "
      << x11_look::tool("xclip", {"-o", "-selection", "clipboard"});
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
