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

#include "cw/export/export_job.hpp"
#include "cw/project/store.hpp"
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
  DialogSpots dialog_spots(const fs::path& folder,
                           platform::FileFilter filter = {
                               "Audio", {"*.mp3", "*.m4a", "*.wav", "*.aac", "*.mp4"}, {}}) {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    TaskRunner tasks;
    const ChooserView view{{}, temp / "home", &tasks, {}};
    platform::ChooserAsk ask;
    ask.filters = {std::move(filter)};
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

  // The program on `folder` over a session bus without the portal on it, as
  // on a bare window manager; the bus lives as long as the test.
  void start_without_portal(const fs::path& folder) {
    bus.emplace();
    ASSERT_FALSE(bus->address().empty());
    dbus.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address());
    start({folder.string()}, 1440, 900);
    window_at = window_geometry();
  }
  // In the program started on `folder`: a click on the button painted
  // headless at `button`, then a double-click on `file` in the chooser that
  // opens as `at_home` lays it out. Whether the danger colour of a refusal
  // then shows in the rows under the button (none before); the screen is
  // kept as `shot` in the test's folder (and in $CW_CHOOSER_SCREENSHOTS).
  bool refused_under_button(const fs::path& folder, ui::Vec2 button, const DialogSpots& at_home,
                            std::string_view file, const std::string& shot) {
    start_without_portal(folder);
    if (window.empty()) return false;
    const Geometry list = on_screen(at_home.list);
    const Geometry under_button{screen_x(button.x - 20), screen_y(button.y + 14), 360, 40};
    const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
    const auto refusal_shows = [&] {
      return colour_box(under_button, dark[ui::Role::danger], 24).has_value();
    };
    if (!editor_shows_red()) return false;
    EXPECT_FALSE(refusal_shows()) << "a danger colour under the button before any choice";
    move_and_click(screen_x(button.x), screen_y(button.y));
    if (!eventually([&] { return accent_in(list).has_value(); })) {
      ADD_FAILURE() << "the chooser did not open";
      return false;
    }
    move_and_click(screen_x(at_home.at(file).x), screen_y(at_home.at(file).y), "2");
    const bool refused = eventually(refusal_shows);
    grab_screen((temp / shot).string());
    if (const char* keep = std::getenv("CW_CHOOSER_SCREENSHOTS")) grab_screen(std::string(keep) + "/" + shot);
    return refused;
  }

  // A place of the window, on the screen.
  [[nodiscard]] int screen_x(float x) const { return window_at.x + static_cast<int>(x); }
  [[nodiscard]] int screen_y(float y) const { return window_at.y + static_cast<int>(y); }
  [[nodiscard]] Geometry on_screen(const ui::Rect& r) const {
    return {screen_x(r.min.x), screen_y(r.min.y), static_cast<int>(r.width()), static_cast<int>(r.height())};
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
  std::optional<cw::testing::PrivateBus> bus;
  std::optional<cw::testing::ScopedEnv> dbus;
  Geometry window_at;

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

  ASSERT_NO_FATAL_FAILURE(start_without_portal(folder));
  const Geometry list = on_screen(at_home.list);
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
  move_and_click(window_at.x + window_at.w - top / 2 - 1, window_at.y - top / 2);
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

// The tester's case: an empty ".wav" double-clicked in the program's own
// chooser is refused. The line under "Add background audio…" names it (in
// the danger colour), nothing lands in assets, project.json stays as it
// was, and the project still exports afterwards.
TEST_F(ChooserProgramTest, AFileThatIsNoSoundIsRefusedWhenChosenAndTheProjectStillExports) {
  const fs::path folder = package("Refused", session::testing::red_then_blue(6, 6), 12000);
  const fs::path user_home = temp / "home";
  fs::create_directories(user_home / "Documents");
  fs::create_directories(user_home / "Music");
  std::ofstream(user_home / "empty.wav").flush();

  const ui::Vec2 add = editor_spot(folder, "Add background audio\u2026");
  ASSERT_GT(add.x, 0) << "no Add button headless";
  const DialogSpots at_home = dialog_spots(user_home);
  ASSERT_GT(at_home.at("empty.wav").x, 0) << "no empty.wav headless";
  ASSERT_GT(at_home.list.width(), 0);
  const std::string before = project_text(folder);

  EXPECT_TRUE(refused_under_button(folder, add, at_home, "empty.wav", "refused.png"))
      << "no refusal under the button; screenshot " << (temp / "refused.png").string();
  EXPECT_FALSE(fs::exists(folder / "assets" / "empty.wav"));
  EXPECT_EQ(project_text(folder), before);

  EXPECT_TRUE(close_editor_then_program());
  EXPECT_EQ(finish(), 0);
  const std::string said = logged();
  EXPECT_NE(said.find("the program's own file chooser closes: " + (user_home / "empty.wav").string()),
            std::string::npos)
      << said;
  EXPECT_EQ(project_text(folder), before);

  // The project as the program left it exports, music and all.
  exporter::ExportSettings settings;
  settings.project_folder = folder;
  settings.output_path = temp / "out" / "Refused.mp4";
  settings.frame_rate = 10;
  settings.height = 360;
  fs::create_directories(settings.output_path.parent_path());
  auto video = exporter::render_export_video(settings, Progress());
  ASSERT_TRUE(video) << video.error();
  EXPECT_GT(fs::file_size(video->path), 0u);
}

// The backdrop's picture: text under a ".png" name, picked in the program's
// own chooser, is refused under "Choose image…"; nothing is copied and
// project.json stays as it was.
TEST_F(ChooserProgramTest, ABackdropFileThatIsNoPictureIsRefusedUnderItsButton) {
  cw::testing::ScopedEnv general{"CW_START_SECTION", "general"};
  const fs::path folder = package("Backdrop", session::testing::red_then_blue(6, 6), 12000);
  auto stored = project::load_project_folder(folder);
  ASSERT_TRUE(stored) << stored.error().to_string();
  stored->project.config.styles.background.type = "image";
  ASSERT_TRUE(project::save_project(*stored));
  const fs::path user_home = temp / "home";
  fs::create_directories(user_home / "Documents");
  fs::create_directories(user_home / "Pictures");
  std::ofstream(user_home / "notes.png") << "Shopping list: eggs, milk\n";

  const ui::Vec2 choose = editor_spot(folder, "Choose image\u2026");
  ASSERT_GT(choose.x, 0) << "no Choose image button headless";
  const DialogSpots at_home = dialog_spots(user_home, {"Image", {"*.png", "*.jpg", "*.jpeg"}, {}});
  ASSERT_GT(at_home.at("notes.png").x, 0) << "no notes.png headless";
  const std::string before = project_text(folder);

  EXPECT_TRUE(refused_under_button(folder, choose, at_home, "notes.png", "backdrop-refused.png"))
      << "no refusal under the button; screenshot " << (temp / "backdrop-refused.png").string();
  EXPECT_FALSE(fs::exists(folder / "assets" / "notes.png"));
  EXPECT_TRUE(close_editor_then_program());
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(project_text(folder), before);
}

}  // namespace
}  // namespace cw::studio
