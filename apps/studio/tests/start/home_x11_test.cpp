// The recent strip of the real program on the tests' X server (Xvfb and
// openbox), opened with XTest clicks and checked at the screen's pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "pieces/prefs.hpp"
#include "x11_look.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

// Window geometry from xwininfo: x, y, w, h.
std::array<int, 4> window_geometry(const std::string& id) {
  const std::string info = tool("xwininfo", {"-id", id});
  std::array<int, 4> g{};
  const char* keys[] = {"Absolute upper-left X:\\s+(-?\\d+)", "Absolute upper-left Y:\\s+(-?\\d+)",
                        "Width:\\s+(\\d+)", "Height:\\s+(\\d+)"};
  std::smatch m;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::regex_search(info, m, std::regex(keys[i]))) g[i] = std::stoi(m[1]);
  return g;
}

// The colour at the screen's (x, y) as "r,g,b".
std::string screen_pixel(int x, int y) {
  return tool("convert", {"x:root[" + fmt::format("1x1+{}+{}", x, y) + "]", "-format",
                          "%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]", "info:"});
}

// The first and last x (screen) on row y within [x0, x0 + w) whose pixel is lit.
std::optional<std::pair<int, int>> lit_span(int x0, int y, int w) {
  const std::string row = tool("convert", {"x:root[" + fmt::format("{}x1+{}+{}", w, x0, y) + "]", "txt:-"});
  std::optional<std::pair<int, int>> out;
  const std::regex px(R"((\d+),0: \(\s*(\d+),\s*(\d+),\s*(\d+))");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), px); it != std::sregex_iterator(); ++it) {
    // The window's clear colour outside its shapes is near black.
    if (std::stoi((*it)[2]) < 10 && std::stoi((*it)[3]) < 10 && std::stoi((*it)[4]) < 10) continue;
    const int x = x0 + std::stoi((*it)[1]);
    if (!out) out = {x, x};
    out->second = x;
  }
  return out;
}

void grab(const std::string& name) {
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", "/tmp/" + name + ".png"});
}

class HomeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    temp = fs::temp_directory_path() / ("cw-home-x11-" + std::to_string(::getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp / "config" / "Clipwright");
  }
  void TearDown() override {
    if (proc && !proc->try_wait().value_or(std::nullopt)) proc->kill();
    std::error_code ec;
    fs::remove_all(temp, ec);
  }
  // A package folder with a solid 960 x 540 preview.
  fs::path project(const std::string& name, std::array<std::uint8_t, 3> rgb) {
    const fs::path folder = temp / "projects" / (name + ".clipwright");
    fs::create_directories(folder / "QuickLook");
    std::ofstream(folder / "project.json") << "{}";
    image::Image img{960, 540, {}};
    for (std::uint32_t i = 0; i < 960 * 540; ++i)
      img.rgba.insert(img.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    const auto png = image::encode_png(img);
    std::ofstream(folder / "QuickLook" / "Preview.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return folder;
  }
  void write_recent(const std::vector<fs::path>& recent) {
    Prefs prefs;
    prefs.recent = recent;
    std::ofstream(temp / "config" / "Clipwright" / "prefs.json") << serialize_prefs(prefs);
  }
  void start() {
    // The pointer away from where the bar comes: a hover's tooltip would light its row.
    tool("xdotool", {"mousemove", "0", "0"});
    Command c(CW_PROGRAM, {});
    c.stdout_mode = Stdio::Null;
    c.stderr_mode = Stdio::Null;
    auto p = Process::start(c);
    ASSERT_TRUE(p) << p.error().to_string();
    proc = std::move(*p);
    ASSERT_TRUE(eventually([&] {
      window = tool("xdotool", {"search", "--onlyvisible", "--class", "clipwright"});
      return !window.empty();
    }));
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(eventually([&] {
      const auto g = window_geometry(window);
      return g[2] == 1200 && g[3] == 720;
    }));
    geometry = window_geometry(window);
  }
  int finish() {
    tool("xdotool", {"windowactivate", "--sync", window});
    tool("xdotool", {"key", "alt+F4"});
    if (!eventually([&] { return proc->try_wait().value_or(std::nullopt).has_value(); })) return -1;
    auto st = proc->wait();
    return st ? st->value : -1;
  }

  // The bar's lit span (62 high, 10 above the window's bottom, its top at
  // `top`) once it has settled: narrower than the window (its first frames
  // fill it) and centred.
  std::optional<std::pair<int, int>> settled_bar(int top) const {
    std::optional<std::pair<int, int>> bar;
    const bool ok = eventually([&] {
      bar = lit_span(geometry[0], top + 31, 1200);
      return bar && bar->second - bar->first > 800 && bar->second - bar->first < 1150 &&
             std::abs((bar->first - geometry[0]) - (geometry[0] + 1199 - bar->second)) <= 1;
    });
    return ok ? bar : std::nullopt;
  }

  fs::path temp;
  std::optional<Process> proc;
  // The program's own session bus: its tray and notifications stay off the desktop's.
  cw::testing::PrivateBus own_bus;
  cw::testing::ScopedEnv own_dbus{"DBUS_SESSION_BUS_ADDRESS", own_bus.address()};
  std::string window;
  std::array<int, 4> geometry{};
};

TEST_F(HomeProgram, RecentProjectsShowTheirPreviews) {
  const cw::testing::ScopedEnv home("XDG_CONFIG_HOME", (temp / "config").string());
  write_recent({project("Green", {0, 255, 0}), project("Red", {255, 0, 0}), project("Blue", {0, 0, 255})});
  start();
  const int top = geometry[1] + 720 - 10 - 62;
  const auto bar = settled_bar(top);
  ASSERT_TRUE(bar);
  const int left = bar->first;
  tool("xdotool", {"mousemove", std::to_string(bar->second + 1 - 14 - 64 - 10 - 15), std::to_string(top + 31),
                   "click", "1"});
  // The strip: 220 high, 8 above the bar; cards under the 28-point header
  // and 6 points of space, the thumbnail area's centre 55 points down.
  const int card_y = top - 8 - 220 + 14 + 28 + 6 + 55;
  const std::vector<std::string> want = {"0,255,0", "255,0,0", "0,0,255"};
  const auto at = [&](std::size_t i) {
    return screen_pixel(left + 14 + 88 + static_cast<int>(i) * (176 + 8), card_y);
  };
  EXPECT_TRUE(eventually([&] { return at(0) == want[0] && at(1) == want[1] && at(2) == want[2]; }))
      << at(0) << " " << at(1) << " " << at(2) << " bar " << bar->first << ".." << bar->second << " window "
      << geometry[0] << "," << geometry[1];
  // Nothing lit above the 220-point strip.
  EXPECT_FALSE(lit_span(left, top - 8 - 220 - 3, 600));
  EXPECT_TRUE(lit_span(left, top - 8 - 220 + 3, 600));
  grab("home_recent");
  EXPECT_EQ(finish(), 0);
}

TEST_F(HomeProgram, TemplatesTabDrawsTheMiniatures) {
  const cw::testing::ScopedEnv home("XDG_CONFIG_HOME", (temp / "config").string());
  const cw::testing::ScopedEnv tab("CW_SHOW_TEMPLATES", "1");
  const cw::testing::ScopedEnv docs("XDG_DOCUMENTS_DIR", (temp / "docs").string());
  start();
  const int top = geometry[1] + 720 - 10 - 62;
  const auto bar = settled_bar(top);
  ASSERT_TRUE(bar);
  // A pixel of the first card off its glows and bars: the background #14131f.
  const int x = bar->first + 14 + 150;
  const int y = top - 8 - 220 + 14 + 28 + 6 + 8;
  EXPECT_TRUE(eventually([&] { return screen_pixel(x, y) == "20,19,31"; })) << screen_pixel(x, y);
  grab("home_templates");
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace cw::studio
