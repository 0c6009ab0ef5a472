// The program's Audio section on the tests' X server and sound server: a
// real click on "Add background audio…" answered by a FileChooser portal
// that the test serves on its own bus with a 440 Hz file; the file comes
// into the package's assets, the preview plays it (recorded from the null
// sink's monitor), and "Mute background audio" turns its switch to the
// accent colour and the monitor silent. Controls are clicked where the
// same editor lays them out headless with the program's fonts.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/platform/file_manager.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/file_chooser_portal.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor_screen/editor_frame.hpp"
#include "preview_support.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"
#include "sidebar/sections.hpp"
#include "sidebar/sound/music_panel.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::screen_pixel;

class SoundProgramTest : public testing::ProgramWindowTest {
 protected:
  cw::testing::ScopedEnv section{"CW_START_SECTION", "audio"};
  // A point over the sidebar's section, in the window.
  static constexpr ui::Vec2 sidebar_point{1250, 500};

  // Where the editor, drawn headless at the program's size, paints `label`,
  // and the switch of the toggle row `toggle` (when given); with
  // `to_bottom`, with the sidebar scrolled to its end.
  struct Spots {
    ui::Rect label;
    ui::Rect toggle;
  };
  Spots layout(const fs::path& folder, std::string_view label, std::string_view toggle,
               const std::optional<std::string>& music, bool to_bottom = false) {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    open_start_section(*e);  // as the program does when it opens an editor
    if (music) {
      e->project().config.audio.background_audio_file_name = music;
      e->after_edit(0);
    }
    EXPECT_EQ(e->section, SidebarSection::audio);
    ui::WindowFrame frame;
    ui::testing::FrameRecord f;
    for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    if (to_bottom) {
      h.move_to(sidebar_point);
      for (int i = 0; i < 30; ++i) {
        h.scroll({0, -5});
        f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
      }
      h.leave();
      f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    }
    Spots out;
    if (const ui::Shape* l = f.text(label)) out.label = ui::Rect::from_min_size(l->points[0], {10, 10});
    if (const ui::Shape* t = toggle.empty() ? nullptr : f.text(toggle))
      for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
        if (s->points[0].x > t->points[0].x + 200 && s->points[0].y < t->points[0].y + 20 &&
            s->points[1].y > t->points[0].y && s->points[1].y - s->points[0].y < 40) {
          out.toggle = {s->points[0], s->points[1]};
          break;
        }
    return out;
  }
};

TEST_F(SoundProgramTest, AddedTrackPlaysAndMuteSilencesIt) {
  CW_REQUIRE_PULSEAUDIO();
  const fs::path folder = package("Music", session::testing::red_then_blue(6, 6), 12000);
  const fs::path tone = temp / "chosen" / "tone440.wav";
  studio::testing::make_tone(tone, 440, 20);

  const Spots before = layout(folder, "Add background audio\u2026", "", std::nullopt);
  ASSERT_GT(before.label.min.x, 0) << "no Add button headless";
  const Spots after =
      layout(folder, "Playing your track \"tone440\".", "Mute background audio", "tone440.wav", true);
  ASSERT_GT(after.toggle.width(), 0) << "no mute switch headless";

  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  cw::testing::FileChooserPortal portal(bus.address(), {platform::file_uri(tone)});
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  studio::testing::Monitor monitor;
  ASSERT_TRUE(monitor.stream);

  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // The editor is up when the sidebar's card shows where the button is.
  const int bx = g.x + static_cast<int>(before.label.min.x) + 6;
  const int by = g.y + static_cast<int>(before.label.min.y) + 6;
  const int card_x = g.x + static_cast<int>(before.label.min.x) - 20;
  const bool shown =
      x11_look::eventually([&] { return screen_pixel(card_x, by).near(dark[ui::Role::panel], 8); });
  if (!shown)
    x11_look::tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                              std::getenv("DISPLAY"), "-frames:v", "1", "/tmp/sound_not_shown.png"});
  ASSERT_TRUE(shown) << "no sidebar card at " << card_x << "," << by;
  const std::size_t quiet_from = monitor.heard();
  x11_look::tool("xdotool", {"mousemove", std::to_string(bx), std::to_string(by)});
  x11_look::tool("xdotool", {"click", "1"});

  // Copied into assets, named in the project, and heard.
  EXPECT_TRUE(x11_look::eventually([&] { return fs::is_regular_file(folder / "assets" / "tone440.wav"); }));
  // The autosave writes the project that names it.
  EXPECT_TRUE(x11_look::eventually([&] {
    std::ifstream in(folder / "project.json");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.find("backgroundAudioFileName") != std::string::npos &&
           text.find("\"tone440.wav\"") != std::string::npos;
  })) << "project.json does not name the track";
  EXPECT_TRUE(monitor.wait([&] { return monitor.samples.size() > quiet_from + 48'000 * 3; }));
  const double heard = monitor.tone_power_after(quiet_from, 440);
  EXPECT_GT(heard, 0.0001) << "the monitor heard no 440 Hz tone";
  if (const char* shot = std::getenv("CW_SOUND_SCREENSHOT"))
    x11_look::tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                              std::getenv("DISPLAY"), "-frames:v", "1", shot});

  // Mute: the switch turns accent and the monitor goes silent. The switch
  // lies below the fold: the sidebar is scrolled to its end first.
  x11_look::tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(sidebar_point.x)),
                             std::to_string(g.y + static_cast<int>(sidebar_point.y))});
  for (int i = 0; i < 6; ++i) x11_look::tool("xdotool", {"click", "--repeat", "5", "5"});
  const int sx = g.x + static_cast<int>(after.toggle.center().x);
  const int sy = g.y + static_cast<int>(after.toggle.center().y);
  x11_look::tool("xdotool", {"mousemove", std::to_string(sx), std::to_string(sy)});
  x11_look::tool("xdotool", {"click", "1"});
  const ui::Color accent = ui::Color::from_rgba_hex(0xff8a5cff);
  EXPECT_EQ(dark[ui::Role::accent], accent);
  const int track_x = g.x + static_cast<int>(after.toggle.min.x) + 4;
  const bool turned = x11_look::eventually([&] { return screen_pixel(track_x, sy).near(accent, 12); });
  if (!turned)
    x11_look::tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                              std::getenv("DISPLAY"), "-frames:v", "1", "/tmp/sound_not_muted.png"});
  EXPECT_TRUE(turned) << "switch at " << track_x << "," << sy;
  // A second after the switch shows, the mixer has had many blocks to go quiet.
  std::size_t muted_from = 0;
  ASSERT_TRUE(monitor.wait([&] {
    if (muted_from == 0) muted_from = monitor.samples.size() + 48'000 / 2;
    return monitor.samples.size() > muted_from + 48'000;
  }));
  EXPECT_LT(monitor.tone_power_after(muted_from, 440), heard / 100) << "still heard after muting";
  proc->kill();
}

// The Link tab in the program: a click into the field left of "Import", a
// link pasted with Ctrl+V, then "Import": the file a loopback server serves
// comes into the package and becomes the project's music.
TEST_F(SoundProgramTest, APastedLinkIsImportedFromTheLinkTab) {
  const fs::path folder = package("Linked", session::testing::red_then_blue(2, 2), 4000);
  const fs::path song = temp / "served" / "song.mp3";
  fs::create_directories(song.parent_path());
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", song.string()}));
  httplib::Server server;
  server.set_mount_point("/", song.parent_path().string());
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{server, serving};
  const std::string link = fmt::format("http://127.0.0.1:{}/song.mp3", port);

  // Where the tab, the field and the button are, headless with the program's fonts.
  ui::Rect tab, field, button;
  {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    open_start_section(*e);
    ui::WindowFrame frame;
    ui::testing::FrameRecord f;
    auto frames = [&] {
      for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    };
    frames();
    const ui::Shape* link_tab = f.text("Link");
    ASSERT_TRUE(link_tab);
    tab = ui::Rect::from_min_size(link_tab->points[0], {10, 10});
    music_state_of(*e).music_tab = MusicTab::link;
    frames();
    const ui::Shape* hint = f.text("https://\u2026/track.mp3");
    const ui::Shape* import = f.text("Import");
    ASSERT_TRUE(hint && import);
    field = ui::Rect::from_min_size(hint->points[0], {10, 10});
    button = ui::Rect::from_min_size(import->points[0], {10, 10});
  }

  start({folder.string()}, 1440, 900);
  const x11_look::Geometry g = window_geometry();
  auto at = [&](const ui::Rect& r, int dx) {
    return std::pair{std::to_string(g.x + static_cast<int>(r.min.x) + dx),
                     std::to_string(g.y + static_cast<int>(r.min.y) + 6)};
  };
  // The editor is up when the tab's label shows where it was laid out.
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const x11_look::Geometry label{g.x + static_cast<int>(tab.min.x), g.y + static_cast<int>(tab.min.y), 30,
                                 14};
  ASSERT_TRUE(x11_look::eventually([&] {
    return testing::colour_box(label, dark[ui::Role::text], 40) ||
           testing::colour_box(label, dark[ui::Role::text_muted], 20);
  })) << "no Link tab";
  auto click = [&](const std::pair<std::string, std::string>& p) {
    x11_look::tool("xdotool", {"mousemove", p.first, p.second});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    x11_look::tool("xdotool", {"click", "1"});
    // A busy machine may take a few frames to lay out what the click opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  };
  click(at(tab, 4));
  click(at(field, 40));
  // The link on the clipboard, pasted with Ctrl held a moment before V.
  ASSERT_TRUE(run_capture(
      Command("/bin/sh", {"-c", "printf %s \"$0\" | xclip -selection clipboard >/dev/null 2>&1", link})));
  x11_look::tool("xdotool", {"keydown", "ctrl"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  x11_look::tool("xdotool", {"key", "v"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  x11_look::tool("xdotool", {"keyup", "ctrl"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  if (const char* shot = std::getenv("CW_SOUND_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-link-pasted.png");
  click(at(button, 4));
  EXPECT_TRUE(x11_look::eventually([&] { return fs::is_regular_file(folder / "assets" / "song.mp3"); }))
      << "nothing came into assets";
  EXPECT_TRUE(x11_look::eventually([&] {
    return read_file(folder / "project.json").value_or("").find("\"song.mp3\"") != std::string::npos;
  })) << "project.json does not name the track";
  if (const char* shot = std::getenv("CW_SOUND_SCREENSHOT"))
    testing::grab_screen(std::string(shot) + "-link-imported.png");
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
