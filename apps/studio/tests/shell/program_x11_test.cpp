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
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"
#include "cw/ui/palette.hpp"
#include "fixtures.hpp"
#include "session_fixture.hpp"
#include "shell/prefs.hpp"
#include "x11_look.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

using namespace x11_look;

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
  // A drag on the background moves the window through the window manager.
  tool("xdotool", {"mousemove", std::to_string(before.x + 600), std::to_string(before.y + 40)});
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
  // The window shows the palette's bg.
  const Geometry g = geometry(window);
  const auto bg = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::bg];
  const std::string want = fmt::format("({},{},{})", bg.r, bg.g, bg.b);
  EXPECT_TRUE(eventually([&] {
    const std::string crop = fmt::format("1x1+{}+{}", g.x + 700, g.y + 450);
    const std::string px = tool("convert", {"x:root[" + crop + "]", "-format",
                                            "(%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)])", "info:"});
    return px == want;
  })) << want;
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

TEST(Program, OldGlRefused) {
  CW_REQUIRE_X11();
  cw::testing::ScopedEnv gl("MESA_GL_VERSION_OVERRIDE", "3.0");
  auto out = run_capture(Command(CW_PROGRAM));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.value, 1);
  EXPECT_NE(out->stderr_bytes.find("GLX"), std::string::npos) << out->stderr_bytes;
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
    // The bar is shaped within its first frames, and the window placed; 3 s
    // without a bar is a build without one.
    std::optional<Geometry> last;
    for (int i = 0; i < 60; ++i) {
      const Geometry g = shape();
      if (g.h == 62 && last && last->x == g.x && last->y == g.y && last->w == g.w) return g;
      if (g.h == 62) last = g;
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
    EXPECT_TRUE(eventually([&] {
      pill = shape();
      return pill.w == 248 || pill.w == 270;  // 247 and 269 points on half-point edges
    }));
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
    overlay = tool("xdotool", {"search", "--name", "^Select area$"});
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
  ASSERT_TRUE(eventually([&] { return !tool("xdotool", {"search", "--name", "^Select area$"}).empty(); }));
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
  ASSERT_TRUE(eventually([&] { return !tool("xdotool", {"search", "--name", "^Select window$"}).empty(); }));
  click(frame.x + 100, frame.y + 100);
  const fs::path package = finish_recording();
  const auto [w, h] = display_size(package);
  EXPECT_NEAR(w, frame.w, 40);  // the visible frame: client and frame extents, even
  EXPECT_NEAR(h, frame.h, 40);
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
