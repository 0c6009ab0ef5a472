// Panels cut from the window, their kept sizes, and native-texture images.
#include <gtest/gtest.h>

#include <algorithm>

#include "cw/ui/harness.hpp"
#include "cw/ui/native_image.hpp"
#include "cw/ui/panels.hpp"

namespace cw::ui {
namespace {

struct Cut {
  Rect top, right, bottom, central, inner;
};

Cut cut(testing::Harness& h, float openness) {
  Cut c;
  h.frame([&](Ui& root) {
    Panels p(root);
    c.top = p.top("top", {50, 50, 50, false}, {kBlack, 4, 4, 0, 0}, [](Ui&) {});
    c.right = p.right("side", {200, 150, 400, true}, {kBlack}, openness, [](Ui&) {});
    c.bottom = p.bottom("bottom", {100, 80, 300, true}, {kBlack}, [](Ui&) {});
    c.central = p.central({kBlack, 10, 20, 5, 5}, [&](Ui& ui) {
      const Vec2 at = ui.cursor();
      c.inner = Rect{at, {at.x + ui.available_size().x, at.y + ui.available_size().y}};
    });
  });
  return c;
}

TEST(Panels, CutInOrderAndTheSideSlides) {
  testing::Harness h{{800, 600}};
  struct Case {
    float openness;
    float central_right;
  } cases[] = {{1, 600}, {0.5f, 700}, {0, 800}};
  for (const Case& k : cases) {
    const Cut c = cut(h, k.openness);
    EXPECT_EQ(c.top, (Rect{{0, 0}, {800, 50}}));
    EXPECT_EQ(c.right, (Rect{{k.central_right, 50}, {800, 600}}));
    EXPECT_EQ(c.bottom, (Rect{{0, 500}, {k.central_right, 600}}));
    EXPECT_EQ(c.central, (Rect{{0, 50}, {k.central_right, 500}}));
    EXPECT_EQ(c.inner, (Rect{{10, 55}, {k.central_right - 20, 495}}));
  }
  EXPECT_EQ(eased_openness(h.ctx(), 1, true), 1.0f);  // first call: at the value
}

TEST(Panels, KeptSizesHoldTheirLimitsAndComeBackFromTheWindowMemory) {
  testing::Harness h{{800, 600}};
  cut(h, 1);
  // The side's grip dragged far left stops at 400, the bottom's up at 300.
  auto drag = [&](Vec2 from, Vec2 to) {
    h.move_to(from);
    cut(h, 1);
    h.press();
    cut(h, 1);
    h.move_to(to);
    cut(h, 1);
    h.release();
    cut(h, 1);
  };
  drag({600, 300}, {10, 300});
  EXPECT_EQ(panel_size(h.ctx(), "side"), 400);
  drag({200, 500}, {200, 60});
  EXPECT_EQ(panel_size(h.ctx(), "bottom"), 300);
  EXPECT_EQ(cut(h, 1).central, (Rect{{0, 50}, {400, 300}}));

  testing::Harness next{{800, 600}};
  next.ctx().load_window_memory(h.ctx().window_memory() + "[CwPanel][odd]\nSize=-5\n");
  EXPECT_EQ(panel_size(next.ctx(), "side"), 400);
  EXPECT_EQ(panel_size(next.ctx(), "bottom"), 300);
  EXPECT_FALSE(panel_size(next.ctx(), "odd"));
  EXPECT_FALSE(panel_size(next.ctx(), "top"));  // never resized
}

// A panel whose fill the window was cleared to leaves it to the clear: its
// rect is not painted again, and the frame says it relies on the clear.
TEST(Panels, AFillTheWindowWasClearedToIsNotPaintedAgain) {
  const Color grey{40, 40, 40, 255}, blue{20, 30, 90, 255};
  struct Case {
    std::optional<Color> cleared;
    std::size_t fills;  // panel rects painted of the four
    bool relies;
  } cases[] = {
      {std::nullopt, 4, false},            // headless: every fill painted
      {grey, 1, true},                     // the blue side only
      {blue, 3, true},                     // the side only left to the clear
      {Color{40, 40, 40, 128}, 4, false},  // a translucent clear is no ground
  };
  for (const Case& k : cases) {
    testing::Harness h{{800, 600}};
    h.set_cleared(k.cleared);
    std::optional<Color> top_ground, side_ground, nested_ground;
    const FrameRecord f = h.frame([&](Ui& root) {
      Panels p(root);
      p.top("top", {50, 50, 50, false}, {grey}, [&](Ui& ui) {
        top_ground = ui.ground();
        ui.child(ui.clip_rect(), Layout::top_down(), [&](Ui& c) { nested_ground = c.ground(); });
      });
      p.right("side", {200, 150, 400, false}, {blue}, 1, [&](Ui& ui) { side_ground = ui.ground(); });
      p.bottom("bottom", {100, 80, 300, false}, {grey}, [](Ui&) {});
      p.central({grey}, [](Ui&) {});
    });
    std::size_t fills = 0;
    for (const Shape* s : f.of_kind(ShapeKind::RectFilled))
      if (s->points[1].x - s->points[0].x >= 200 && s->points[1].y - s->points[0].y >= 50) ++fills;
    EXPECT_EQ(fills, k.fills);
    EXPECT_EQ(f.output.relies_on_cleared, k.relies);
    // The content of a panel stands on its fill, whether painted or left;
    // what is nested in it does not know what was drawn under it.
    EXPECT_EQ(top_ground, grey);
    EXPECT_EQ(side_ground, blue);
    EXPECT_EQ(nested_ground, std::nullopt);
  }
}

// A panel's content and a child drawing past their rectangles: the draws
// are cut at the rectangle, and the pointer past it does not reach them.
TEST(Panels, PanelsAndChildrenClipToTheirOwnRectangles) {
  testing::Harness h{{800, 600}};
  const Rect child_rect{{100, 100}, {300, 200}};
  Rect bottom;
  bool hovered_past_child = false;
  auto draw = [&](Ui& root) {
    Panels p(root);
    bottom = p.bottom("bottom", {100, 80, 300, false}, {kBlack}, [](Ui& ui) {
      // A box placed well above the panel, as a zoomed lane's item can be.
      ui.painter().rect_filled({{10, 100}, {200, 560}}, 0, kWhite);
    });
    p.central({kBlack}, [&](Ui& ui) {
      ui.child(child_rect, Layout::top_down(), [&](Ui& c) {
        c.painter().rect_filled({{50, 50}, {400, 400}}, 0, kWhite);
        hovered_past_child = c.interact({{50, 50}, {400, 400}}, c.make_id("wide"), Sense::Hover).hovered;
      });
    });
  };
  h.move_to({350, 150});
  h.frame(draw);
  const FrameRecord rec = h.frame(draw);
  EXPECT_FALSE(hovered_past_child);
  std::vector<Rect> clips;
  for (const auto& list : rec.draw_lists)
    for (const auto& cmd : list.commands)
      if (cmd.element_count > 0) clips.push_back(cmd.clip);
  const auto inside = [&](const Rect& outer) {
    return std::ranges::count_if(clips, [&](const Rect& c) {
      return c.min.x >= outer.min.x && c.min.y >= outer.min.y && c.max.x <= outer.max.x &&
             c.max.y <= outer.max.y;
    });
  };
  EXPECT_GE(inside(child_rect), 1) << "the child's box is not cut at its rectangle";
  EXPECT_GE(inside(bottom), 1) << "the panel's box is not cut at its rectangle";
}

// What paint_under's second part paints lies beneath what its first part
// painted, though painted after it: the renderer gets the frame's
// triangles first, each part with its own clip.
TEST(Panels, PaintUnderShowsTheLaterPaintBeneath) {
  testing::Harness h;
  const Color content{200, 10, 10, 255};
  const Color frame{10, 10, 200, 255};
  const auto f = h.frame([&](Ui& ui) {
    ui.paint_under(
        [&] {
          ui.child(Rect{{20, 20}, {60, 60}}, Layout::top_down(), [&](Ui& c) {
            c.painter().rect_filled({{20, 20}, {100, 100}}, 0, content);
          });
        },
        [&] {
          ui.painter().rect_filled({{10, 10}, {70, 70}}, 0, frame);
        });
  });
  std::vector<testing::Triangle> ours;
  for (const testing::Triangle& t : f.triangles()) {
    const std::uint32_t c = t.v[0].color;
    if (c == (0xff000000u | 200u << 16 | 10u << 8 | 10u) || c == (0xff000000u | 10u << 16 | 10u << 8 | 200u))
      ours.push_back(t);
  }
  ASSERT_EQ(ours.size(), 4u);
  const std::uint32_t frame_abgr = 0xff000000u | 200u << 16 | 10u << 8 | 10u;
  EXPECT_EQ(ours[0].v[0].color, frame_abgr);
  EXPECT_EQ(ours[1].v[0].color, frame_abgr);
  EXPECT_NE(ours[2].v[0].color, frame_abgr);
  EXPECT_EQ(ours[2].clip, (Rect{{20, 20}, {60, 60}}));
  EXPECT_NE(ours[0].clip, ours[2].clip);
}

TEST(NativeImage, ShowsTheTextureAndSensesClicks) {
  testing::Harness h{{400, 300}};
  const Rect at{{20, 30}, {220, 130}};
  bool clicked = false;
  auto draw = [&](Ui& root) {
    clicked = native_image(root, root.make_id("img"), native_texture(42), at).clicked || clicked;
  };
  auto f = h.frame(draw);
  auto images = f.of_kind(ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->texture, 42u);
  EXPECT_EQ(images[0]->points, (std::vector<Vec2>{at.min, at.max}));
  h.click({100, 80}, draw);
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace cw::ui
