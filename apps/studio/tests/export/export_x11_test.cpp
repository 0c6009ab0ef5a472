// The export window in the real program, reached through the editor's top
// bar with real X input: its Export button, the progress bar while the job
// runs, and Escape ending it. Then the whole road: a display recorded from
// the start bar, opened in the editor and exported to an MP4.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/test_window.hpp"
#include "fixtures.hpp"
#include "pipe_tone.hpp"
#include "program_window.hpp"
#include "shell/prefs.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;
using testing::colour_box;

// The editor's full window.
constexpr int kEditorW = 1440, kEditorH = 900;

class ExportProgram : public testing::ProgramWindowTest {
 protected:
  const ui::Palette& p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);

  // Presses the top bar's Export button (36 × 32 at 12 from the top, left of
  // the sidebar toggle and its margins) and waits for the window's Export
  // button in the accent; its box on the screen.
  std::optional<Geometry> open_export_window() {
    const Geometry g = window_geometry();
    testing::click_at(g.x + kEditorW - 16 - 30 - 8 - 6 - 18, g.y + 12 + 16);
    // The window's card is centred: its last accent box is the Export button.
    // The card fits its content over its first frames, so the button is
    // taken once it has kept its place.
    const Geometry card{g.x + kEditorW / 2 - 242, g.y + 40, 484, kEditorH - 80};
    std::optional<Geometry> button, before;
    const bool kept = eventually([&] {
      before = std::exchange(button, export_button(card));
      return button && before && button->x == before->x && button->y == before->y && button->h == before->h;
    });
    return kept ? button : std::nullopt;
  }
  // The first row of the card (top down) that is the progress bar: the
  // accent from its left end, then the track; its extent on the screen.
  static std::optional<Geometry> progress_bar(const Geometry& card) {
    const ui::Color track = ui::Color::from_rgba_hex(0x363847ff);
    const ui::Color accent = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::accent];
    const std::string rgb = testing::screen_rgb(card);
    if (rgb.empty()) return std::nullopt;
    for (int y = 0; y < card.h; ++y) {
      int x = 0;
      while (x < card.w && !testing::rgb_at(rgb, card.w, x, y).near(accent, 0)) ++x;
      const int start = x;
      while (x < card.w && testing::rgb_at(rgb, card.w, x, y).near(accent, 0)) ++x;
      const int filled = x - start;
      // A fill ending within a pixel leaves one pixel of both.
      if (x < card.w && !testing::rgb_at(rgb, card.w, x, y).near(track, 0)) ++x;
      const int track_from = x;
      while (x < card.w && testing::rgb_at(rgb, card.w, x, y).near(track, 0)) ++x;
      if (filled >= 1 && x - start >= 400 && x - track_from >= 1)
        return Geometry{card.x + start, card.y + y, x - start, 1};
    }
    return std::nullopt;
  }
  // The lowest run of rows within the card with 20 or more accent pixels
  // points or more: the primary button (28 to 40 high); its box on the screen.
  std::optional<Geometry> export_button(const Geometry& card) const {
    const std::string rgb = testing::screen_rgb(card);
    if (rgb.empty()) return std::nullopt;
    const auto accent_span = [&](int y) -> std::pair<int, int> {
      int first = -1, last = -1, n = 0;
      for (int x = 0; x < card.w; ++x)
        if (testing::rgb_at(rgb, card.w, x, y).near(p[ui::Role::accent], 0)) {
          if (first < 0) first = x;
          last = x;
          ++n;
        }
      return n >= 20 ? std::pair{first, last} : std::pair{-1, -1};
    };
    int bottom = card.h - 1;
    while (bottom >= 0 && accent_span(bottom).first < 0) --bottom;
    if (bottom < 0) return std::nullopt;
    int top = bottom;
    while (top > 0 && accent_span(top - 1).first >= 0) --top;
    const auto [x0, x1] = accent_span((top + bottom) / 2);
    const int h = bottom - top + 1;
    if (h < 24 || h > 40) return std::nullopt;
    return Geometry{card.x + x0, card.y + top, x1 - x0 + 1, h};
  }
};

TEST_F(ExportProgram, TopBarExportOpensTheWindowAndEscapeCancels) {
  // Long enough that frames are still being written when Escape comes.
  const fs::path folder =
      package("Demo", session::testing::red_then_blue(10, 10), 20000, session::testing::plain_full_frame);
  start({folder.string()}, kEditorW, kEditorH);
  const auto button = open_export_window();
  ASSERT_TRUE(button);
  testing::grab_screen("/tmp/export_settings.png");
  activate();
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  // The progress bar: a row of the card that is the accent's fill from its
  // left, then the track #363847 to its right, at least 400 points long.
  const Geometry g = window_geometry();
  const Geometry card{g.x + kEditorW / 2 - 242, g.y + 40, 484, kEditorH - 80};
  std::optional<Geometry> bar;
  const bool running = eventually([&] {
    bar = progress_bar(card);
    return bar.has_value();
  });
  testing::grab_screen("/tmp/export_progress.png");
  ASSERT_TRUE(running) << (bar ? fmt::format("{}x{}+{}+{}", bar->w, bar->h, bar->x, bar->y) : "no track");
  EXPECT_GE(bar->w, 400);
  const fs::path output = temp / "home" / "Clipwright Projects" / "Demo.mp4";
  EXPECT_FALSE(fs::exists(output));
  key("Escape");
  // The window closes: no bar, no Export button, and nothing at the output path.
  EXPECT_TRUE(eventually([&] { return !progress_bar(card) && !export_button(card); }));
  EXPECT_FALSE(fs::exists(output));
  close();
  EXPECT_TRUE(eventually([&] { return window_geometry().w == 1200; }));
  close();
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace cw::studio
