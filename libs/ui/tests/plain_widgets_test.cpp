// The plain widgets and the slider's gesture signals in the harness.
#include "cw/ui/plain_widgets.hpp"

#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

// Each counter sums a bool of the response, one per frame, so started and stopped count gestures
// while the other two count the frames a gesture lasted.
struct Gesture {
  int started = 0, stopped = 0, dragged_frames = 0, changed_frames = 0;
};

TEST(PlainWidgets, SliderReportsOneGesturePerDragAndPerTrackClick) {
  Harness h({400, 100});
  double value = 0;
  Gesture g;
  Rect rect;
  auto draw = [&](Ui& ui) {
    const Response r = ui.slider(value, {.min = 0, .max = 10, .width = 300});
    rect = r.rect;
    g.started += r.drag_started;
    g.stopped += r.drag_stopped;
    g.dragged_frames += r.dragged;
    g.changed_frames += r.changed;
  };
  h.frame(draw);
  // The frame before exists to fill rect: the drag and the click below are placed relative to
  // where the slider was actually laid out.
  const float y = rect.center().y;
  h.drag({rect.min.x + 20, y}, {rect.min.x + 180, y}, 5, draw);
  h.frame(draw);
  EXPECT_EQ(g.started, 1);
  EXPECT_EQ(g.stopped, 1);
  EXPECT_GE(g.dragged_frames, 5);
  EXPECT_GE(g.changed_frames, 2);
  // By plain proportion, 180 of 300 points on a range of 0 to 10 is about 6, so a bound of 3
  // leaves room for an inset track.
  EXPECT_GT(value, 3);

  // The counters restart but value keeps its result above 3, so ending below 3 proves that the
  // click at 40 points moved it.
  g = {};
  h.click({rect.min.x + 40, y}, draw);
  h.frame(draw);
  EXPECT_EQ(g.started, 1);
  EXPECT_EQ(g.stopped, 1);
  EXPECT_LT(value, 3);
}

TEST(PlainWidgets, SelectableAndClickableText) {
  Harness h({300, 200});
  int clicks = 0;
  bool chosen = false;
  Response text;
  Response sel;
  auto draw = [&](Ui& ui) {
    sel = selectable_button(ui, chosen, "Manual");
    // The button is already drawn when chosen changes, so the selected fill is looked for one
    // frame after the click.
    if (sel.clicked) chosen = true;
    text = clickable_text(ui, "05:03", 13, {1, 2, 3, 255}, "Go to this chapter");
    if (text.clicked) ++clicks;
  };
  auto f = h.frame(draw);
  // Unselected: no fill behind the label; selected: the hover fill.
  auto fills = [&](const testing::FrameRecord& fr) {
    int n = 0;
    for (const Shape* s : fr.of_kind(ShapeKind::RectFilled))
      n += s->color == active_palette()[Role::surface_hover];
    return n;
  };
  EXPECT_EQ(fills(f), 0);
  h.click(sel.rect.center(), draw);
  f = h.frame(draw);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(fills(f), 1);

  h.move_to(text.rect.center());
  f = h.frame(draw);
  EXPECT_EQ(f.output.cursor, CursorIcon::PointingHand);
  ASSERT_TRUE(f.text("05:03"));
  EXPECT_EQ(f.text("05:03")->color, (Color{1, 2, 3, 255}));
  h.click(text.rect.center(), draw);
  EXPECT_EQ(clicks, 1);
}

TEST(PlainWidgets, CheckboxFlipsOnClick) {
  Harness h({300, 100});
  bool value = false;
  Response r;
  auto draw = [&](Ui& ui) { r = checkbox(ui, value, "Disabled"); };
  h.frame(draw);
  h.click(r.rect.center(), draw);
  // r is overwritten each frame and changed belongs to the frame of the click, so no further frame
  // may run before these checks.
  EXPECT_TRUE(value);
  EXPECT_TRUE(r.changed);
}

}  // namespace
}  // namespace cw::ui
