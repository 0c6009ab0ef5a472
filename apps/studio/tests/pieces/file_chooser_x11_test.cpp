// The program's own file chooser in the real program on the tests' X
// server, whose session runs no desktop portal: "Add background audio…"
// opens it, the user walks into a folder and Up again, types a folder's
// path, double-clicks a test-made tone, and the project takes the track;
// the next time it opens in that folder, and Escape leaves everything as it
// was; the window's close button closes only the chooser, and the button
// opens it again at once. Places are where the same screens lay them out headless with the
// program's fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cw/testing/env.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "pieces/file_chooser_dialog.hpp"
#include "preview_support.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"
#include "sidebar/sections.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::colour_box;
using testing::grab_screen;
using x11_look::eventually;
using x11_look::Geometry;
using x11_look::tool;

class ChooserProgramTest : public testing::ProgramWindowTest {
 protected:
  cw::testing::ScopedEnv section{"CW_START_SECTION", "audio"};

  // Where the editor, drawn headless at the program's size, paints `label`
  // (with the track `music` when given).
  ui::Vec2 editor_spot(const fs::path& folder, std::string_view label,
                       const std::optional<std::string>& music = std::nullopt) {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    open_start_section(*e);
    if (music) {
      e->project().config.audio.background_audio_file_name = music;
      e->after_edit(0);
    }
    ui::WindowFrame frame;
    ui::testing::FrameRecord f;
    for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    const ui::Shape* s = f.text(label);
    return s != nullptr ? s->points[0] + ui::Vec2{6, 6} : ui::Vec2{-1, -1};
  }

  // The chooser drawn headless at the program's size over `folder`: where
  // its texts are.
  struct DialogSpots {
    ui::testing::FrameRecord frame;
    ui::Rect list;
    [[nodiscard]] ui::Vec2 at(std::string_view text) const {
      const ui::Shape* s = frame.text(text);
      return s != nullptr ? s->points[0] + ui::Vec2{4, 6} : ui::Vec2{-1, -1};
    }
  };
  DialogSpots dialog_spots(const fs::path& folder) {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    TaskRunner tasks;
    const ChooserView view{{}, temp / "home", &tasks, {}};
    platform::ChooserAsk ask;
    ask.filters = {{"Audio", {"*.mp3", "*.m4a", "*.wav", "*.aac", "*.mp4"}, {}}};
    ask.start_folder = folder;
    ChooserDialog d = open_chooser_dialog({1, ask}, view);
    tasks.join_all();
    DialogSpots out;
    for (int i = 0; i < 3; ++i)
      out.frame = h.frame([&](ui::Ui& root) { draw_chooser_dialog(root, d, view); });
    // The list: below its head, as the dialog lays it out (the head's "Name").
    const ui::Shape* name = out.frame.text("Name");
    if (name != nullptr) out.list = {{name->points[0].x - 34, name->points[0].y + 20}, {1130, 640}};
    return out;
  }

  void move_and_click(int x, int y, const char* clicks = "1") {
    tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    tool("xdotool", {"click", "--repeat", clicks, "--delay", "120", "1"});
  }
  // The accent inside the list: the folders' icons, a selected row.
  std::optional<Geometry> accent_in(const Geometry& list) {
    const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
    return colour_box(list, dark[ui::Role::accent], 10);
  }
  std::string project_text(const fs::path& folder) {
    std::ifstream in(folder / "project.json");
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(ChooserProgramTest, WithoutAPortalTheProgramsOwnChooserBringsInTheTrack) {
  const fs::path folder = package("Music", session::testing::red_then_blue(6, 6), 12000);
  const fs::path user_home = temp / "home";
  fs::create_directories(user_home / "Documents");
  fs::create_directories(user_home / "Music" / "Old");
  std::ofstream(user_home / "Documents" / "notes.txt") << "x";
  studio::testing::make_tone(user_home / "Music" / "tone440.wav", 440, 2);

  const ui::Vec2 add = editor_spot(folder, "Add background audio\u2026");
  ASSERT_GT(add.x, 0) << "no Add button headless";
  const ui::Vec2 add_again = editor_spot(folder, "Add background audio\u2026", "tone440.wav");
  ASSERT_GT(add_again.x, 0) << "no Add button headless with the track";
  const DialogSpots at_home = dialog_spots(user_home);
  const DialogSpots in_music = dialog_spots(user_home / "Music");
  ASSERT_GT(at_home.at("Music").x, 0) << "no Music folder headless";
  ASSERT_GT(at_home.at("Up").x, 0);
  ASSERT_GT(at_home.at(user_home.string()).x, 0) << "no path field headless";
  ASSERT_GT(in_music.at("tone440.wav").x, 0);
  ASSERT_GT(at_home.list.width(), 0);

  // A session bus without the portal on it, as on a bare window manager.
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  start({folder.string()}, 1440, 900);
  const Geometry g = window_geometry();
  const auto screen_x = [&](float x) { return g.x + static_cast<int>(x); };
  const auto screen_y = [&](float y) { return g.y + static_cast<int>(y); };
  const Geometry list{screen_x(at_home.list.min.x), screen_y(at_home.list.min.y),
                      static_cast<int>(at_home.list.width()), static_cast<int>(at_home.list.height())};
  // Two folders' icons (Documents, Music) and nothing selected; one (Old)
  // in Music; a selected row: the accent across the list.
  const auto shows_home = [&] {
    auto b = accent_in(list);
    return b && b->h > 30 && b->w < 40;
  };
  const auto shows_music = [&] {
    auto b = accent_in(list);
    return b && b->h < 24 && b->w < 40;
  };
  const auto music_selected = [&] {
    auto b = accent_in(list);
    return b && b->w > 300 && b->h > 30;
  };

  ASSERT_TRUE(editor_shows_red());
  move_and_click(screen_x(add.x), screen_y(add.y));
  const bool opened = eventually(shows_home);
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS")) grab_screen(std::string(keep) + "/home.png");
  ASSERT_TRUE(opened) << "the chooser did not show the home folder";

  // Into Music with a double click, and Up again to the folder it left.
  move_and_click(screen_x(at_home.at("Music").x), screen_y(at_home.at("Music").y), "2");
  EXPECT_TRUE(eventually(shows_music)) << "no Music folder";
  move_and_click(screen_x(at_home.at("Up").x), screen_y(at_home.at("Up").y));
  EXPECT_TRUE(eventually(music_selected)) << "Up did not come back to Music";
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS")) grab_screen(std::string(keep) + "/up.png");

  // A typed path: the field's text replaced, Enter goes there.
  move_and_click(screen_x(at_home.at(user_home.string()).x), screen_y(at_home.at(user_home.string()).y));
  tool("xdotool", {"keydown", "ctrl"});
  tool("xdotool", {"key", "a"});
  tool("xdotool", {"keyup", "ctrl"});
  tool("xdotool", {"type", "--delay", "30", "~/Music"});
  tool("xdotool", {"key", "Return"});
  EXPECT_TRUE(eventually(shows_music)) << "the typed path did not lead to Music";
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS")) grab_screen(std::string(keep) + "/music.png");

  // The tone, double-clicked: copied into assets and named by the project.
  move_and_click(screen_x(in_music.at("tone440.wav").x), screen_y(in_music.at("tone440.wav").y), "2");
  EXPECT_TRUE(eventually([&] { return fs::is_regular_file(folder / "assets" / "tone440.wav"); })) << logged();
  EXPECT_TRUE(eventually([&] {
    const std::string text = project_text(folder);
    return text.find("\"backgroundAudioFileName\": \"tone440.wav\"") != std::string::npos ||
           text.find("\"backgroundAudioFileName\":\"tone440.wav\"") != std::string::npos;
  })) << "project.json does not name the track";
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS")) grab_screen(std::string(keep) + "/added.png");

  // Again: the chooser opens in the folder last chosen from; Escape
  // cancels it and nothing changes.
  const std::string before = project_text(folder);
  const auto assets = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder / "assets")) ++n;
    return n;
  };
  const std::size_t assets_before = assets();
  move_and_click(screen_x(add_again.x), screen_y(add_again.y));
  EXPECT_TRUE(eventually(shows_music)) << "the chooser did not open in Music";
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS")) grab_screen(std::string(keep) + "/again.png");
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !shows_music(); })) << "Escape left the chooser open";
  EXPECT_EQ(project_text(folder), before);
  EXPECT_EQ(assets(), assets_before);

  // The window's close button while the chooser is open closes the chooser
  // alone; the pointer comes back from the title bar to the very spot it
  // left, and the button opens the chooser again at once.
  move_and_click(screen_x(add_again.x), screen_y(add_again.y));
  EXPECT_TRUE(eventually(shows_music)) << "the chooser did not open a third time";
  const std::string extents = tool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_EQ(
      std::sscanf(extents.c_str() + extents.find('=') + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom),
      4)
      << extents;
  move_and_click(g.x + g.w - top / 2 - 1, g.y - top / 2);
  EXPECT_TRUE(eventually([&] { return !shows_music(); })) << "the window's close left the chooser open";
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS"))
    grab_screen(std::string(keep) + "/closed.png");
  EXPECT_EQ(window_geometry().w, 1440) << "the window's close left the editor";
  move_and_click(screen_x(add_again.x), screen_y(add_again.y));
  EXPECT_TRUE(eventually(shows_music)) << "the button did nothing after the window's close";
  if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS"))
    grab_screen(std::string(keep) + "/reopened.png");
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !shows_music(); })) << "Escape left the chooser open";
  EXPECT_EQ(project_text(folder), before);

  // The log, read once the program has ended: the chooser's two answers.
  EXPECT_TRUE(close_editor_then_program());
  EXPECT_EQ(finish(), 0);
  const std::string said = logged();
  EXPECT_NE(
      said.find("the program's own file chooser closes: " + (user_home / "Music" / "tone440.wav").string()),
      std::string::npos)
      << said;
  // Each of the four openings closed with its line: the track, Escape, the
  // window's close, Escape.
  const auto count = [&](const std::string& line) {
    std::size_t n = 0;
    for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("the program's own file chooser opens: "), 4u) << said;
  EXPECT_EQ(count("the program's own file chooser closes: cancelled"), 3u) << said;
  EXPECT_EQ(said.find("No file chooser is available"), std::string::npos) << said;
}

}  // namespace
}  // namespace cw::studio
