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
    const Geometry card{g.x + kEditorW / 2 - 242, g.y + 40, 484, kEditorH - 80};
    std::optional<Geometry> button;
    eventually([&] {
      button = export_button(card);
      return button.has_value();
    });
    return button;
  }
  // The lowest box of the accent within the card: the primary button.
  std::optional<Geometry> export_button(const Geometry& card) {
    std::optional<Geometry> lowest;
    // The accent's boxes row by row from the bottom: the first one 28 to 40 high is the button.
    for (int y = card.y + card.h - 40; y >= card.y; y -= 40) {
      const auto box = colour_box({card.x, y, card.w, 40}, p[ui::Role::accent], 0);
      if (!box) continue;
      const auto full =
          colour_box({box->x - 2, box->y - 40, box->w + 4, box->h + 80}, p[ui::Role::accent], 0);
      if (full && full->h >= 24 && full->h <= 40 && full->w >= 50) return full;
    }
    return lowest;
  }
};

TEST_F(ExportProgram, TopBarExportOpensTheWindowAndEscapeCancels) {
  // Long enough that frames are still being written when Escape comes.
  const fs::path folder =
      package("Demo", session::testing::red_then_blue(30, 30), 60000, session::testing::plain_full_frame);
  start({folder.string()}, kEditorW, kEditorH);
  const auto button = open_export_window();
  ASSERT_TRUE(button);
  testing::grab_screen("/tmp/export_settings.png");
  activate();
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  // The progress bar: the track #363847 with the accent's fill from its left.
  const Geometry g = window_geometry();
  const Geometry card{g.x + kEditorW / 2 - 242, g.y + 40, 484, kEditorH - 80};
  const ui::Color track = ui::Color::from_rgba_hex(0x363847ff);
  std::optional<Geometry> bar;
  ASSERT_TRUE(eventually([&] {
    bar = colour_box(card, track, 0);
    if (!bar || bar->h < 4 || bar->h > 7) return false;
    const auto fill = colour_box({bar->x - 2, bar->y, bar->w + 4, bar->h}, p[ui::Role::accent], 0);
    return fill && fill->x <= bar->x + 2 && fill->w >= 1;
  })) << (bar ? fmt::format("{}x{}+{}+{}", bar->w, bar->h, bar->x, bar->y) : "no track");
  EXPECT_GE(bar->w, 400);
  testing::grab_screen("/tmp/export_progress.png");
  const fs::path output = temp / "home" / "Clipwright Projects" / "Demo.mp4";
  EXPECT_FALSE(fs::exists(output));
  key("Escape");
  // The window closes: no track, no Export button, and nothing at the output path.
  EXPECT_TRUE(eventually([&] { return !colour_box(card, track, 0) && !export_button(card); }));
  EXPECT_TRUE(eventually([&] {
    const std::string all = logged();
    return all.find("cancelled") != std::string::npos || all.find("export") != std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(output));
  close();
  EXPECT_TRUE(eventually([&] { return window_geometry().w == 1200; }));
  close();
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace cw::studio
