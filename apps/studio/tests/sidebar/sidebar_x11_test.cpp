// The program's Chapters section on the tests' X server: a package with two
// chapters, a real click on "Copy YouTube chapters" (placed where the same
// editor lays it out headless with the program's fonts) and the clipboard
// read back with xclip; the card checked at pixels of the screen. The
// Cursor and General sections: choices clicked, saved, undone and saved
// again, read back from project.json.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/project/store.hpp"
#include "cw/render/color.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor_screen/editor_frame.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"
#include "sidebar/sections.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::Rgb;
using testing::screen_pixel;

// The program's window with its sidebar on a start section.
class SidebarWindowTest : public testing::ProgramWindowTest {
 protected:
  // The same editor headless, with the program's fonts, in a window of the
  // program's size, after a few frames: where the program lays things out.
  std::unique_ptr<Editor> laid_out(const fs::path& folder, SidebarSection shown,
                                   ui::testing::FrameRecord& f) {
    harness.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    open_start_section(*e);  // as the program does when it opens an editor
    EXPECT_EQ(e->section, shown);
    ui::WindowFrame frame;
    for (int i = 0; i < 4; ++i) f = harness.frame([&](ui::Ui& root) { e->update(root, frame); });
    return e;
  }
  // Holds the keys down until `done`: the toolkit reads keys as held or
  // not each frame, so a press and release between two frames is lost.
  void hold_until(const std::string& keys, const std::function<bool()>& done) {
    x11_look::tool("xdotool", {"keydown", keys});
    x11_look::eventually(done);
    x11_look::tool("xdotool", {"keyup", keys});
  }
  ui::testing::Harness harness{{1440, 900}};
};

class SidebarProgramTest : public SidebarWindowTest {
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
    ui::testing::FrameRecord f;
    auto e = laid_out(folder, SidebarSection::chapters, f);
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

class CursorProgramTest : public SidebarWindowTest {
 protected:
  cw::testing::ScopedEnv section{"CW_START_SECTION", "cursor"};

  // The saved document's click effect as written, compact.
  static std::string stored_click_effect(const fs::path& folder) {
    const std::string text = session::testing::read_text(folder / project::project_file_name);
    auto doc = json::parse(text);
    if (!doc) return "unreadable";
    const json::Value* v = doc->get("json");
    for (const char* key : {"config", "cursor", "clickEffect"}) v = v ? v->get(key) : nullptr;
    return v ? json::to_compact(*v) : "absent";
  }
};

// The Regular tile current inside its accent edge; a real click on "Circle",
// then Ctrl+S, Ctrl+Z and Ctrl+S again, read back from the saved document.
TEST_F(CursorProgramTest, ClickEffectIsChosenSavedAndUndone) {
  const fs::path folder = package("Cursor look", session::testing::red_then_blue(1, 1), 2000);

  // Where the program lays out the tile and the choice.
  ui::Rect tile;
  ui::Rect circle;
  {
    ui::testing::FrameRecord f;
    auto e = laid_out(folder, SidebarSection::cursor, f);
    const ui::Shape* regular = f.text("Regular");
    const ui::Shape* label = f.text("Circle");
    ASSERT_TRUE(regular && label);
    const ui::Palette& p = ui::active_palette();
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
      const ui::Rect r{s->points[0], s->points[1]};
      if (s->color == p[ui::Role::surface_hover] && r.contains(regular->points[0])) tile = r;
      if (r.contains(label->points[0]) && r.height() >= 24) circle = r;
    }
    ASSERT_EQ(tile.width(), 72);
    ASSERT_GT(circle.width(), 0);
  }
  EXPECT_EQ(stored_click_effect(folder), "null");

  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  auto at = [&](ui::Vec2 v) {
    return screen_pixel(g.x + static_cast<int>(v.x), g.y + static_cast<int>(v.y));
  };
  ASSERT_TRUE(x11_look::eventually([&] {
    return at(tile.min + ui::Vec2{8, 8}).near(dark[ui::Role::surface_hover]);
  })) << "no current tile at "
      << tile.min.x << "," << tile.min.y << ": " << at(tile.min + ui::Vec2{8, 8}).text();
  bool edge = false;
  std::string seen;
  for (int dx = -1; dx <= 1 && !edge; ++dx) {
    const testing::Rgb px = at({tile.min.x + static_cast<float>(dx), tile.center().y});
    seen += " " + px.text();
    edge = px.near(dark[ui::Role::accent], 60);  // a 1.5-point line, blended
  }
  EXPECT_TRUE(edge) << "no accent edge on the Regular tile:" << seen;
  if (const char* shot = std::getenv("CW_CURSOR_SCREENSHOT")) testing::grab_screen(shot);

  // The option shows chosen (the raised fill) before the save is pressed.
  const ui::Vec2 fill = {circle.min.x + 3, circle.center().y};
  testing::click_at(g.x + static_cast<int>(circle.center().x), g.y + static_cast<int>(circle.center().y));
  ASSERT_TRUE(x11_look::eventually([&] { return at(fill).near(dark[ui::Role::surface_hover]); }))
      << at(fill).text();
  activate();
  hold_until("ctrl+s", [&] { return stored_click_effect(folder) == R"({"type":"circle"})"; });
  EXPECT_EQ(stored_click_effect(folder), R"({"type":"circle"})");

  hold_until("ctrl+z", [&] { return at(fill).near(dark[ui::Role::surface]); });
  ASSERT_TRUE(at(fill).near(dark[ui::Role::surface])) << "not undone: " << at(fill).text();
  hold_until("ctrl+s", [&] { return stored_click_effect(folder) == "null"; });
  EXPECT_EQ(stored_click_effect(folder), "null");
  proc->kill();
}

// The backdrop kind "Color" and "Randomize background color" clicked with
// the real pointer, saved with Ctrl+S and checked in project.json against
// the preview's backdrop pixel; two Ctrl+Z and Ctrl+S bring the old kind
// back in the file.
constexpr const char* first_color = "#203040";

class LookPanelProgramTest : public SidebarWindowTest {
 protected:
  cw::testing::ScopedEnv section{"CW_START_SECTION", "general"};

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
    ui::testing::FrameRecord f;
    auto e = laid_out(folder, SidebarSection::general, f);
    ui::WindowFrame frame;
    const auto body = [&](ui::Ui& root) { e->update(root, frame); };
    for (int i = 0; i < 200 && !f.text("Color"); ++i) f = harness.frame(body);
    const ui::Shape* option = f.text("Color");
    ASSERT_TRUE(option);
    color_option = option->points[0] + ui::Vec2{4, 8};
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Image))
      if (s->points[1].x - s->points[0].x > picture.width()) picture = {s->points[0], s->points[1]};
    ASSERT_GT(picture.width(), 400) << "no preview picture";
    harness.click(color_option, body);
    for (int i = 0; i < 2; ++i) f = harness.frame(body);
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
  project::Background saved;
  const auto randomized = [&] {
    saved = stored_background(folder);
    return saved.type == "color" && saved.color != first_color;
  };
  hold_until("ctrl+s", randomized);
  ASSERT_TRUE(randomized()) << "saved: " << saved.type << " " << saved.color;
  const ui::Color chosen = color_of(saved.color);
  Rgb seen;
  EXPECT_TRUE(x11_look::eventually([&] {
    seen = screen_pixel(bx, by);
    return seen.near(chosen, 2);
  })) << "the backdrop shows "
      << seen.text() << ", the file holds " << saved.color;
  if (const char* shot = std::getenv("CW_LOOK_SCREENSHOT")) testing::grab_screen(shot);

  // One key a frame: the first undo shows the old colour before the second.
  const auto first_shown = [&] { return screen_pixel(bx, by).near(color_of(first_color), 2); };
  hold_until("ctrl+z", first_shown);
  ASSERT_TRUE(first_shown()) << "the first undo did not bring " << first_color
                             << " back: " << screen_pixel(bx, by).text();
  hold_until("ctrl+z", [&] { return !first_shown(); });
  EXPECT_FALSE(first_shown()) << "the second undo left the colour";
  hold_until("ctrl+s", [&] { return stored_background(folder).type == "gradient"; });
  EXPECT_EQ(stored_background(folder).type, "gradient");
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
