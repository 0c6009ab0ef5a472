// Paint memos: a block painted in an idle frame is added again in the next
// ones triangle for triangle (clip and texture included) with the same
// shapes logged, and painted and sensed again as soon as the pointer, a
// press, its key or the clip around it could make it different.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cw/ui/clip.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/paint_memo.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/pointer.hpp"

namespace cw::ui {
namespace {

using testing::Triangle;

// The last `n` of a frame's triangles.
std::vector<Triangle> last(const std::vector<Triangle>& all, std::size_t n) {
  return {all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
}

bool same_shapes(const std::vector<Shape>& a, const std::vector<Shape>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Shape& x = a[i];
    const Shape& y = b[i];
    if (x.kind != y.kind || x.points.size() != y.points.size() || !(x.color == y.color) || x.text != y.text ||
        x.radius != y.radius || x.stroke_width != y.stroke_width || x.font_size != y.font_size)
      return false;
    for (std::size_t p = 0; p < x.points.size(); ++p)
      if (x.points[p].x != y.points[p].x || x.points[p].y != y.points[p].y) return false;
  }
  return true;
}

constexpr Rect kSensed{{10, 10}, {90, 40}};
constexpr Color kInk{200, 120, 40, 255};
constexpr Rect kElsewhere{{300, 250}, {390, 290}};  // sensed outside the block

// A block of what lanes draw: rounded boxes from sprites, a square one, a
// line, an icon and a text row under a clip of its own, and one sensed
// rectangle, after `before` plain boxes that are not in it.
struct Scene {
  PaintMemo memo;
  std::uint64_t key = 1;
  Rect outer{{0, 0}, {400, 300}};
  int before = 1;
  PointerResponse sensed;
  std::size_t block_triangles = 0;
  void operator()(Ui& ui) {
    PainterClip around(ui, outer);
    for (int i = 0; i < before; ++i)
      ui.painter().rect_filled(
          {{300.0f + static_cast<float>(i) * 10, 200}, {305.0f + static_cast<float>(i) * 10, 210}}, 0, kInk);
    sense_pointer(ui, kElsewhere, hash_id(7, "elsewhere"));
    sensed = {};
    if (memo.replay(ui, key)) return;
    memo.begin(ui, key);
    const Painter p = ui.painter();
    p.rect_filled(kSensed, 6, scale(kInk, 0.3f));
    p.rect_stroke(kSensed, 6, {1, kInk});
    p.rect_filled({{100, 10}, {102.5f, 40}}, 8, kInk);
    p.line({10, 45}, {90, 45}, {1, kInk});
    paint_icon(p, {{100, 50}, {114, 64}}, Icon::ZoomIn, kInk);
    {
      PainterClip cut(ui, {{10, 50}, {60, 70}});
      ui.painter().text({12, 52}, ui.ctx().layout("Memo", 13), kInk);
    }
    p.rect_filled({{120, 50}, {160, 70}}, 3, kInk);
    sensed = memo.sense(ui, kSensed, hash_id(7, "sensed"));
    memo.end(ui);
  }
  // The frame's drawing, over this scene (not a copy of it).
  std::function<void(Ui&)> draw() {
    return [this](Ui& ui) { (*this)(ui); };
  }
  static Color scale(Color c, float f) {
    return {static_cast<std::uint8_t>(c.r * f), static_cast<std::uint8_t>(c.g * f),
            static_cast<std::uint8_t>(c.b * f), c.a};
  }
};

// Frames (a quarter second and more apart, for the sprites' bakes) until
// the block is added from the memo; the frame before it and that one.
struct Pair {
  testing::FrameRecord painted, replayed;
  int frames = 0;
};
// `draw` paints the scene and what else the frame shows.
Pair until_replayed(testing::Harness& h, Scene& s, std::function<void(Ui&)> draw = {}) {
  if (!draw) draw = s.draw();
  Pair out;
  testing::FrameRecord prev = h.frame(draw);
  for (out.frames = 1; out.frames < 12; ++out.frames) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.advance(0.3);
    testing::FrameRecord f = h.frame(draw);
    if (s.memo.replayed()) {
      out.painted = std::move(prev);
      out.replayed = std::move(f);
      return out;
    }
    prev = std::move(f);
  }
  return out;
}

TEST(PaintMemo, AnIdleBlockIsAddedAgainTriangleForTriangleWithItsShapes) {
  testing::Harness h{{400, 300}};
  h.leave();
  h.frame([](Ui&) {});  // the first atlas
  Scene s;
  // Its first frame draws the rounded boxes, the icon and the text without
  // the sheets (they wait for their sprites): that frame is not kept.
  h.frame(s.draw());
  h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  Pair p = until_replayed(h, s);
  ASSERT_TRUE(s.memo.replayed()) << "never added from the memo";
  const std::vector<Triangle> painted = p.painted.triangles();
  ASSERT_GT(painted.size(), 2u + 10);
  const std::size_t block = painted.size() - 2;  // one plain box before the block
  EXPECT_EQ(p.replayed.triangles(), painted);
  EXPECT_TRUE(same_shapes(p.replayed.shapes, p.painted.shapes));
  // Its clip cuts the text's command in between.
  EXPECT_GE(p.replayed.draw_lists.back().commands.size(), 3u);

  // With more drawn before it, the block's vertices are numbered on from there.
  s.before = 4;
  const testing::FrameRecord moved = h.frame(s.draw());
  EXPECT_TRUE(s.memo.replayed());
  EXPECT_EQ(last(moved.triangles(), block), last(painted, block));
  EXPECT_EQ(moved.triangles().size(), block + 8);
}

TEST(PaintMemo, ThePointerOrAPressOnASensedRectanglePaintsAndSensesItAgain) {
  testing::Harness h{{400, 300}};
  h.leave();
  h.frame([](Ui&) {});
  Scene s;
  until_replayed(h, s);
  ASSERT_TRUE(s.memo.replayed());
  const std::vector<Triangle> idle = h.frame(s.draw()).triangles();
  ASSERT_TRUE(s.memo.replayed());

  // Over it: sensed as without a memo, and painted again.
  h.move_to({50, 25});
  EXPECT_EQ(h.frame(s.draw()).triangles(), idle);
  EXPECT_FALSE(s.memo.replayed());
  EXPECT_TRUE(s.sensed.hovered);
  // Away from it: one idle frame paints and keeps it, the next adds it.
  h.move_to({300, 280});
  h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  EXPECT_EQ(h.frame(s.draw()).triangles(), idle);
  EXPECT_TRUE(s.memo.replayed());

  // Pressed on it and held away from it: it keeps sensing its drag.
  h.move_to({50, 25});
  h.frame(s.draw());
  h.press();
  h.frame(s.draw());
  h.move_to({300, 280});
  h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  EXPECT_TRUE(s.sensed.dragged);
  h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  h.release();
  h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  EXPECT_TRUE(s.sensed.drag_stopped);
  // The toolkit keeps its focus on the pressed item: sensed every frame
  // until a press elsewhere takes the focus.
  for (int i = 0; i < 3; ++i) {
    h.frame(s.draw());
    EXPECT_FALSE(s.memo.replayed());
  }
  h.click({340, 270}, s.draw());
  bool replayed = false;
  for (int i = 0; i < 3 && !replayed; ++i) {
    h.frame(s.draw());
    replayed = s.memo.replayed();
  }
  EXPECT_TRUE(replayed);
}

// The block's text keeps a hover text off it in the frames that add the
// block from the memo as in those that paint it.
TEST(PaintMemo, AddedAgainItsTextStillKeepsAHoverTextOff) {
  testing::Harness h{{400, 300}};
  h.frame([](Ui&) {});
  Scene s;
  // A button under the block's text "Memo", a label under the button: the
  // tip has no room below, and above it would cover "Memo".
  const Rect button{{10, 74}, {60, 94}};
  auto draw = [&](Ui& ui) {
    s(ui);
    ui.hover_text(ui.interact(button, ui.make_id("button"), Sense::Click), "Zoom in");
    ui.painter().text({12, 98}, ui.ctx().layout("Below", 13), kInk);
  };
  h.move_to(button.center());
  until_replayed(h, s, draw);
  ASSERT_TRUE(s.memo.replayed());
  const Rect memo_text{{12, 52}, {60, 70}};
  for (int i = 0; i < 3; ++i) {
    h.frame(draw);
    EXPECT_TRUE(s.memo.replayed());
    const std::vector<Rect> tips = tooltip_areas(h.ctx());
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_FALSE(tips[0].min.x < memo_text.max.x && memo_text.min.x < tips[0].max.x &&
                 tips[0].min.y < memo_text.max.y && memo_text.min.y < tips[0].max.y)
        << "frame " << i << ": the tip covers the block's text";
  }
}

TEST(PaintMemo, AnotherKeyOrAnotherClipPaintsTheBlockAgain) {
  testing::Harness h{{400, 300}};
  h.leave();
  h.frame([](Ui&) {});
  Scene s;
  until_replayed(h, s);
  ASSERT_TRUE(s.memo.replayed());
  s.key = 2;
  h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  h.frame(s.draw());
  EXPECT_TRUE(s.memo.replayed());
  // Cut by another clip around it: painted (and cut) again.
  s.outer = {{0, 0}, {95, 300}};
  const testing::FrameRecord cut = h.frame(s.draw());
  EXPECT_FALSE(s.memo.replayed());
  for (const Triangle& t : cut.triangles()) EXPECT_LE(t.clip.max.x, 95);
  h.frame(s.draw());
  EXPECT_TRUE(s.memo.replayed());
}

}  // namespace
}  // namespace cw::ui
