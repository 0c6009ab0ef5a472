// The real program on an X server with a window manager (Xvfb + openbox),
// looked at from outside with xdotool, xprop, xwininfo and import.
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/platform/file_manager.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/file_chooser_portal.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"
#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/preview.hpp"
#include "fixtures.hpp"
#include "pieces/prefs.hpp"
#include "pipe_tone.hpp"
#include "preview_support.hpp"
#include "session_fixture.hpp"
#include "start/start_screen.hpp"
#include "x11_look.hpp"

// Xlib last: its macros clash with the headers above.
#include "cw/testing/xdnd_source.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using session::testing::RecordingPlan;

using namespace x11_look;

// The screen's pixel at (x, y) as "(r,g,b)".
std::string pixel(int x, int y) {
  return tool("convert", {"x:root[" + fmt::format("1x1+{}+{}", x, y) + "]", "-format",
                          "(%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)])", "info:"});
}

// The shape's extents as (x, y, w, h), or none while the window has none.
std::optional<Geometry> shape_extents(const std::string& window) {
  const std::string shape = tool("xwininfo", {"-id", window, "-shape"});
  std::smatch m;
  if (shape.find("No window shape defined") != std::string::npos ||
      !std::regex_search(shape, m,
                         std::regex("Window shape extents:\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)")))
    return std::nullopt;
  return Geometry{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
}

class ProgramTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    SessionTest::SetUp();
  }
  void start(std::vector<std::string> args) {
    Command c(CW_PROGRAM, std::move(args));
    c.stdout_mode = Stdio::Pipe;
    c.stderr_mode = Stdio::Pipe;
    auto p = Process::start(c);
    ASSERT_TRUE(p) << p.error().to_string();
    proc = std::move(*p);
    // The log as it comes, so that a test can wait for the program's own
    // word on its state.
    reader = std::thread([this] {
      std::array<char, 4096> chunk{};
      for (;;) {
        const ssize_t n = ::read(proc->stdout_fd(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(log_mutex);
        log.append(chunk.data(), static_cast<std::size_t>(n));
      }
    });
    ASSERT_TRUE(eventually([&] {
      window = tool("xdotool", {"search", "--onlyvisible", "--class", "clipwright"});
      return !window.empty();
    }));
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
  }
  // The exit status, or -1 when the program did not end within the bound.
  int finish() {
    if (!eventually([&] { return proc->try_wait().value_or(std::nullopt).has_value(); })) {
      proc->kill();
      if (reader.joinable()) reader.join();
      return -1;
    }
    auto st = proc->wait();
    if (reader.joinable()) reader.join();
    return st ? st->value : -1;
  }
  void TearDown() override {
    if (proc && !proc->try_wait().value_or(std::nullopt)) proc->kill();
    if (reader.joinable()) reader.join();
  }
  // The screen grabbed into `png` once the start screen's notice above its
  // bar has joined the window's shape.
  void grab_start_notice(const std::string& png) {
    (void)eventually([&] {
      auto s = shape_extents(window);
      return s && s->y <= 648 - 8 - 28;
    });
    tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                    std::getenv("DISPLAY"), "-frames:v", "1", png});
  }

  // The window manager's close: its Alt+F4 binding acts on the focused window.
  void close() {
    activate();
    tool("xdotool", {"key", "alt+F4"});
  }
  // Leaving the editor, then the start bar's close, ends the program: its
  // exit status (-1 when it did not end, -2 when the start bar did not come).
  int leave_editor_and_close() {
    close();
    if (!eventually([&] {
          auto b = geometry(window);
          return b.w == 1200 && b.h == 720;
        }))
      return -2;
    close();
    return finish();
  }
  // The program on a new two-second project, once the editor shows in its
  // full window: the window's place (and the project's folder).
  void open_editor(const std::string& name, Geometry& g, fs::path* made = nullptr) {
    const fs::path folder = package(name, session::testing::red_then_blue(1, 1), 2000);
    if (made != nullptr) *made = folder;
    start({folder.string()});
    ASSERT_TRUE(eventually([&] {
      g = geometry(window);
      return g.w == 1440 && g.h == 900;
    }));
    ASSERT_TRUE(eventually([&] { return logged("screen: opening -> editor"); }, std::chrono::seconds(30)))
        << log_so_far();
    g = geometry(window);
  }
  bool logged(std::string_view line) {
    std::lock_guard lock(log_mutex);
    return log.find(line) != std::string::npos;
  }
  std::string log_so_far() {
    std::lock_guard lock(log_mutex);
    return log;
  }
  void activate() {
    EXPECT_TRUE(eventually([&] {
      tool("xdotool", {"windowactivate", window});
      const std::string active = tool("xdotool", {"getactivewindow"});
      return active.substr(0, active.find('\n')) == window;
    }));
  }

  cw::testing::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
  cw::testing::ScopedEnv level{"SPDLOG_LEVEL", "info"};
  // The program's own session bus: its tray and notifications stay off the desktop's.
  cw::testing::PrivateBus own_bus;
  cw::testing::ScopedEnv own_dbus{"DBUS_SESSION_BUS_ADDRESS", own_bus.address()};
  cw::testing::ScopedEnv color{"NO_COLOR", "1"};
  std::optional<Process> proc;
  std::thread reader;
  std::mutex log_mutex;
  std::string log;
  std::string window;
};

TEST_F(ProgramTest, CompactBarMovesAndCloses) {
  start({});
  EXPECT_NE(tool("xprop", {"-id", window, "WM_CLASS"}).find("\"clipwright\", \"clipwright\""),
            std::string::npos);
  EXPECT_NE(tool("xprop", {"-id", window, "WM_NAME"}).find("\"Clipwright\""), std::string::npos);
  EXPECT_NE(tool("xprop", {"-id", window, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE"), std::string::npos);
  EXPECT_NE(tool("xprop", {"-id", window, "_MOTIF_WM_HINTS"}).find("0x2, 0x0, 0x0"), std::string::npos);
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1200 && g.h == 720;
  }));
  // A drag on the bar's background (its left end, before the close button:
  // the controls' widths follow the source scan) moves the window through
  // the window manager. The pointer rests there a moment first, so the
  // press lands on a hovered background.
  // The bar widens once the source scan has named the devices, so the shape
  // is read once it has kept its place for a second.
  std::optional<Geometry> bar;
  int same = 0;
  ASSERT_TRUE(eventually([&] {
    const auto now = shape_extents(window);
    const bool kept = now && bar && now->h == 62 && now->x == bar->x && now->w == bar->w;
    same = kept ? same + 1 : 0;
    bar = now;
    return same >= 20;
  }));
  const Geometry before = geometry(window);
  const int px = before.x + bar->x + 5;
  const int py = before.y + bar->y + 31;
  // Each try presses, holds while the pointer moves for a while, and lets
  // go: a press the window manager or a slow first frame took is made again.
  bool moved = false;
  for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
    tool("xdotool", {"mousemove", std::to_string(px), std::to_string(py)});
    tool("xdotool", {"mousedown", "1"});
    for (int i = 0; i < 40 && !moved; ++i) {
      tool("xdotool", {"mousemove_relative", "--", "-3", "-2"});
      const Geometry g = geometry(window);
      moved = g.x != before.x || g.y != before.y;
      if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tool("xdotool", {"mouseup", "1"});
  }
  EXPECT_TRUE(moved);
  close();
  EXPECT_EQ(finish(), 0);
}

TEST_F(ProgramTest, ProjectArgumentOpensFullWindow) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  start({folder.string()});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  const std::string name = tool("xprop", {"-id", window, "WM_NAME", "_NET_WM_NAME"});
  // The editor draws its title in its own top bar; the window manager's bar
  // keeps the program's name.
  EXPECT_NE(name.find("_NET_WM_NAME(UTF8_STRING) = \"Clipwright\"\n"), std::string::npos) << name;
  EXPECT_NE(tool("xprop", {"-id", window, "_MOTIF_WM_HINTS"}).find("0x2, 0x0, 0x1"), std::string::npos);
  // The window shows the palette's bg around the preview (here in the top
  // bar, between its buttons and the title; the sidebar's middle is the
  // chat's card once the editor has drawn).
  // Its size and its place are two requests to the window manager, so the
  // place is read again with each look.
  // The loader's screen before the editor shows that bg too, and a close on
  // it quits: the close waits for the editor.
  ASSERT_TRUE(eventually([&] { return logged("screen: opening -> editor"); }, std::chrono::seconds(30)))
      << log_so_far();
  const auto bg = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::bg];
  const std::string want = fmt::format("({},{},{})", bg.r, bg.g, bg.b);
  EXPECT_TRUE(eventually([&] {
    const Geometry g = geometry(window);
    return pixel(g.x + 360, g.y + 28) == want;
  })) << want;
  EXPECT_EQ(leave_editor_and_close(), 0);
  // The loader opened the session on a context of its own.
  EXPECT_EQ(log.find("opens on the UI thread"), std::string::npos) << log;
  auto prefs = deserialize_prefs(read_file(temp / "config" / "Clipwright" / "prefs.json").value_or(""));
  ASSERT_TRUE(prefs);
  ASSERT_FALSE(prefs->recent.empty());
  EXPECT_EQ(prefs->recent.front(), folder);
}

// A folder given with a trailing separator is named by its last part.
TEST_F(ProgramTest, AFolderWithATrailingSeparatorIsNamed) {
  fs::create_directories(temp / "Plain folder");
  start({(temp / "Plain folder").string() + "/"});
  const std::string notice = "start: notice: \u201cPlain folder\u201d has no recording in it";
  ASSERT_TRUE(eventually([&] { return logged(notice); }, std::chrono::seconds(20))) << log_so_far();
  grab_start_notice("/tmp/plain_folder_notice.png");
  close();
  EXPECT_EQ(finish(), 0);
}

// The recording choices the last run kept: system audio stays on, and a
// microphone that is gone gives way to the system default with a notice.
TEST_F(ProgramTest, KeptRecordingChoicesAndAGoneMicrophone) {
  fs::create_directories(temp / "config" / "Clipwright");
  ASSERT_TRUE(write_file_atomic(temp / "config" / "Clipwright" / "prefs.json",
                                R"({"recent": [], "microphone": "alsa_input.gone", "system_audio": true})"));
  start({});
  ASSERT_TRUE(
      eventually([&] { return logged(std::string("start: notice: ") + std::string(kKeptMicrophoneGone)); },
                 std::chrono::seconds(20)))
      << log_so_far();
  grab_start_notice("/tmp/kept_microphone_gone.png");
  close();
  EXPECT_EQ(finish(), 0);
  auto prefs = deserialize_prefs(read_file(temp / "config" / "Clipwright" / "prefs.json").value_or(""));
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->microphone, "default");
  EXPECT_TRUE(prefs->system_audio);
}

TEST_F(ProgramTest, DamagedPackageShowsShapedDialog) {
  const fs::path folder = package("Broken", session::testing::red_then_blue(1, 1), 2000);
  std::ofstream(folder / "project.json") << "{ nope";
  start({folder.string()});
  // The window is shaped to the dialog's 444 x 197 card over the start bar it
  // came back to, not a whole opaque window. The card settles once its fonts
  // are baked, so the extents are looked at until they hold.
  std::string shape;
  const auto shaped = [&]() -> bool {
    shape = tool("xwininfo", {"-id", window, "-shape"});
    std::smatch m;
    if (shape.find("No window shape defined") != std::string::npos ||
        !std::regex_search(shape, m, std::regex("Window shape extents:\\s+(\\d+)x(\\d+)"))) {
      return false;
    }
    const int w = std::stoi(m[1]), h = std::stoi(m[2]);
    return w >= 444 && w < 1200 && h >= 197 && h < 720;
  };
  ASSERT_TRUE(eventually(shaped)) << shape;
  activate();
  tool("xdotool", {"key", "Escape"});
  close();
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(log.find("error dialog closed"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not open " + folder.string() + ":\n"), std::string::npos) << log;
}

std::string rgb_text(ui::Color c) {
  return fmt::format("({},{},{})", c.r, c.g, c.b);
}
// Whether some pixel of the rectangle has exactly the colour.
bool area_has(const Geometry& r, ui::Color c) {
  const std::string txt =
      tool("convert", {"x:root[" + fmt::format("{}x{}+{}+{}", r.w, r.h, r.x, r.y) + "]", "txt:-"});
  return txt.find(fmt::format("srgb({},{},{})", c.r, c.g, c.b)) != std::string::npos;
}

void click_at(int x, int y) {
  tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

TEST_F(ProgramTest, StartScreenShapeChoosersNoticeAndMeter) {
  const ui::Palette& p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  testing::PipeTone tone(0.5);
  ASSERT_TRUE(tone.ok());
  cw::testing::ScopedEnv mic("CW_TEST_MIC", "Pipe");
  start({});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1200 && g.h == 720;
  }));
  const Geometry win = geometry(window);
  // The shape is the bar: 62 high, 10 above the bottom, centred.
  std::optional<Geometry> bar;
  ASSERT_TRUE(eventually([&] {
    bar = shape_extents(window);
    return bar && bar->h == 62 && bar->y == 648 && std::abs(bar->x - (1200 - bar->w) / 2) <= 1 &&
           bar->w > 800;
  })) << (bar ? fmt::format("{}x{}+{}+{}", bar->w, bar->h, bar->x, bar->y) : "none");
  const int left = win.x + bar->x;
  const int cy = win.y + bar->y + 31;
  // The microphone's capsule fills with green while the tone plays.
  const Geometry mic_area{left + 380, cy - 17, 400, 34};
  EXPECT_TRUE(eventually([&] { return area_has(mic_area, p.colors[25]); }));

  // Device: no device by cable, so its notice, which the shape lets show.
  click_at(left + 14 + 51 + 3 * 76 + 33, cy);
  EXPECT_TRUE(eventually([&] {
    auto s = shape_extents(window);
    return s && s->y <= 648 - 8 - 28;
  }));
  const std::string bg = rgb_text(p.colors[27]);
  EXPECT_TRUE(eventually([&] { return pixel(win.x + 600, win.y + 648 - 8 - 28 + 2) == bg; }))
      << pixel(win.x + 600, win.y + 648 - 8 - 28 + 2) << " want " << bg;
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", "/tmp/start_screen_notice.png"});

  // A chooser's popup joins the shape above the bar.
  click_at(left + 400, cy);
  EXPECT_TRUE(eventually([&] {
    auto s = shape_extents(window);
    return s && s->y < 648 - 20;
  }));
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", "/tmp/start_screen_popup.png"});
  close();
  EXPECT_EQ(finish(), 0);
}

// The start screen's cards, each clicked once with no retry: a recent
// project's card opens it, and (a fresh start on the templates tab) the
// first template's card makes its project and opens it.
TEST_F(ProgramTest, StartScreenCardsOpenOnOneClick) {
  const fs::path folder =
      package("Recent one", studio::testing::red_blue_with_tone(), 2000, session::testing::plain_full_frame);
  fs::create_directories(temp / "config" / "Clipwright");
  Prefs prefs;
  prefs.recent = {folder};
  std::ofstream(temp / "config" / "Clipwright" / "prefs.json") << serialize_prefs(prefs);
  const fs::path home = temp / "home";
  fs::create_directories(home);
  cw::testing::ScopedEnv home_env("HOME", home.string());
  // The window and the shape of the bar (with the strip above it when
  // `strip` is open from the start).
  auto start_bar = [&](bool strip = false) -> std::optional<std::pair<Geometry, Geometry>> {
    const int shape_y = strip ? 648 - 8 - 220 : 648;
    if (!eventually([&] {
          auto g = geometry(window);
          return g.w == 1200 && g.h == 720;
        }))
      return std::nullopt;
    const Geometry win = geometry(window);
    std::optional<Geometry> bar;
    std::optional<Geometry> last;
    int same = 0;
    // The bar once it has kept its place (it widens as the devices are named).
    if (!eventually([&] {
          bar = shape_extents(window);
          const bool kept = bar && bar->y == shape_y && bar->y + bar->h == 710 && last && bar->x == last->x &&
                            bar->w == last->w;
          same = kept ? same + 1 : 0;
          last = bar;
          return same >= 5;
        }))
      return std::nullopt;
    return std::pair{win, *bar};
  };
  // The first card's thumbnail centre, under the 28-point header of the
  // 220-point strip 8 above the bar.
  auto first_card = [](const Geometry& win, const Geometry& bar) {
    return std::pair{win.x + bar.x + 14 + 88, win.y + 648 - 8 - 220 + 14 + 28 + 6 + 55};
  };
  auto opened = [&](std::string_view what) {
    return eventually([&] {
      auto g = geometry(window);
      return logged(what) && g.w == 1440 && g.h == 900;
    });
  };

  start({});
  auto shown = start_bar();
  ASSERT_TRUE(shown);
  auto [win, bar] = *shown;
  click_at(win.x + bar.x + bar.w - 14 - 64 - 10 - 15, win.y + 648 + 31);
  // The strip joins the window's shape above the bar.
  ASSERT_TRUE(eventually([&] {
    auto s = shape_extents(window);
    return s && s->y <= 648 - 8 - 220;
  }));
  const auto [cx, cy] = first_card(win, bar);
  // A person's pointer comes to the card and rests on it before the click.
  tool("xdotool", {"mousemove", std::to_string(cx), std::to_string(cy)});
  tool("xdotool", {"click", "1"});
  EXPECT_TRUE(opened("job open-project started for " + folder.string())) << log_so_far();
  proc->kill();
  finish();

  cw::testing::ScopedEnv tab("CW_SHOW_TEMPLATES", "1");
  log.clear();
  // Away again: resting on a card of the strip, the pointer would show its
  // hover text, which joins the window's shape above the strip.
  tool("xdotool", {"mousemove", "0", "0"});
  start({});
  shown = start_bar(true);
  ASSERT_TRUE(shown);
  std::tie(win, bar) = *shown;
  const auto [tx, ty] = first_card(win, bar);
  tool("xdotool", {"mousemove", std::to_string(tx), std::to_string(ty)});
  tool("xdotool", {"click", "1"});
  EXPECT_TRUE(opened("job open-project started for template:")) << log_so_far();
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", (temp / "template_opened.png").string()});
  if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT"))
    fs::copy_file(temp / "template_opened.png", keep, fs::copy_options::overwrite_existing);
}

// The New project screen from the switch, and a video chosen in the portal
// the test serves on its own bus, made into a project and opened.
TEST_F(ProgramTest, NewProjectScreenChoosesAVideo) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const fs::path video = temp / "chosen clip.mp4";
  auto made =
      media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=10:duration=1", "-c:v",
                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()});
  ASSERT_TRUE(made) << made.error();
  cw::testing::FileChooserPortal portal(bus.address(), {platform::file_uri(video)});
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  cw::testing::ScopedEnv start_new("CW_START_NEW", "");
  cw::testing::ScopedEnv home("HOME", (temp / "home").string());
  cw::testing::ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
  start({});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  EXPECT_TRUE(eventually([&] {
    return tool("xprop", {"-id", window, "WM_NAME"}).find("\"New project\"") != std::string::npos;
  }));
  const Geometry g = geometry(window);
  const auto p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  auto pixel_near = [&](int x, int y, ui::Color want) {
    const std::string crop = fmt::format("1x1+{}+{}", g.x + x, g.y + y);
    const std::string px = tool("convert", {"x:root[" + crop + "]", "-format",
                                            "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
    int r = -1, gg = -1, b = -1;
    if (std::sscanf(px.c_str(), "%d %d %d", &r, &gg, &b) != 3) return false;
    return std::abs(r - want.r) <= 24 && std::abs(gg - want.g) <= 24 && std::abs(b - want.b) <= 24;
  };
  // The drop zone (640 x 440 at the centre): a dash of its top edge in
  // `border`, the gap after it in `bg`.
  EXPECT_TRUE(eventually(
      [&] { return pixel_near(403, 230, p[ui::Role::border]) && pixel_near(411, 230, p[ui::Role::bg]); }));
  activate();
  tool("xdotool", {"mousemove", std::to_string(g.x + 618), std::to_string(g.y + 451)});
  tool("xdotool", {"click", "1"});
  // The loader imports the chosen video; the editor opens its new project.
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(temp / "home/Clipwright Projects/chosen clip.clipwright/project.json", ec);
  }));
  // The editor shows it: the screen's title is gone and the editor's top bar
  // is drawn (where the button was, the preview shows the video's picture).
  ASSERT_TRUE(eventually([&] { return logged("screen: opening -> editor"); }, std::chrono::seconds(30)))
      << log_so_far();
  EXPECT_TRUE(eventually([&] {
    return tool("xprop", {"-id", window, "_NET_WM_NAME"}).find("New project") == std::string::npos &&
           pixel_near(360, 28, p[ui::Role::bg]) && !pixel_near(618, 451, p[ui::Role::border]);
  }));
  EXPECT_EQ(portal.parent(), fmt::format("x11:{:x}", std::stoul(window)));
  EXPECT_EQ(leave_editor_and_close(), 0);
  EXPECT_NE(log.find("job for " + video.string() + " ended"), std::string::npos) << log;
}

// A second video dragged from a test XDND source over the open project:
// the hint shows while it hovers, the drop appends it.
TEST_F(ProgramTest, DraggedVideoShowsTheHintAndJoinsTheProject) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  const auto before = project::load_project_folder(folder);
  ASSERT_TRUE(before);
  const std::size_t slices = before->project.scenes.front().slices.size();
  const fs::path video = temp / "second clip.mp4";
  auto made =
      media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=10:duration=1", "-c:v",
                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()});
  ASSERT_TRUE(made) << made.error();
  start({folder.string()});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  const Geometry g = geometry(window);
  const auto p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const std::string accent = rgb_text(p[ui::Role::accent]);
  // The outline is 10 points in from the left edge while the drag hovers
  // (looked for in a small strip there, where the window is now).
  auto outline_shown = [&] {
    const Geometry now = geometry(window);
    return area_has({now.x + 8, now.y + 440, 5, 20}, p[ui::Role::accent]);
  };
  ASSERT_TRUE(eventually([&] { return logged("screen: opening -> editor"); }, std::chrono::seconds(30)))
      << log_so_far();
  // The editor is up once its picture (red, then blue) shows in the preview.
  const ui::Rect area{{16, 56 + 4 + crop_row_height}, {1440 - 430 - 8, 900 - 280 - 8}};
  const ui::Vec2 middle = fit_preview(area, 1920.0 / 1080.0, 1).center();
  ASSERT_TRUE(eventually(
      [&] {
        int r = 0, gr = 0, b = 0;
        const std::string px = pixel(g.x + static_cast<int>(middle.x), g.y + static_cast<int>(middle.y));
        return std::sscanf(px.c_str(), "(%d,%d,%d)", &r, &gr, &b) == 3 && gr < 60 && (r > 200 || b > 200);
      },
      std::chrono::seconds(30)));
  // The sidebar's card, which the hint's veil darkens.
  const std::string card = pixel(g.x + 1200, g.y + 450);
  EXPECT_FALSE(outline_shown());

  // The window takes drags through the program's own proxy.
  ASSERT_TRUE(eventually([&] {
    return tool("xprop", {"-id", window, "XdndProxy"}).find("window id") != std::string::npos;
  })) << tool("xprop", {"-id", window});
  cw::testing::XdndSource drag(platform::file_uri(video) + "\r\n");
  ASSERT_TRUE(drag.ready());
  const unsigned long id = std::stoul(window);
  int step = 0;
  bool accepted = false;
  EXPECT_TRUE(eventually(
      [&] {
        auto answer = drag.move_over(id, g.x + 700 + (step++ % 7), g.y + 400);
        accepted = answer && answer->accepted;
        return accepted && outline_shown() && pixel(g.x + 1200, g.y + 450) != card;
      },
      std::chrono::seconds(30)))
      << "accepted " << accepted << ", at the edge " << pixel(g.x + 10, g.y + 450) << ", want " << accent
      << "\n"
      << log_so_far();
  EXPECT_EQ(drag.drop(), std::optional<bool>(true));
  // The appender joins it; the editor comes back without the hint.
  EXPECT_TRUE(eventually([&] {
    const auto after = project::load_project_folder(folder);
    return after && after->project.scenes.front().slices.size() == slices + 1;
  }));
  EXPECT_TRUE(eventually([&] { return pixel(g.x + 1200, g.y + 450) == card; }));
  EXPECT_FALSE(outline_shown());
  EXPECT_EQ(leave_editor_and_close(), 0);
  EXPECT_NE(log.find("1 item(s) dragged over the window"), std::string::npos) << log;
  EXPECT_NE(log.find("project appender started: " + video.string()), std::string::npos) << log;
  EXPECT_NE(log.find("project appender ended for " + folder.string()), std::string::npos) << log;
}

// The Agent section's chat, which the editor opens on: Ctrl+L gives its
// prompt the keys, typed text enables Send (the accent), Return sends it,
// and this build's hosted assistant, which has no backend, refuses it with
// its reason in the danger colour before anything is sent: the words stay
// in the prompt, with no request frame in the chat.
TEST_F(ProgramTest, TheChatTakesARequestAndShowsTheAnswer) {
  Geometry g;
  ASSERT_NO_FATAL_FAILURE(open_editor("Chat", g));
  const auto p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // The card right of the section tabs, down to the window's foot.
  const Geometry card{g.x + 1080, g.y + 100, 340, 790};
  EXPECT_FALSE(area_has(card, p[ui::Role::danger]));
  // The conversation's top, under the header: suggestions on the surface until a request shows.
  const Geometry chat_top{g.x + 1080, g.y + 130, 340, 250};
  EXPECT_FALSE(area_has(chat_top, p[ui::Role::surface_hover]));
  activate();
  // A key is read as held or not each frame: each is held until it shows.
  ASSERT_TRUE(eventually(
      [&] {
        tool("xdotool", {"keydown", "ctrl"});
        tool("xdotool", {"keydown", "l"});
        tool("xdotool", {"keyup", "l"});
        tool("xdotool", {"keyup", "ctrl"});
        tool("xdotool", {"type", "--delay", "60", "Zoom in"});
        return eventually([&] { return area_has(card, p[ui::Role::accent]); }, std::chrono::seconds(5));
      },
      std::chrono::seconds(30)))
      << "Send never took the accent";
  EXPECT_TRUE(eventually(
      [&] {
        tool("xdotool", {"keydown", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        tool("xdotool", {"keyup", "Return"});
        return eventually([&] { return area_has(card, p[ui::Role::danger]); }, std::chrono::seconds(5));
      },
      std::chrono::seconds(30)))
      << log_so_far();
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", (temp / "chat.png").string()});
  EXPECT_FALSE(area_has(chat_top, p[ui::Role::surface_hover])) << "no request frame";
  EXPECT_EQ(leave_editor_and_close(), 0);
}

// The editor left alone in the real program keeps looking at project.json
// once a second: a change made outside is reloaded with no input at all.
TEST_F(ProgramTest, AnIdleEditorReloadsAnOutsideChange) {
  Geometry g;
  fs::path folder;
  ASSERT_NO_FATAL_FAILURE(open_editor("Idle", g, &folder));
  // Well after the editor's first frames have settled.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto stored = project::load_project_folder(folder);
  ASSERT_TRUE(stored);
  stored->project.config.styles.background.type = "color";
  ASSERT_TRUE(project::save_project(*stored));
  EXPECT_TRUE(eventually([&] { return logged(folder.string() + " changed on disk: reloaded"); },
                         std::chrono::seconds(5)))
      << log_so_far();
  EXPECT_EQ(leave_editor_and_close(), 0);
}

// The bounds of the pixels of the rectangle that have exactly the colour,
// on the screen, over the rows with at least `per_row` such pixels (a
// filled shape's rows, not a text's stray edge pixels); none when no row
// has them.
std::optional<Geometry> area_bounds(const Geometry& r, ui::Color c, int per_row = 1) {
  const std::string txt =
      tool("convert", {"x:root[" + fmt::format("{}x{}+{}+{}", r.w, r.h, r.x, r.y) + "]", "txt:-"});
  const std::string want = fmt::format("srgb({},{},{})", c.r, c.g, c.b);
  struct Row {
    int count = 0, x0 = 0, x1 = 0;
  };
  std::map<int, Row> rows;
  std::size_t at = 0;
  while ((at = txt.find(want, at)) != std::string::npos) {
    const std::size_t line = txt.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
    int x = 0, y = 0;
    if (std::sscanf(txt.c_str() + line, "%d,%d:", &x, &y) == 2) {
      Row& row = rows[y];
      row.x0 = row.count == 0 ? x : std::min(row.x0, x);
      row.x1 = row.count == 0 ? x : std::max(row.x1, x);
      ++row.count;
    }
    at += want.size();
  }
  int x0 = r.w, y0 = r.h, x1 = -1, y1 = -1;
  for (const auto& [y, row] : rows) {
    if (row.count < per_row) continue;
    x0 = std::min(x0, row.x0);
    x1 = std::max(x1, row.x1);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  if (x1 < 0) return std::nullopt;
  return Geometry{r.x + x0, r.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The chat's model menu opened with a click on its button at the foot of
// the prompt box: its four rows, the current one checked in the light
// accent, in a popup above the button and wholly inside the window.
TEST_F(ProgramTest, TheModelMenuOpensAboveItsButtonInsideTheWindow) {
  Geometry g;
  ASSERT_NO_FATAL_FAILURE(open_editor("Models", g));
  const auto p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // The model button is the raised surface at the prompt box's lower left
  // (the send button, at its right, is left out; text edges are no rows).
  const Geometry foot{g.x + 1070, g.y + 800, 200, 90};
  // The box settles once the conversation has measured it: the button is
  // read until it keeps its place.
  std::optional<Geometry> button;
  ASSERT_TRUE(eventually([&] {
    const auto now = area_bounds(foot, p[ui::Role::surface_hover], 20);
    const bool kept = now && button && now->y == button->y && now->x == button->x;
    button = now;
    return kept;
  }));
  // The sidebar's card, right of the section tabs, above the button.
  const Geometry column{g.x + 1056, g.y + 56, 384, button->y - g.y - 56};
  EXPECT_FALSE(area_has(column, p[ui::Role::accent_hover])) << "a check before the menu opened";
  activate();
  // The pointer comes to the button and rests there before the press; the
  // button is held for a few frames.
  const int cx = button->x + button->w / 2;
  const int cy = button->y + button->h / 2;
  tool("xdotool", {"mousemove", std::to_string(cx), std::to_string(cy)});
  tool("xdotool", {"mousedown", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tool("xdotool", {"mouseup", "1"});
  const bool opened = eventually([&] { return area_has(column, p[ui::Role::accent_hover]); });
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", (temp / "model_menu.png").string()});
  if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT"))
    fs::copy_file(temp / "model_menu.png", keep, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(opened) << "no menu";
  // The check, above the button; the popup's outline right of it and above
  // it, both inside the window; and the popup's fill over the prompt box
  // just above the button (a popup clipped to the conversation would leave
  // the box's surface there).
  const auto check = area_bounds(column, p[ui::Role::accent_hover]);
  ASSERT_TRUE(check);
  EXPECT_LT(check->y + check->h, button->y);
  const auto right = area_bounds({check->x + check->w, check->y + check->h / 2, 40, 1}, p[ui::Role::border]);
  ASSERT_TRUE(right) << "no outline right of the check";
  EXPECT_LT(right->x, g.x + g.w);
  const auto top = area_bounds({check->x + check->w / 2, g.y, 1, check->y - g.y}, p[ui::Role::border]);
  ASSERT_TRUE(top) << "no outline above the check";
  EXPECT_GT(top->y + top->h - 1, g.y);
  EXPECT_EQ(pixel(button->x + 20, button->y - 12), rgb_text(p[ui::Role::panel]));
  EXPECT_EQ(leave_editor_and_close(), 0);
}

TEST(Program, OldGlRefused) {
  CW_REQUIRE_X11();
  cw::testing::ScopedEnv gl("MESA_GL_VERSION_OVERRIDE", "3.0");
  auto out = run_capture(Command(CW_PROGRAM));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.value, 1);
  EXPECT_NE(out->stderr_bytes.find("GLX"), std::string::npos) << out->stderr_bytes;
}

// The red-then-blue screen filling the frame, with a 440 Hz microphone:
// its picture inside the image rectangle the editor's layout gives, the
// panels' colour just outside; a click plays it, blue and with its sound.
TEST_F(ProgramTest, EditorShowsTheFrameAndPlaysItOnAClick) {
  CW_REQUIRE_PULSEAUDIO();
  RecordingPlan plan;
  plan.microphone_file = "mic.wav";
  const fs::path folder = package("Playing", studio::testing::red_blue_with_tone(), 2000,
                                  session::testing::plain_full_frame, plan);
  start({folder.string()});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  const Geometry g = geometry(window);
  // The central area: left of the 430-wide sidebar, between the 56-high top
  // bar and the 280-high timeline, less its margins and the crop row.
  const ui::Rect area{{16, 56 + 4 + crop_row_height}, {1440 - 430 - 8, 900 - 280 - 8}};
  const ui::Rect image = fit_preview(area, 1920.0 / 1080.0, 1);
  auto at = [&](float x, float y) { return pixel(g.x + static_cast<int>(x), g.y + static_cast<int>(y)); };
  const auto bg = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::bg];
  const std::string panel = fmt::format("({},{},{})", bg.r, bg.g, bg.b);
  auto reddish = [](const std::string& px) {
    int r = 0, gr = 0, b = 0;
    return std::sscanf(px.c_str(), "(%d,%d,%d)", &r, &gr, &b) == 3 && r > 200 && gr < 60 && b < 60;
  };
  auto bluish = [](const std::string& px) {
    int r = 0, gr = 0, b = 0;
    return std::sscanf(px.c_str(), "(%d,%d,%d)", &r, &gr, &b) == 3 && r < 60 && gr < 60 && b > 200;
  };
  const ui::Vec2 c = image.center();
  ASSERT_TRUE(eventually([&] { return reddish(at(c.x, c.y)); })) << at(c.x, c.y);
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", (temp / "editor.png").string()});
  for (auto [x, y] :
       {std::pair{image.min.x + 2, image.min.y + 2}, std::pair{image.max.x - 3, image.max.y - 3}})
    EXPECT_TRUE(reddish(at(x, y))) << x << "," << y << " " << at(x, y);
  // Left of the image above the tool bar, which floats over the area's middle.
  for (auto [x, y] : {std::pair{image.min.x - 3, image.min.y + 10}, std::pair{image.max.x + 2, c.y}})
    EXPECT_EQ(at(x, y), panel) << x << "," << y;

  testing::Monitor monitor;
  ASSERT_TRUE(monitor.stream);
  const std::size_t started_at = monitor.heard();
  tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(c.x)),
                   std::to_string(g.y + static_cast<int>(c.y)), "click", "1"});
  EXPECT_TRUE(eventually([&] { return bluish(at(c.x, c.y)); })) << at(c.x, c.y);
  ASSERT_TRUE(monitor.wait([&] { return monitor.samples.size() >= started_at + 48'000; }));
  EXPECT_GT(monitor.tone_power_after(started_at, 440), 0.0005);
  close();
  ASSERT_TRUE(eventually([&] { return geometry(window).w == 1200; }));
  close();
  EXPECT_EQ(finish(), 0);
}

// A project made from a video (whose name holds "#" and "%"), closed and
// opened again: playing shows the video's pictures one after another, and
// the picture where it stops is the one of the time it stopped at.
TEST_F(ProgramTest, AReopenedVideoProjectPlaysItsPictures) {
  constexpr int fps = 30;
  cw::testing::ScopedEnv home("HOME", (temp / "home").string());
  cw::testing::ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
  const fs::path video = temp / "take #1 50%.mp4";
  // Frame n shows red 16 + 32 (n mod 8), green 16 + 32 (n div 8 mod 8), blue 16 + 32 (n div 64 mod 8).
  auto made = media::testing::ffmpeg(
      {"-f", "lavfi", "-i",
       fmt::format("color=c=black:s=1280x720:r={}:d=6,format=gbrp,geq=r='16+32*mod(N\\,8)':"
                   "g='16+32*mod(floor(N/8)\\,8)':b='16+32*mod(floor(N/64)\\,8)'",
                   fps),
       "-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", video.string()});
  ASSERT_TRUE(made) << made.error();
  const fs::path folder = temp / "home/Clipwright Projects/take #1 50%.clipwright";
  const ui::Rect area{{16, 56 + 4 + crop_row_height}, {1440 - 430 - 8, 900 - 280 - 8}};
  const ui::Vec2 middle = fit_preview(area, 1280.0 / 720.0, 1).center();
  // The frame index the preview's middle shows, or -1 for another colour.
  auto shown = [&](const Geometry& g) {
    int r = 0, gr = 0, b = 0;
    const std::string px = pixel(g.x + static_cast<int>(middle.x), g.y + static_cast<int>(middle.y));
    if (std::sscanf(px.c_str(), "(%d,%d,%d)", &r, &gr, &b) != 3) return -1;
    auto off_grid = [](int v) {
      return std::abs((v - 16) - 32 * static_cast<int>(std::lround((v - 16) / 32.0)));
    };
    if (off_grid(r) > 8 || off_grid(gr) > 8 || off_grid(b) > 8) return -1;
    return media::testing::frame_index_of(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(gr),
                                          static_cast<std::uint8_t>(b));
  };
  auto editor_up = [&] {
    EXPECT_TRUE(eventually([&] {
      auto g = geometry(window);
      return g.w == 1440 && g.h == 900;
    }));
    EXPECT_TRUE(eventually([&] { return logged("screen: opening -> editor"); }, std::chrono::seconds(30)))
        << log_so_far();
  };

  // The video becomes a project; its first picture shows.
  start({video.string()});
  editor_up();
  EXPECT_TRUE(eventually([&] { return shown(geometry(window)) == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(leave_editor_and_close(), 0);
  ASSERT_TRUE(fs::exists(folder / "project.json")) << log_so_far();

  // Opened again, it plays: the pictures go forward past two seconds.
  log.clear();
  start({folder.string()});
  editor_up();
  const Geometry g = geometry(window);
  ASSERT_TRUE(eventually([&] { return shown(g) == 0; }, std::chrono::seconds(30)))
      << pixel(g.x + 700, g.y + 400);
  activate();
  tool("xdotool", {"key", "space"});
  std::vector<int> seen;
  EXPECT_TRUE(eventually(
      [&] {
        const int at = shown(g);
        if (at >= 0 && (seen.empty() || seen.back() != at)) seen.push_back(at);
        return at >= 2 * fps;
      },
      std::chrono::seconds(30)))
      << "pictures seen: " << fmt::format("{}", fmt::join(seen, " "));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << fmt::format("{}", fmt::join(seen, " "));
  EXPECT_GE(seen.size(), 3u) << "the picture moved on while playing";
  tool("xdotool", {"key", "space"});
  // Stopped: the picture holds; the position saved on leaving is its time.
  int held = -1;
  EXPECT_TRUE(eventually([&] {
    const int a = shown(g);
    const int b = shown(g);
    held = a;
    return a >= 2 * fps && a == b;
  }));
  // Ctrl+S (the modifier down first) saves the playhead's time with the project.
  tool("xdotool", {"keydown", "ctrl", "sleep", "0.1", "key", "s", "sleep", "0.1", "keyup", "ctrl"});
  std::optional<double> position;
  EXPECT_TRUE(eventually([&] {
    auto saved = project::load_project_folder(folder);
    const json::Value* p = saved ? saved->project.data.find(playback_position_key) : nullptr;
    if (p && p->is_number()) position = p->as_number();
    return position.has_value();
  }));
  ASSERT_TRUE(position);
  EXPECT_NEAR(held, *position * fps / 1000, 2) << *position << " ms";
  EXPECT_EQ(leave_editor_and_close(), 0);
}

// The editor's controls in the real program: the tool bar's colours at the
// preview's left, Export at rest and under the pointer; a crop dragged on
// the preview and applied with Return reaches project.json by the autosave;
// a title typed over the old one and confirmed renames the folder and the
// recent list has it.
TEST_F(ProgramTest, EditorControlsCropAndRename) {
  const fs::path folder =
      package("Controls", studio::testing::red_blue_with_tone(), 2000, session::testing::plain_full_frame);
  cw::testing::ScopedEnv crop("CW_START_CROP", "1");
  start({folder.string()});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  const Geometry g = geometry(window);
  auto at = [&](float x, float y) { return pixel(g.x + static_cast<int>(x), g.y + static_cast<int>(y)); };
  auto hex = [](ui::Color c) { return fmt::format("({},{},{})", c.r, c.g, c.b); };
  const ui::Palette p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const ui::Rect area{{16, 56 + 4 + crop_row_height}, {1440 - 430 - 8, 900 - 280 - 8}};
  const ui::Rect image = fit_preview(area, 1920.0 / 1080.0, 1);
  // Six buttons: 300 high, centred on the area, 56 wide at its left plus 4.
  const float bar_top = area.center().y - 150;
  ASSERT_TRUE(eventually([&] { return at(area.min.x + 4 + 2, bar_top + 150) == hex(p[ui::Role::panel]); }))
      << at(area.min.x + 4 + 2, bar_top + 150);
  EXPECT_EQ(at(area.min.x + 4, bar_top + 150), hex(p[ui::Role::border]));
  // Export: 36 × 32, right of it 6 + 8 and the 30-wide toggle at the bar's right margin.
  const ui::Vec2 export_corner{1440 - 16 - 30 - 8 - 6 - 36 + 3, 12 + 3};
  EXPECT_EQ(at(export_corner.x, export_corner.y), hex(p[ui::Role::surface]));
  tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(export_corner.x) + 5),
                   std::to_string(g.y + static_cast<int>(export_corner.y) + 5)});
  EXPECT_TRUE(eventually([&] { return at(export_corner.x, export_corner.y) == hex(p[ui::Role::accent]); }))
      << at(export_corner.x, export_corner.y);
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", (temp / "controls.png").string()});
  if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT"))
    fs::copy_file(temp / "controls.png", keep, fs::copy_options::overwrite_existing);

  // The crop's right edge (the image's, at first) dragged 200 points left, then Return.
  auto move = [&](float x, float y) {
    tool("xdotool",
         {"mousemove", std::to_string(g.x + static_cast<int>(x)), std::to_string(g.y + static_cast<int>(y))});
  };
  activate();
  const float y = image.center().y;
  move(image.max.x - 2, y);
  tool("xdotool", {"mousedown", "1"});
  for (int i = 1; i <= 10; ++i) move(image.max.x - 2 - 20.0f * static_cast<float>(i), y);
  tool("xdotool", {"mouseup", "1"});
  tool("xdotool", {"key", "Return"});
  auto stored_width = [&]() -> double {
    auto loaded = project::load_project_folder(folder);
    return loaded ? loaded->project.config.crop.rect01.width : 1.0;
  };
  EXPECT_TRUE(eventually([&] { return stored_width() < 0.9; })) << stored_width();

  // The title in the middle of the top bar: a click, Ctrl+A, a new name
  // typed and its last letter taken back, Return. The field, not the
  // editor's keys, gets Ctrl+A and BackSpace.
  move(720, 28);
  tool("xdotool", {"click", "1"});
  // The keys wait for the field: its accent outline (blended, 1 point) 15
  // points above the title's middle.
  EXPECT_TRUE(eventually([&] {
    for (float row : {12.0f, 13.0f, 14.0f}) {
      int r = 0, gr = 0, b = 0;
      if (std::sscanf(at(680, row).c_str(), "(%d,%d,%d)", &r, &gr, &b) == 3 && r > 100 && r > b + 40)
        return true;
    }
    return false;
  }));
  tool("xdotool", {"keydown", "ctrl"});
  tool("xdotool", {"key", "a"});
  tool("xdotool", {"keyup", "ctrl"});
  tool("xdotool", {"type", "Fresh Demox"});
  tool("xdotool", {"key", "BackSpace"});
  tool("xdotool", {"key", "Return"});
  const fs::path renamed = folder.parent_path() / "Fresh Demo.clipwright";
  EXPECT_TRUE(eventually([&] { return fs::exists(renamed / "project.json") && !fs::exists(folder); }))
      << [&] {
           std::string names;
           for (const auto& entry : fs::directory_iterator(folder.parent_path()))
             names += entry.path().filename().string() + "; ";
           return names;
         }();
  EXPECT_TRUE(eventually([&] {
    const Prefs prefs = load_prefs();
    return !prefs.recent.empty() && same_path(prefs.recent.front(), renamed);
  }));
  close();
  ASSERT_TRUE(eventually([&] { return geometry(window).w == 1200; }));
  close();
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

// Recordings made from the start bar's tiles, in temporary HOME and XDG folders.
class RecordingProgramTest : public ProgramTest {
 protected:
  // The bar's rectangle on the screen, from the window's shape; none while
  // the start screen draws no bar.
  std::optional<Geometry> bar() {
    // The bar is shaped within its first frames, and the window placed; it
    // widens once the source scan has named the devices, so it counts once
    // it has kept its place for a second. 3 s without a bar is a build
    // without one.
    std::optional<Geometry> last;
    int same = 0;
    bool seen = false;
    for (int i = 0; i < 400 && (seen || i < 60); ++i) {
      const Geometry g = shape();
      const bool kept = g.h == 62 && last && last->x == g.x && last->y == g.y && last->w == g.w;
      same = kept ? same + 1 : 0;
      if (same >= 20) return g;
      if (g.h == 62) {
        last = g;
        seen = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  // The shape's extents (the pill while recording).
  Geometry shape() {
    const std::string text = tool("xwininfo", {"-id", window, "-shape"});
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("Window shape extents:\\s+(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)")))
      return {};
    const Geometry g = geometry(window);
    return Geometry{g.x + std::stoi(m[3]), g.y + std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
  }
  // Clicks the tile `n` (0 Display, 1 Window, 2 Area) of the bar.
  void click_tile(const Geometry& b, int n) { click(b.x + 98 + 76 * n, b.y + 31); }
  void click(int x, int y) {
    tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
    tool("xdotool", {"click", "1"});
  }
  // Waits for the recording pill, finishes the recording, and gives the
  // package the editor opened (the first recent project).
  fs::path finish_recording() {
    Geometry pill;
    EXPECT_TRUE(eventually(
        [&] {
          pill = shape();
          return pill.w == 248 || pill.w == 270;  // 247 and 269 points on half-point edges
        },
        std::chrono::seconds(30)));  // the countdown, then ffmpeg's start on a busy machine
    click(pill.x + 22, pill.y + 22);
    EXPECT_TRUE(eventually([&] {
      const Geometry g = geometry(window);
      return g.w == 1440 && g.h == 900;
    }));
    fs::path first;
    EXPECT_TRUE(eventually([&] {
      auto prefs = deserialize_prefs(read_file(temp / "config" / "Clipwright" / "prefs.json").value_or(""));
      if (!prefs || prefs->recent.empty()) return false;
      first = prefs->recent.front();
      return true;
    }));
    return first;
  }
  // Width and height of the package's screen recording.
  std::pair<int, int> display_size(const fs::path& package) {
    auto probe = media::testing::ffprobe_json(package / "recording" / "channel-1-display-0.m3u8",
                                              {"-show_streams", "-select_streams", "v:0"});
    if (!probe) return {0, 0};
    const json::Value* streams = probe->get("streams");
    if (streams == nullptr || !streams->is_array() || streams->as_array().empty()) return {0, 0};
    const json::Value& stream = streams->as_array().front();
    const json::Value* w = stream.get("width");
    const json::Value* h = stream.get("height");
    if (w == nullptr || h == nullptr) return {0, 0};
    return {static_cast<int>(w->as_number()), static_cast<int>(h->as_number())};
  }

  cw::testing::ScopedEnv home{"HOME", (temp / "home").string()};
  cw::testing::ScopedEnv data{"XDG_DATA_HOME", (temp / "data").string()};
};

TEST_F(RecordingProgramTest, DisplayTileRecordsAndOpensTheEditor) {
  start({});
  auto b = bar();
  if (!b) GTEST_SKIP() << "the start screen draws no bar on this build";
  click_tile(*b, 0);
  // The countdown pill, then the recording pill with its red finish square.
  EXPECT_TRUE(eventually([&] { return shape().w == 296; }));
  Geometry pill;
  ASSERT_TRUE(eventually([&] {
    pill = shape();
    return pill.w == 248;  // 247 points from x + 0.5
  }));
  const auto red = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::danger];
  const std::string px =
      tool("convert", {"x:root[1x1+" + std::to_string(pill.x + 11) + "+" + std::to_string(pill.y + 22) + "]",
                       "-format", "(%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)])", "info:"});
  EXPECT_EQ(px, fmt::format("({},{},{})", red.r, red.g, red.b));
  const fs::path package = finish_recording();
  EXPECT_TRUE(package.filename().string().starts_with("Display ")) << package;
  EXPECT_EQ(package.extension(), ".clipwright");
  EXPECT_EQ(display_size(package), (std::pair{1920, 1080}));
  proc->kill();  // a just-made project's editor cannot be left yet
}

TEST_F(RecordingProgramTest, AreaDragRecordsThatArea) {
  start({});
  auto b = bar();
  if (!b) GTEST_SKIP() << "the start screen draws no bar on this build";
  click_tile(*b, 2);
  std::string overlay;
  ASSERT_TRUE(eventually([&] {
    overlay = tool("xdotool", {"search", "--onlyvisible", "--name", "^Select area$"});
    return !overlay.empty();
  }));
  // One client for the whole drag, so the server keeps its events in order.
  std::vector<std::string> drag{"mousemove", "300", "200", "mousedown", "1"};
  for (int i = 1; i <= 10; ++i)
    for (std::string a :
         {std::string("mousemove"), std::to_string(300 + 60 * i), std::to_string(200 + 40 * i)})
      drag.push_back(a);
  drag.insert(drag.end(), {"mouseup", "1"});
  tool("xdotool", drag);
  const fs::path package = finish_recording();
  EXPECT_EQ(display_size(package), (std::pair{600, 400}));
  proc->kill();
}

TEST_F(RecordingProgramTest, EscapeOnTheOverlayRecordsNothing) {
  start({});
  auto b = bar();
  if (!b) GTEST_SKIP() << "the start screen draws no bar on this build";
  click_tile(*b, 2);
  ASSERT_TRUE(eventually([&] {
    return !tool("xdotool", {"search", "--onlyvisible", "--name", "^Select area$"}).empty();
  }));
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return tool("xdotool", {"search", "--name", "^Select area$"}).empty(); }));
  EXPECT_EQ(shape().h, 62);  // still the start bar
  EXPECT_FALSE(fs::exists(temp / "data" / "Clipwright" / "Recordings") &&
               !fs::is_empty(temp / "data" / "Clipwright" / "Recordings"));
  close();
  EXPECT_EQ(finish(), 0);
}

TEST_F(RecordingProgramTest, AClickedWindowRecordsAtItsFrame) {
  start({});
  auto b = bar();
  if (!b) GTEST_SKIP() << "the start screen draws no bar on this build";
  cw::testing::TestWindow target({"--title", "Target", "--position", "500,300", "--size", "640x360"});
  ASSERT_TRUE(target.ready()) << target.failure();
  const auto client = target.client();
  const Geometry frame{client.x, client.y, static_cast<int>(client.width), static_cast<int>(client.height)};
  click_tile(*b, 1);
  ASSERT_TRUE(eventually([&] {
    return !tool("xdotool", {"search", "--onlyvisible", "--name", "^Select window$"}).empty();
  }));
  click(frame.x + 100, frame.y + 100);
  const fs::path package = finish_recording();
  const auto [w, h] = display_size(package);
  EXPECT_NEAR(w, frame.w, 40);  // the visible frame: client and frame extents, even
  EXPECT_NEAR(h, frame.h, 40);
  proc->kill();
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

// Where the top bar's Presets button and its menu's "Save preset as…" lie
// in the 1440 × 900 editor window with no presets (as the screenshot shows).
constexpr float presets_button_x = 1300;
constexpr float save_preset_as_x = 1290;
constexpr float save_preset_as_y = 160;

// The editing keys in the real program: S after Shift+→ splits, Ctrl+Z
// takes it back, M adds a mask, each reaching project.json by the
// autosave; the Presets menu's "Save preset as…" and Return make a package
// under the test HOME.
TEST_F(ProgramTest, EditingKeysAndAPresetReachTheDisk) {
  const fs::path folder =
      package("Keys", studio::testing::red_blue_with_tone(), 2000, session::testing::plain_full_frame);
  const fs::path home = temp / "home";
  fs::create_directories(home);
  cw::testing::ScopedEnv home_env("HOME", home.string());
  cw::testing::ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
  start({folder.string()});
  ASSERT_TRUE(eventually([&] {
    auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  const Geometry g = geometry(window);
  auto stored = [&](auto&& count) {
    auto loaded = project::load_project_folder(folder);
    return loaded ? count(loaded->project.scenes.front()) : std::size_t{99};
  };
  auto slices = [](const project::Scene& s) { return s.slices.size(); };
  auto masks = [](const project::Scene& s) { return s.masks.size(); };
  ASSERT_EQ(stored(slices), 1u);
  // The keys wait for the editor itself: its preview shows the red frame
  // (keys pressed on the loader's screen before it are not the editor's).
  ASSERT_TRUE(eventually([&] {
    int r = 0, gr = 0, b = 0;
    return std::sscanf(pixel(g.x + 500, g.y + 300).c_str(), "(%d,%d,%d)", &r, &gr, &b) == 3 && r > 200 &&
           gr < 60 && b < 60;
  }));
  // The keys go to the editor, not to a field: the pointer rests on the preview.
  tool("xdotool", {"mousemove", std::to_string(g.x + 500), std::to_string(g.y + 300)});
  activate();
  // A second in, then S.
  tool("xdotool", {"key", "shift+Right"});
  tool("xdotool", {"key", "s"});
  // A loaded machine may take a while over the autosave.
  const auto a_while = std::chrono::seconds(30);
  EXPECT_TRUE(eventually([&] { return stored(slices) == 2; }, a_while)) << stored(slices);
  // Ctrl held over the Z's press and release.
  tool("xdotool", {"keydown", "ctrl"});
  tool("xdotool", {"key", "z"});
  tool("xdotool", {"keyup", "ctrl"});
  EXPECT_TRUE(eventually([&] { return stored(slices) == 1; }, a_while)) << stored(slices);
  tool("xdotool", {"key", "m"});
  EXPECT_TRUE(eventually([&] { return stored(masks) == 1; }, a_while)) << stored(masks);

  // The Presets button of the top bar, its menu's last but one button, Return.
  const auto click = [&](float x, float y) {
    tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(x)),
                     std::to_string(g.y + static_cast<int>(y)), "click", "1"});
  };
  click(presets_button_x, 28);
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", (temp / "presets_menu.png").string()});
  if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT"))
    fs::copy_file(temp / "presets_menu.png", keep, fs::copy_options::overwrite_existing);
  click(save_preset_as_x, save_preset_as_y);
  tool("xdotool", {"key", "Return"});
  const fs::path presets = home / "Documents" / "Clipwright Presets";
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(presets, ec))
      if (entry.path().extension() == ".clipwrightpreset" && fs::exists(entry.path() / "meta.json"))
        return true;
    return false;
  }));
  EXPECT_EQ(leave_editor_and_close(), 0);
}

}  // namespace
}  // namespace cw::studio
