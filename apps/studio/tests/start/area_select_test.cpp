// The area and window overlays on a 1920 × 1080 panel of the harness.
#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "start/area_select.hpp"
#include "start/window_select.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Vec2;

// Drives the area and window pickers with scripted pointer and key input, then checks the outcome,
// the chosen rectangle and the drawn labels. A picker lives across frames, while its outcome is
// handed in fresh for each frame, so the drawing callbacks copy a decided outcome out before the
// next frame begins with Pending. Input is given to the harness first and takes effect in the
// frame drawn after it, which makes the order of moves, presses and frames matter. `origin` is the
// overlay's place on the desktop, and picked areas are reported with it added.
class Overlays : public ::testing::Test {
 protected:
  // A drag from `a` to `b` on the area overlay; the first outcome it gave.
  PickOutcome drag(AreaPicker& p, Vec2 a, Vec2 b, bool escape_at_release = false) {
    // Stays Pending when no frame decides anything, which is how a dropped drag shows.
    PickOutcome first = pick_outcome::Pending{};
    auto draw = [&](ui::Ui& ui) {
      PickOutcome out = pick_outcome::Pending{};
      area_selection_overlay(ui, p, origin, false, out);
      // Later frames cannot replace the first decision.
      if (std::holds_alternative<pick_outcome::Pending>(first)) first = out;
    };
    // The pointer gets a frame at `a` before the press, and the move and the release have frames
    // of their own, so the overlay sees a drag and not a jump.
    h.move_to(a);
    h.frame(draw);
    h.press();
    h.frame(draw);
    h.move_to(b);
    h.frame(draw);
    h.release();
    // Given before the frame that handles the release, so the overlay meets both at once.
    if (escape_at_release) h.key(ui::Key::Escape, true);
    h.frame(draw);
    // Lets go of the key, so that the next drag on this harness does not begin with it held.
    h.key(ui::Key::Escape, false);
    return first;
  }
  ui::testing::Harness h{{1920, 1080}};
  Vec2 origin{0, 0};
};

TEST_F(Overlays, AreaDragsEitherWayGiveOneRectangle) {
  AreaPicker p;
  const Rect want{{300, 200}, {900, 600}};
  // Down-right, up-left and up-right: each spans x 300 to 900 and y 200 to 600. The one picker
  // serves all three, so a pick must leave it ready for the next drag.
  for (auto [a, b] : {std::pair{Vec2{300, 200}, Vec2{900, 600}}, std::pair{Vec2{900, 600}, Vec2{300, 200}},
                      std::pair{Vec2{300, 600}, Vec2{900, 200}}}) {
    const PickOutcome got = drag(p, a, b);
    ASSERT_TRUE(std::holds_alternative<pick_outcome::Area>(got));
    EXPECT_EQ(std::get<pick_outcome::Area>(got).rect, want);
  }
  // On a display whose overlay sits at (1920, 0), the rectangle is on the desktop.
  origin = {1920, 0};
  // The pointer's x of 2500 stops at the panel's 1920; adding the origin gives 10 + 1920 = 1930
  // and 1920 + 1920 = 3840, while y is unchanged.
  const PickOutcome got = drag(p, {10, 10}, {2500, 50});  // limited to R
  ASSERT_TRUE(std::holds_alternative<pick_outcome::Area>(got));
  EXPECT_EQ(std::get<pick_outcome::Area>(got).rect, (Rect{{1930, 10}, {3840, 50}}));
}

TEST_F(Overlays, SmallAreasAreDroppedAndCancelBeatsAPick) {
  AreaPicker p;
  // 31 points wide and 500 tall: one short side is enough to drop it. The 32 by 32 drag below is
  // the smallest that counts.
  EXPECT_TRUE(std::holds_alternative<pick_outcome::Pending>(drag(p, {100, 100}, {131, 600})));
  // Nothing of the dropped drag stays, and the next frame shows the hint.
  EXPECT_FALSE(p.selection);
  const auto f = h.frame([&](ui::Ui& ui) {
    PickOutcome out;
    area_selection_overlay(ui, p, origin, false, out);
  });
  EXPECT_NE(f.text("Drag to select the area to record \u00b7 Esc to cancel"), nullptr);
  const PickOutcome kept = drag(p, {100, 100}, {132, 132});
  ASSERT_TRUE(std::holds_alternative<pick_outcome::Area>(kept));
  EXPECT_EQ(std::get<pick_outcome::Area>(kept).rect, (Rect{{100, 100}, {132, 132}}));
  // 400 by 400 would be a valid pick, but Escape in the same frame wins.
  EXPECT_TRUE(std::holds_alternative<pick_outcome::Cancelled>(drag(p, {100, 100}, {500, 500}, true)));
  // A close of the overlay's window cancels too.
  PickOutcome out;
  h.frame([&](ui::Ui& ui) { area_selection_overlay(ui, p, origin, true, out); });
  EXPECT_TRUE(std::holds_alternative<pick_outcome::Cancelled>(out));
}

TEST_F(Overlays, AreaSizeLabel) {
  AreaPicker p;
  // Set directly, without a drag; the height of 400.4 is shown as 400.
  p.selection = Rect{{300, 200}, {900, 600.4f}};
  const auto f = h.frame([&](ui::Ui& ui) {
    PickOutcome out;
    area_selection_overlay(ui, p, origin, false, out);
  });
  EXPECT_NE(f.text("600 \u00d7 400"), nullptr);
}

platform::WindowInfo window(std::string title, double x, double y, double w, double hgt, std::uint32_t id) {
  platform::WindowInfo info;
  info.title = std::move(title);
  info.app_name = "App";
  info.x = x;
  info.y = y;
  info.width = w;
  info.height = hgt;
  info.id = id;
  // Kept distinct from the id: window 2 has pid 102.
  info.pid = 100 + id;
  return info;
}

TEST_F(Overlays, TheTopmostWindowIsHighlightedAndPicked) {
  // The list runs from front to back, and Front lies wholly inside Back.
  WindowPicker p = window_picker_setup(Rect{{0, 0}, {1920, 1080}}, {window("Front", 200, 200, 400, 300, 1),
                                                                    window("Back", 100, 100, 800, 600, 2),
                                                                    window("Hidden", 0, 0, 1920, 1080, 3)});
  p.candidates.back().is_on_screen = true;
  PickOutcome out;
  auto draw = [&](ui::Ui& ui) {
    PickOutcome o = pick_outcome::Pending{};
    window_selection_overlay(ui, p, origin, false, o);
    // Kept only when decided, so a Pending frame after the click does not wipe the pick.
    if (!std::holds_alternative<pick_outcome::Pending>(o)) out = o;
  };
  // This point is inside both Front and Back; (150, 150) below is inside Back but left of and
  // above Front.
  h.move_to({300, 250});
  auto f = h.frame(draw);
  EXPECT_NE(f.text("App  \u00b7  Front  \u00b7  400 \u00d7 300"), nullptr);
  h.move_to({150, 150});
  f = h.frame(draw);
  EXPECT_NE(f.text("App  \u00b7  Back  \u00b7  800 \u00d7 600"), nullptr);
  // A click inside the window picks it.
  h.click({120, 650}, draw);
  ASSERT_TRUE(std::holds_alternative<pick_outcome::Window>(out));
  EXPECT_EQ(std::get<pick_outcome::Window>(out).window.id, 2u);
}

TEST_F(Overlays, TheToolbarStaysInsideAndResizesThroughTheMover) {
  std::vector<std::pair<platform::Rect, platform::Rect>> moves;
  WindowPicker p = window_picker_setup(Rect{{0, 0}, {1920, 1080}}, {window("", 1700, 900, 200, 150, 1),
                                                                    window("Big", 100, 100, 1000, 600, 2)});
  p.mover = [&](std::uint32_t, const platform::Rect& from, const platform::Rect& to) {
    moves.emplace_back(from, to);
    return true;
  };
  PickOutcome out;
  auto draw = [&](ui::Ui& ui) {
    PickOutcome o = pick_outcome::Pending{};
    window_selection_overlay(ui, p, origin, false, o);
    if (!std::holds_alternative<pick_outcome::Pending>(o)) out = o;
  };
  // The centre of the untitled window: 1700 + 100 and 900 + 75.
  h.move_to({1800, 975});
  auto f = h.frame(draw);
  EXPECT_NE(f.text("App  \u00b7  200 \u00d7 150"), nullptr);  // no title: the app name alone
  // The toolbar, 500 wide, centred on the window and moved left into R.
  const ui::Shape* record = f.text("Record window");
  ASSERT_NE(record, nullptr);
  // The label starts 34 points into its button, and the button 336 points into the toolbar.
  const float toolbar_left = record->points[0].x - 336 - 34;
  // Centred it would span 1550 to 2050; 1420 + 500 ends exactly at the panel's 1920.
  EXPECT_FLOAT_EQ(toolbar_left, 1420);
  // Its backing hides the window under it, in either theme.
  int backings = 0;
  for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
    if (r->radius == 10 && r->points[0].x == toolbar_left && r->points[1].x - r->points[0].x == 500) {
      ++backings;
      EXPECT_EQ(r->color.a, 255);
    }
  EXPECT_EQ(backings, 1);
  // On a window wider than it, "16:9" (button 1) fixes the window and resizes it.
  const float left = 600 - 250;
  // Big's centre is (600, 400), so the toolbar starts 250 left of it and 24 above it.
  const float top = 400 - 24;
  // Buttons are 64 apart after a margin of 8, so this click is 30 points into button 1.
  h.click({left + 8 + 64 + 30, top + 8 + 16}, draw);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_NEAR(moves[0].second.width / moves[0].second.height, 16.0 / 9.0, 0.005);  // whole points
  EXPECT_EQ(p.aspect, 1u);
  ASSERT_TRUE(p.chosen);
  // A refused move shows its error and keeps the preset.
  p.mover = [](std::uint32_t, const platform::Rect&, const platform::Rect&) { return false; };
  h.click({left + 8 + 128 + 30, top + 8 + 16}, draw);
  // Button 2 was clicked, but the mover returned false, so preset 1 stays.
  EXPECT_EQ(p.aspect, 1u);
  f = h.frame(draw);
  EXPECT_NE(f.text("Allow Clipwright in Accessibility settings to resize windows"), nullptr);
  // Clicks on the toolbar do not pick the window beneath it.
  EXPECT_TRUE(std::holds_alternative<pick_outcome::Pending>(out));
  // Fixed, it stays highlighted away from the pointer; "Record window" picks it as resized.
  h.move_to({1800, 975});
  f = h.frame(draw);
  EXPECT_EQ(f.text("App  \u00b7  200 \u00d7 150"), nullptr);
  h.click({left + 336 + 60, top + 8 + 16}, draw);
  ASSERT_TRUE(std::holds_alternative<pick_outcome::Window>(out));
  EXPECT_EQ(std::get<pick_outcome::Window>(out).window.width, moves[0].second.width);
  // Cleared so that the check below sees the outcome of Escape and not the earlier pick.
  out = pick_outcome::Pending{};
  // Escape cancels.
  h.tap(ui::Key::Escape, draw);
  EXPECT_TRUE(std::holds_alternative<pick_outcome::Cancelled>(out));
}

}  // namespace
}  // namespace cw::studio
