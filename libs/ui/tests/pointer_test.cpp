/*
 * Drives a simulated pointer through presses, moves, wheel notches and held buttons, and checks
 * what the sensing functions report frame by frame. The tests queue input on the harness and then
 * run a draw callback, either directly or through drag and click, which run several frames
 * themselves. Many checks depend on which frame a response came from, so the sequence of input and
 * frames is part of what is tested.
 */
#include "cw/ui/pointer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cw/ui/harness.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

const Rect kBox{{100, 100}, {300, 200}};

// Keeps one response per frame, so an index into frames is a frame number since the last clear.
// The id stays 42 throughout, which ties a press to the moves after it.
struct Seen {
  std::vector<PointerResponse> frames;
  void operator()(Ui& ui) { frames.push_back(sense_pointer(ui, kBox, 42)); }
};

TEST(Pointer, DragReportsThePressAndEndsOnce) {
  Harness h;
  Seen seen;
  // The lambda refers to seen, so a copy of the callback still appends to the same vector.
  auto draw = [&](Ui& ui) { seen(ui); };
  h.drag({110, 150}, {200, 150}, 3, draw);
  // Frames: move, press, three moves, release.
  ASSERT_EQ(seen.frames.size(), 6u);
  // Frame 1 is the press, which is no drag yet. Frame 2 is the first of three moves, past the
  // threshold, and press_pos still gives the point pressed, not the point reached.
  EXPECT_FALSE(seen.frames[1].dragged);
  EXPECT_TRUE(seen.frames[2].drag_started);
  EXPECT_TRUE(seen.frames[2].dragged);
  ASSERT_TRUE(seen.frames[2].press_pos);
  EXPECT_EQ(*seen.frames[2].press_pos, (Vec2{110, 150}));
  EXPECT_FALSE(seen.frames[3].drag_started);
  EXPECT_TRUE(seen.frames[4].dragged);
  const PointerResponse& last = seen.frames[5];
  EXPECT_TRUE(last.drag_stopped);
  EXPECT_FALSE(last.clicked);  // a drag is not a click
  int stops = 0;
  for (const auto& f : seen.frames) stops += f.drag_stopped ? 1 : 0;
  EXPECT_EQ(stops, 1);

  // The drag goes on outside the rectangle while the button is held.
  seen.frames.clear();
  // With two moves the frames are move, press, move, move, release, so index 3 is the move that
  // ends at (600, 500), well outside the box.
  h.drag({150, 150}, {600, 500}, 2, draw);
  EXPECT_TRUE(seen.frames[3].dragged);
  EXPECT_TRUE(seen.frames.back().drag_stopped);
}

TEST(Pointer, ThresholdClicksAndSecondaryClicks) {
  Harness h;
  Seen seen;
  auto draw = [&](Ui& ui) { seen(ui); };
  // Five points of movement stay a click; six make a drag.
  h.drag({150, 150}, {155, 150}, 1, draw);
  EXPECT_TRUE(seen.frames.back().clicked);
  EXPECT_FALSE(seen.frames[2].dragged);
  seen.frames.clear();
  h.drag({150, 150}, {156, 150}, 1, draw);
  EXPECT_TRUE(seen.frames[2].drag_started);
  EXPECT_FALSE(seen.frames.back().clicked);

  seen.frames.clear();
  // The last argument picks the button: 1 is the secondary one, and leaving it out clicks the
  // primary.
  h.click({150, 150}, draw, 1);
  EXPECT_TRUE(seen.frames.back().secondary_clicked);
  EXPECT_FALSE(seen.frames.back().clicked);
  seen.frames.clear();
  h.click({50, 50}, draw, 1);  // outside
  EXPECT_FALSE(seen.frames.back().secondary_clicked);
}

TEST(Pointer, DoubleClick) {
  Harness h;
  Seen seen;
  auto draw = [&](Ui& ui) { seen(ui); };
  h.click({150, 150}, draw);
  h.advance(0.1);
  h.press();
  h.frame(draw);
  // The double click is reported in the frame of the second press, before its release.
  EXPECT_TRUE(seen.frames.back().double_clicked);
  h.release();
  h.frame(draw);
  h.advance(2);
  h.click({150, 150}, draw);
  h.press();
  h.advance(2);
  h.frame(draw);
  EXPECT_FALSE(seen.frames.back().double_clicked);
}

TEST(Pointer, ScrollAxesAndZoom) {
  Harness h;
  struct Case {
    Vec2 notches;
    bool ctrl;
    Vec2 delta;
    float zoom;
  };
  // One notch scrolls 50 points. With ctrl held the same notch zooms by exp(0.25), about 1.28, and
  // two notches back give exp(-0.5), about 0.61, while the scroll delta stays zero.
  const Case cases[] = {
      {{0, 1}, false, {0, 50}, 1},
      {{-2, 0}, false, {-100, 0}, 1},
      {{0, 1}, true, {0, 0}, std::exp(0.25f)},
      {{0, -2}, true, {0, 0}, std::exp(-0.5f)},
  };
  for (const Case& c : cases) {
    h.set_ctrl(c.ctrl);
    h.scroll(c.notches);
    ScrollInput s;
    h.frame([&](Ui& ui) { s = scroll_input(ui); });
    EXPECT_EQ(s.delta, c.delta);
    EXPECT_FLOAT_EQ(s.zoom, c.zoom);
    // The wheel counts for one frame.
    h.frame([&](Ui& ui) { s = scroll_input(ui); });
    EXPECT_EQ(s.delta, (Vec2{0, 0}));
    EXPECT_FLOAT_EQ(s.zoom, 1);
  }
}

TEST(Pointer, AButtonHeldOverSeveralFramesStillClicks) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) { r = ui.interact(kBox, 9, Sense::Click); };
  h.move_to({150, 150});
  h.frame(draw);
  h.press();
  for (int i = 0; i < 4; ++i) h.frame(draw);
  h.release();
  // r holds the latest frame only, so this reads the answer of the release frame, after four
  // frames with the button down.
  h.frame(draw);
  EXPECT_TRUE(r.clicked);
}

TEST(Pointer, CursorsReachTheFrame) {
  Harness h;
  for (CursorIcon icon : {CursorIcon::Grab, CursorIcon::ResizeHorizontal}) {
    auto f = h.frame([&](Ui& ui) { ui.ctx().set_cursor(icon); });
    EXPECT_EQ(f.output.cursor, icon);
  }
}

}  // namespace
}  // namespace cw::ui
