// The real program on the tests' X server (Xvfb and openbox), started in
// temporary HOME and XDG folders, driven with XTest through xdotool and
// looked at on the screen's pixels.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "session_fixture.hpp"
#include "x11_look.hpp"

namespace cw::studio::testing {

struct Rgb {
  int r = -1, g = -1, b = -1;
  [[nodiscard]] bool near(ui::Color c, int tolerance = 3) const {
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
  }
  [[nodiscard]] std::string text() const { return fmt::format("({},{},{})", r, g, b); }
};

// The screen's pixel at (x, y).
inline Rgb screen_pixel(int x, int y) {
  const std::string out =
      x11_look::tool("convert", {"x:root[" + fmt::format("1x1+{}+{}", x, y) + "]", "-format",
                                 "%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]", "info:"});
  Rgb p;
  if (std::sscanf(out.c_str(), "%d %d %d", &p.r, &p.g, &p.b) != 3) return {};
  return p;
}

// The area's pixels, 8-bit RGB row by row; empty when it cannot be read.
inline std::string screen_rgb(const x11_look::Geometry& area) {
  return x11_look::area_rgb(area);
}
inline Rgb rgb_at(const std::string& rgb, int width, int x, int y) {
  const auto* px =
      reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
  return {px[0], px[1], px[2]};
}

// The bounding box (screen) of the area's pixels within `tolerance` of `c`;
// none when there is none.
inline std::optional<x11_look::Geometry> colour_box(const x11_look::Geometry& area, ui::Color c,
                                                    int tolerance = 3) {
  const std::string rgb = screen_rgb(area);
  if (rgb.empty()) return std::nullopt;
  int x0 = area.w, y0 = area.h, x1 = -1, y1 = -1;
  for (int y = 0; y < area.h; ++y)
    for (int x = 0; x < area.w; ++x) {
      if (!rgb_at(rgb, area.w, x, y).near(c, tolerance)) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  if (x1 < 0) return std::nullopt;
  return x11_look::Geometry{area.x + x0, area.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A screenshot of the whole screen, for a person to look at.
inline void grab_screen(const std::string& path) {
  x11_look::tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                            std::getenv("DISPLAY"), "-frames:v", "1", path});
}

inline void click_at(int x, int y) {
  x11_look::tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

inline std::string rgb_of(ui::Color c) {
  return fmt::format("({},{},{})", c.r, c.g, c.b);
}

class ProgramWindowTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    SessionTest::SetUp();
    // Away from where the windows come: a hover would light a control.
    x11_look::tool("xdotool", {"mousemove", "0", "0"});
  }
  void TearDown() override {
    if (proc && !proc->try_wait().value_or(std::nullopt)) proc->kill();
    if (reader.joinable()) reader.join();
  }

  // Starts the program and waits for its window of `w` × `h`.
  void start(std::vector<std::string> args, int w, int h) {
    Command c(CW_PROGRAM, std::move(args));
    c.stdout_mode = keep_log ? Stdio::Pipe : Stdio::Null;
    c.stderr_mode = keep_log ? Stdio::Pipe : Stdio::Null;
    auto p = Process::start(c);
    ASSERT_TRUE(p) << p.error().to_string();
    proc = std::move(*p);
    if (keep_log)
      reader = std::thread([this] {
        auto all = proc->read_stdout_to_end();
        std::lock_guard lock(log_mutex);
        if (all) log += *all;
      });
    ASSERT_TRUE(x11_look::eventually([&] {
      const std::string ids = x11_look::tool("xdotool", {"search", "--onlyvisible", "--class", "clipwright"});
      const std::regex number("\\d+");
      for (auto it = std::sregex_iterator(ids.begin(), ids.end(), number); it != std::sregex_iterator();
           ++it) {
        const auto g = x11_look::geometry(it->str());
        if (g.w == w && g.h == h) {
          window = it->str();
          return true;
        }
      }
      return false;
    })) << "no "
        << w << " x " << h << " window";
  }
  [[nodiscard]] x11_look::Geometry window_geometry() const { return x11_look::geometry(window); }

  // The window's shape extents on the screen (the start bar, the pill);
  // none while it has no shape.
  std::optional<x11_look::Geometry> shape() {
    const std::string text = x11_look::tool("xwininfo", {"-id", window, "-shape"});
    std::smatch m;
    if (text.find("No window shape defined") != std::string::npos ||
        !std::regex_search(text, m,
                           std::regex("Window shape extents:\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)")))
      return std::nullopt;
    const auto g = window_geometry();
    return x11_look::Geometry{g.x + std::stoi(m[3]), g.y + std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
  }
  // The start bar on the screen once it has kept its place (it widens once
  // the source scan has named the devices).
  std::optional<x11_look::Geometry> settled_bar() {
    std::optional<x11_look::Geometry> last;
    int same = 0;
    const bool settled = x11_look::eventually([&] {
      const auto now = shape();
      const bool kept =
          now && now->h == 62 && last && now->x == last->x && now->w == last->w && now->y == last->y;
      same = kept ? same + 1 : 0;
      last = now;
      return same >= 10;
    });
    return settled ? last : std::nullopt;
  }

  // Whether the editor itself shows, its preview on the red frame at
  // (500, 300) of the window: keys pressed on the loader's screen before it
  // are not the editor's.
  [[nodiscard]] bool editor_shows_red(std::chrono::seconds bound = std::chrono::seconds(30)) const {
    const x11_look::Geometry g = window_geometry();
    const bool shown = x11_look::eventually(
        [&] {
          const Rgb c = screen_pixel(g.x + 500, g.y + 300);
          return c.r > 200 && c.g < 60 && c.b < 60;
        },
        bound);
    if (!shown)
      std::fprintf(stderr, "the preview shows %s\n", screen_pixel(g.x + 500, g.y + 300).text().c_str());
    return shown;
  }

  void activate() {
    EXPECT_TRUE(x11_look::eventually([&] {
      x11_look::tool("xdotool", {"windowactivate", window});
      const std::string active = x11_look::tool("xdotool", {"getactivewindow"});
      return active.substr(0, active.find('\n')) == window;
    }));
  }
  void key(const std::string& name) { x11_look::tool("xdotool", {"key", name}); }
  // The window manager's close: its Alt+F4 binding acts on the focused window.
  void close() {
    activate();
    key("alt+F4");
  }
  // Leaves the editor (the start screen's 1200 × 720 window comes), then
  // the program; whether the start screen came.
  bool close_editor_then_program() {
    close();
    const bool left = x11_look::eventually([&] {
      const x11_look::Geometry b = window_geometry();
      return b.w == 1200 && b.h == 720;
    });
    close();
    return left;
  }
  // The exit status, or -1 when the program did not end within the bound.
  int finish() {
    if (!x11_look::eventually([&] { return proc->try_wait().value_or(std::nullopt).has_value(); })) {
      proc->kill();
      if (reader.joinable()) reader.join();
      return -1;
    }
    auto st = proc->wait();
    if (reader.joinable()) reader.join();
    return st ? st->value : -1;
  }
  std::string logged() {
    std::lock_guard lock(log_mutex);
    return log;
  }

  cw::testing::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
  cw::testing::ScopedEnv home{"HOME", (temp / "home").string()};
  cw::testing::ScopedEnv data{"XDG_DATA_HOME", (temp / "data").string()};
  cw::testing::ScopedEnv cache{"XDG_CACHE_HOME", (temp / "cache").string()};
  cw::testing::ScopedEnv level{"SPDLOG_LEVEL", "info"};
  cw::testing::ScopedEnv color{"NO_COLOR", "1"};
  // The program's log is read while it runs; a test that kills the program
  // mid-job leaves its children holding the pipe, so it keeps none.
  bool keep_log = true;
  std::optional<Process> proc;
  std::thread reader;
  std::mutex log_mutex;
  std::string log;
  std::string window;
};

}  // namespace cw::studio::testing
