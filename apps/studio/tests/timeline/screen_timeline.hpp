// Where lane time falls on the screen in the program's 1440 × 900 editor:
// the timeline widget at its default place, lane time 0 twelve points in and
// the shown seconds filling the rest.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "../x11_look.hpp"
#include "cw/core/process.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "editor_screen/timeline_host.hpp"
#include "session_fixture.hpp"

namespace cw::studio {

// One pixel of the screen.
struct Rgb {
  int r = -1, g = -1, b = -1;
  [[nodiscard]] bool near(ui::Color c, int tolerance = 3) const {
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
  }
};
inline Rgb screen_pixel(int x, int y) {
  const std::string out =
      x11_look::tool("convert", {"x:root[" + fmt::format("1x1+{}+{}", x, y) + "]", "-format",
                                 "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
  Rgb p;
  std::sscanf(out.c_str(), "%d %d %d", &p.r, &p.g, &p.b);
  return p;
}

// The program on a package of the test's, under the tests' X server; the
// program is killed when the test ends.
class ProgramOnPackageTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    SessionTest::SetUp();
  }
  void TearDown() override {
    if (proc && !proc->try_wait().value_or(std::nullopt)) proc->kill();
  }
  cw::testing::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
  std::optional<Process> proc;
};

struct ScreenTimeline {
  ui::Rect widget;
  double px_per_second = 0;
  int left = 0;  // the window's left edge on the screen
  int top = 0;   // the widget's top edge on the screen
  [[nodiscard]] int x_at(double seconds) const {
    return left + static_cast<int>(std::lround(widget.min.x + 12 + seconds * px_per_second));
  }
};

inline ScreenTimeline screen_timeline(const x11_look::Geometry& window, double seconds_shown) {
  ScreenTimeline t;
  t.widget = timeline_widget_rect({1440, 900});
  t.px_per_second = (t.widget.width() - 24) / seconds_shown;
  t.left = window.x;
  t.top = window.y + static_cast<int>(std::lround(t.widget.min.y));
  return t;
}

}  // namespace cw::studio
