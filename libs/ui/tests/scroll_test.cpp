#include "cw/ui/scroll.hpp"

#include <gtest/gtest.h>

#include "cw/ui/clip.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/pointer.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

// A scroll area's content inside a modal takes the pointer as the modal's
// own widgets do.
TEST(ScrollAreas, InsideAModalTheContentTakesInput) {
  Harness h({800, 800});
  Response item;
  PointerResponse row;
  auto draw = [&](Ui& root) {
    root.modal("dialog", [&](Ui& layer) {
      scroll_area(layer, "list", ScrollAxis::Vertical, {200, 100}, [&](Ui& c, ScrollView&) {
        item = c.allocate_exact_size({180, 40}, Sense::Click);
        row = sense_pointer(c, c.allocate_exact_size({180, 40}, Sense::Hover).rect, c.make_id("row"));
        c.allocate_exact_size({180, 400}, Sense::Hover);
      });
    });
  };
  h.frame(draw);
  h.frame(draw);
  h.click(item.rect.center(), draw);
  EXPECT_TRUE(item.clicked);
  h.click(row.rect.center(), draw);
  EXPECT_TRUE(row.clicked);
}

// Ten 100-point items in a 350-point area, on either axis.
TEST(ScrollAreas, ReportLengthsAndScrollAnItemToTheStartOrIntoView) {
  for (ScrollAxis axis : {ScrollAxis::Horizontal, ScrollAxis::Vertical}) {
    Harness h({800, 800});
    const bool horiz = axis == ScrollAxis::Horizontal;
    ScrollOutput out;
    std::vector<Response> items(10);
    std::optional<int> to_start, into_view;
    Rect clip;
    auto draw = [&](Ui& ui) {
      ui.add_space(10);
      out =
          scroll_area(ui, "list", axis, horiz ? Vec2{350, 50} : Vec2{50, 350}, [&](Ui& c, ScrollView& view) {
            c.set_item_spacing_x(0);
            clip = current_clip(c);
            for (int i = 0; i < 10; ++i) {
              items[i] = c.allocate_exact_size(horiz ? Vec2{100, 40} : Vec2{40, 100}, Sense::Click);
              if (to_start == i) view.scroll_to_start(items[i].rect);
              if (into_view == i) view.scroll_into_view(items[i].rect);
            }
          });
      to_start.reset();
      into_view.reset();
    };
    h.frame(draw);
    EXPECT_FLOAT_EQ(out.visible, 350);
    EXPECT_EQ(clip, out.rect);
    const float spacing = horiz ? 0 : h.ctx().style().item_spacing.y;
    const float content = 1000 + 9 * spacing;
    EXPECT_FLOAT_EQ(out.content, content);
    EXPECT_FLOAT_EQ(out.offset, 0);
    to_start = 4;
    h.frame(draw);
    h.frame(draw);
    EXPECT_FLOAT_EQ(out.offset, 400 + 4 * spacing);
    const float start = horiz ? items[4].rect.min.x : items[4].rect.min.y;
    EXPECT_FLOAT_EQ(start, horiz ? out.rect.min.x : out.rect.min.y);
    // Past the end: held at content − visible.
    to_start = 9;
    h.frame(draw);
    h.frame(draw);
    EXPECT_FLOAT_EQ(out.offset, content - 350);
    // An item before the view comes in at the start; one in view stays.
    into_view = 2;
    h.frame(draw);
    h.frame(draw);
    EXPECT_FLOAT_EQ(out.offset, 200 + 2 * spacing);
    into_view = 3;
    h.frame(draw);
    h.frame(draw);
    EXPECT_FLOAT_EQ(out.offset, 200 + 2 * spacing);
    // An item cut off by the clip takes no click where it is hidden.
    const Rect hidden = items[0].rect;
    h.click(hidden.center(), draw);
    EXPECT_FALSE(items[0].clicked);
  }
}

// Content that fills the area's width or height, on either axis: once it is
// longer than the area, no item crosses the bar's strip.
TEST(ScrollAreas, ContentLeavesTheBarsStripFree) {
  for (ScrollAxis axis : {ScrollAxis::Horizontal, ScrollAxis::Vertical}) {
    Harness h({800, 800});
    const bool horiz = axis == ScrollAxis::Horizontal;
    int count = 2;
    ScrollOutput out;
    std::vector<Rect> items;
    auto draw = [&](Ui& ui) {
      out = scroll_area(ui, "list", axis, {300, 300}, [&](Ui& c, ScrollView&) {
        items.clear();
        for (int i = 0; i < count; ++i) {
          const Vec2 avail = c.available_size();
          items.push_back(
              c.allocate_exact_size(horiz ? Vec2{100, avail.y} : Vec2{avail.x, 100}, Sense::Click).rect);
        }
      });
    };
    h.frame(draw);
    EXPECT_EQ(out.bar.width(), 0) << "a bar while the content fits";
    EXPECT_EQ(horiz ? items[0].max.y : items[0].max.x, 300);
    count = 6;
    h.frame(draw);
    const testing::FrameRecord rec = h.frame(draw);
    EXPECT_EQ(rec.output.repaint_after, std::nullopt);
    ASSERT_GT(out.bar.width(), 0);
    ASSERT_GT(out.bar.height(), 0);
    for (const Rect& r : items) {
      const Rect common = r.intersect(out.bar);
      EXPECT_FALSE(common.width() > 0 && common.height() > 0) << "an item under the scroll bar";
    }
    EXPECT_LT(horiz ? items[0].max.y : items[0].max.x, 300);
  }
}

// A chat's list: it follows new items while shown to its end, stays where
// the user scrolled back to, and follows again once back at the end.
TEST(ScrollAreas, StickingToTheEndFollowsNewContentUntilScrolledBack) {
  Harness h({400, 400});
  int count = 5;
  bool stick = true;
  ScrollOutput out;
  auto draw = [&](Ui& ui) {
    out = scroll_area(
        ui, "chat", ScrollAxis::Vertical, {200, 100},
        [&](Ui& c, ScrollView&) {
          for (int i = 0; i < count; ++i) c.allocate_exact_size({100, 40}, Sense::Hover);
        },
        {.stick_to_end = stick});
  };
  auto end = [&] { return out.content - out.visible; };
  h.frame(draw);
  h.frame(draw);
  EXPECT_GT(end(), 0);
  EXPECT_FLOAT_EQ(out.offset, end()) << "a new area starts at the end";
  ++count;
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(out.offset, end());
  // One notch back: new items leave the view where it is.
  h.move_to(out.rect.center());
  h.frame(draw);
  h.scroll({0, 1});
  h.frame(draw);
  h.frame(draw);
  const float kept = out.offset;
  EXPECT_LT(kept, end());
  count += 2;
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(out.offset, kept);
  // Back to the end: it follows again.
  h.scroll({0, -100});
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(out.offset, end());
  ++count;
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(out.offset, end());
  // Without the option new content does not move the view.
  stick = false;
  const float before = out.offset;
  count += 3;
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(out.offset, before);
}

}  // namespace
}  // namespace cw::ui
