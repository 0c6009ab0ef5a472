// The real program on an X server with a window manager (Xvfb + openbox),
// looked at from outside with xdotool, xprop, xwininfo and import.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "editor/preview.hpp"
#include "editor_fixture.hpp"
#include "pipe_tone.hpp"
#include "preview_support.hpp"
#include "program_tools.hpp"
#include "session_fixture.hpp"
#include "shell/prefs.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using session::testing::RecordingPlan;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(const std::string& id) {
  const std::string info = tool("xwininfo", {"-id", id});
  Geometry g;
  std::smatch m;
  if (std::regex_search(info, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) g.x = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) g.y = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Width:\\s+(\\d+)"))) g.w = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Height:\\s+(\\d+)"))) g.h = std::stoi(m[1]);
  return g;
}

// The screen's pixel at (x, y) as "(r,g,b)".
std::string pixel(int x, int y) {
  return tool("convert", {"x:root[" + fmt::format("1x1+{}+{}", x, y) + "]", "-format",
                          "(%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)])", "info:"});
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
    reader = std::thread([this] {
      auto all = proc->read_stdout_to_end();
      std::lock_guard lock(log_mutex);
      if (all) log += *all;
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
  // The window manager's close: its Alt+F4 binding acts on the focused window.
  void close() {
    activate();
    tool("xdotool", {"key", "alt+F4"});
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
  const Geometry before = geometry(window);
  // A drag on the bar's background moves the window through the window manager.
  tool("xdotool", {"mousemove", std::to_string(before.x + 600), std::to_string(before.y + 651)});
  tool("xdotool", {"mousedown", "1"});
  EXPECT_TRUE(eventually([&] {
    tool("xdotool", {"mousemove_relative", "--", "-3", "-2"});
    const Geometry g = geometry(window);
    return g.x != before.x || g.y != before.y;
  }));
  tool("xdotool", {"mouseup", "1"});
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
  EXPECT_NE(name.find("_NET_WM_NAME(UTF8_STRING) = \n"), std::string::npos) << name;
  EXPECT_NE(tool("xprop", {"-id", window, "_MOTIF_WM_HINTS"}).find("0x2, 0x0, 0x1"), std::string::npos);
  // The window shows the palette's bg around the preview (here in the sidebar).
  const Geometry g = geometry(window);
  const auto bg = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::bg];
  const std::string want = fmt::format("({},{},{})", bg.r, bg.g, bg.b);
  EXPECT_TRUE(eventually([&] { return pixel(g.x + 1200, g.y + 450) == want; })) << want;
  close();
  ASSERT_TRUE(eventually([&] {
    auto b = geometry(window);
    return b.w == 1200 && b.h == 720;
  }));
  close();
  EXPECT_EQ(finish(), 0);
  // The loader opened the session on a context of its own.
  EXPECT_EQ(log.find("opens on the UI thread"), std::string::npos) << log;
  auto prefs = deserialize_prefs(read_file(temp / "config" / "Clipwright" / "prefs.json").value_or(""));
  ASSERT_TRUE(prefs);
  ASSERT_FALSE(prefs->recent.empty());
  EXPECT_EQ(prefs->recent.front(), folder);
}

TEST_F(ProgramTest, DamagedPackageShowsShapedDialog) {
  const fs::path folder = package("Broken", session::testing::red_then_blue(1, 1), 2000);
  std::ofstream(folder / "project.json") << "{ nope";
  start({folder.string()});
  // The dialog's card is the window's whole shape. The card settles once its fonts are baked, so
  // the extents are looked at until they hold.
  std::string shape;
  const auto card_width = [&]() -> int {
    shape = tool("xwininfo", {"-id", window, "-shape"});
    std::smatch m;
    if (shape.find("No window shape defined") != std::string::npos ||
        !std::regex_search(shape, m, std::regex("Window shape extents:\\s+(\\d+)x(\\d+)"))) {
      return -1;
    }
    return std::stoi(m[1]);
  };
  ASSERT_TRUE(eventually([&] { return card_width() == 444; })) << shape;
  activate();
  tool("xdotool", {"key", "Escape"});
  close();
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(log.find("error dialog closed"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not open " + folder.string() + ":\n"), std::string::npos) << log;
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

// The editor's controls in the real program: the tool bar's colours at the
// preview's left, Export at rest and under the pointer; a crop dragged on
// the preview and applied with Return reaches project.json by the autosave;
// a title typed and confirmed renames the folder and the recent list has it.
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

  // The title in the middle of the top bar: a click, more of a name typed, Return.
  move(720, 28);
  tool("xdotool", {"click", "1"});
  tool("xdotool", {"type", " Demo"});
  tool("xdotool", {"key", "Return"});
  const fs::path renamed = folder.parent_path() / "Controls Demo.clipwright";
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
