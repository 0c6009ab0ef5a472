// The chapters lane as harness frames: its marks and their boxes, hover
// texts, clicks, double-clicks and drags with the scene checked after each.
#include <gtest/gtest.h>

#include <algorithm>

#include "cw/engine/chapters.hpp"
#include "cw/testing/records.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/palette.hpp"
#include "lanes_fixture.hpp"

namespace cw::studio {
namespace {

using cw::testing::chapter;
using testing::card;
using testing::clip;
using testing::Lanes;
using ui::ShapeKind;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

constexpr float kLaneY = 39;  // inside the lane (28 … 50)

// Puts the chapters straight into the scene without a command, so the undo list starts empty. The
// ASSERT ends only this helper; the calling test goes on after a failure.
void set_chapters(Lanes& v, std::vector<project::Chapter> chapters) {
  ASSERT_TRUE(v.scene().set_chapters(std::move(chapters)));
  v.changed();
}

// The mark boxes: filled rectangles of radius 2 from the lane's top.
std::vector<ui::Rect> mark_boxes(const FrameRecord& f) {
  // The boxes are told from other filled rectangles only by radius and by their top and bottom
  // edges. A change to the lane's place or the box height must be made here too, or the tests find
  // no boxes.
  std::vector<ui::Rect> out;
  for (const ui::Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->radius == 2 && s->points[0].y == 28 && s->points[1].y == 48)
      out.push_back({s->points[0], s->points[1]});
  return out;
}

TEST(ChapterHoverTime, FollowsTheLengthOfTheVideo) {
  struct Case {
    double at, end;
    const char* text;
  } cases[] = {
      {65300, 600000, "01:05"},    {65300, 7200000, "0:01:05"},   {-5, 600000, "00:00"},
      {3599999, 3599999, "59:59"}, {3725000, 3600000, "1:02:05"},
  };
  // The end picks the format and the time fills it: from an end of 3600000 ms on, hours are shown,
  // so 65300 ms reads 0:01:05 there and 01:05 below it. Parts of a second are cut off, and a
  // negative time reads as zero.
  for (const Case& c : cases) EXPECT_EQ(chapter_hover_time(c.at, c.end), c.text) << c.at;
}

TEST(ChaptersLane, MarksGetBoxesUpToTheNextAndUntitledForBlankTitles) {
  // 0.1 points per ms: 300 ms apart is 30 points.
  Lanes v({clip(0, 20000)});
  set_chapters(v, {chapter("a", 1000, "A rather long chapter title"), chapter("b", 1300, "   "),
                   chapter("c", 5000, "  spaced"), chapter("cut", 30000, "Intro")});
  // Chapter "a" has 30 points up to "b" and gets a box of 28, which leaves 2 points between the
  // two marks.
  const FrameRecord f = v.frame();
  const std::vector<ui::Rect> boxes = mark_boxes(f);
  ASSERT_EQ(boxes.size(), 3u) << "a chapter past the timeline is not drawn";
  EXPECT_FLOAT_EQ(boxes[0].min.x, v.x_of(1000));
  EXPECT_FLOAT_EQ(boxes[0].width(), 28);
  EXPECT_NE(f.text("Untitled"), nullptr);
  EXPECT_NE(f.text("  spaced"), nullptr) << "leading spaces are shown";
  // No mark follows "c" on the timeline, so its box takes its width from the text: the measured
  // label plus 24 points, at most 180.
  const float label_w = v.h.ctx().layout("  spaced", 12).size.x;
  EXPECT_FLOAT_EQ(boxes[2].width(), std::min(label_w + 24, 180.0f));

  v.h.move_to({v.x_of(5000) + 10, kLaneY});
  // The first frame after the move is drawn and dropped; the tooltip is read from the second.
  v.frame();
  const FrameRecord hover = v.frame();
  EXPECT_NE(std::find(hover.output.tooltips.begin(), hover.output.tooltips.end(),
                      "  spaced  00:05\nDrag to move it"),
            hover.output.tooltips.end());
}

// The hover text of a mark lies off its box and its line down the lane.
TEST(ChaptersLane, AMarksHoverTextLeavesTheMarkUncovered) {
  Lanes v({clip(0, 20000)});
  set_chapters(v, {chapter("a", 5000, "Intro")});
  const ui::Rect box = mark_boxes(v.frame()).at(0);
  // The box is 20 points tall, so 30 points from its top take in the box and 10 points of the line
  // below it.
  const ui::Rect mark{box.min, {box.max.x, box.min.y + 30}};
  for (const Vec2 at : {Vec2{box.min.x + 4, kLaneY}, Vec2{box.max.x - 2, box.max.y - 2}}) {
    SCOPED_TRACE(at.x);
    v.h.move_to(at);
    v.frame();
    const FrameRecord hover = v.frame();
    ASSERT_EQ(hover.output.tooltips, std::vector<std::string>{"Intro  00:05\nDrag to move it"});
    const std::vector<ui::Rect> tips = ui::tooltip_areas(v.h.ctx());
    ASSERT_EQ(tips.size(), 1u);
    const ui::Rect& tip = tips[0];
    // Two rectangles are apart when one lies wholly to one side of the other; edges that just
    // touch count as apart.
    const bool apart = tip.max.x <= mark.min.x || mark.max.x <= tip.min.x || tip.max.y <= mark.min.y ||
                       mark.max.y <= tip.min.y;
    EXPECT_TRUE(apart) << "tip at " << tip.min.x << "," << tip.min.y;
  }
}

TEST(ChaptersLane, ADoubleClickAddsOnTheFreeLaneAndSelectsOnAMark) {
  Lanes v({clip(0, 20000)});
  set_chapters(v, {chapter("a", 5000, "Intro")});
  // A zoom is selected beforehand so that the click on the mark further down has something to
  // clear.
  v.host.sel.zoom = "z";
  v.double_click({v.x_of(12000), kLaneY});
  ASSERT_EQ(v.host.calls.size(), 1u);
  EXPECT_EQ(v.host.calls[0], "add_chapter_at 12000");
  EXPECT_EQ(v.host.seeks, 1) << "only the first click of the two seeks";

  v.host.calls.clear();
  v.host.seeks = 0;
  v.double_click({v.x_of(5000) + 10, kLaneY});
  EXPECT_TRUE(v.host.calls.empty());
  EXPECT_EQ(v.host.sel.chapter, "a");
  EXPECT_FALSE(v.host.sel.zoom) << "a mark selects only its chapter";
  // The pointer is 10 points right of the mark's start, which is 100 ms at this scale. A seek to
  // the pointer would give 5100, not 5000.
  EXPECT_DOUBLE_EQ(v.host.playhead, 5000) << "a mark seeks to its chapter";
}

TEST(ChaptersLane, ADragMovesTheChapterWithOneUndoStepAndParksBeforeTheEnd) {
  Lanes v({clip(0, 20000)});
  set_chapters(v, {chapter("a", 5000, "Intro")});
  const float from = v.x_of(5000) + 10;
  // At 0.1 points per ms, 300 points are 3000 ms, so the chapter goes from 5000 to 8000. The 10
  // points between the mark's start and the grab are kept through the drag.
  v.h.drag({from, kLaneY}, {from + 300, kLaneY}, 5, v.draw());
  v.frame();
  auto chapters = v.scene().chapters();
  EXPECT_NEAR(chapters[0].source_ms, 8000, 1);
  ASSERT_EQ(v.host.undo.size(), 1u);
  EXPECT_EQ(v.host.undo[0].scenes.front().chapters()[0].source_ms, 5000);
  EXPECT_EQ(v.host.sel.chapter, "a");

  v.h.drag({v.x_of(8000) + 10, kLaneY}, {v.x_of(40000), kLaneY}, 5, v.draw());
  v.frame();
  // The pointer is past the 20000 ms end. The chapter stops 1 ms before the end while the playhead
  // goes to the end itself.
  EXPECT_DOUBLE_EQ(v.scene().chapters()[0].source_ms, 19999);
  EXPECT_DOUBLE_EQ(v.host.playhead, 20000);
  EXPECT_EQ(v.host.undo.size(), 2u);
}

TEST(ChaptersLane, AMarkDraggedAcrossATitleCardKeepsUpWithThePointer) {
  // 0..5 s of the recording, a 3 s card, then 5..10 s.
  std::vector<project::Slice> slices = {clip(0, 5000), card(3000), clip(5000, 10000)};
  Lanes v(slices);
  set_chapters(v, {chapter("a", 4000, "Intro")});
  const float grab = v.x_of(4000) + 10;
  v.h.move_to({grab, kLaneY});
  v.frame();
  // The drag is played by hand instead of with drag(), so that the scene can be checked while the
  // button is still down.
  v.h.press();
  v.frame();
  // Over the card the chapter stands on the card.
  for (double t : {4500.0, 6000.0, 7000.0}) {
    v.h.move_to({v.x_of(t) + 10, kLaneY});
    v.frame();
  }
  // The card fills 5000 to 8000 ms of the timeline, so the last move, to 7000, is still on it.
  ASSERT_TRUE(v.scene().chapters()[0].card);
  EXPECT_EQ(*v.scene().chapters()[0].card, "card");
  // Past the card it is where the pointer is, not where the card held it.
  for (double t : {9000.0, 10000.0}) {
    v.h.move_to({v.x_of(t) + 10, kLaneY});
    v.frame();
    const auto c = v.scene().chapters()[0];
    EXPECT_FALSE(c.card);
    // After the card, timeline time runs 3000 ms ahead of the recording: 9000 becomes source 6000
    // and 10000 becomes 7000.
    EXPECT_NEAR(c.source_ms, t - 3000, 1) << t;
  }
  v.h.release();
  v.frame();
  // Going from clip to card and back to a clip is still one press, and so one undo step.
  EXPECT_EQ(v.host.undo.size(), 1u);
}

TEST(ChaptersLane, MenusAddAtTheMenuTimeRenameAndRemove) {
  Harness h{Vec2{800, 600}};
  testing::LaneHost host({clip(0, 20000)});
  // Draws the menu, finds the row by its text and clicks just inside that text. The same body is
  // used for the click, so the row is still where it was found.
  auto pick = [&](const std::function<void(ui::Ui&)>& body, std::string_view label) {
    const FrameRecord f = h.frame(body);
    const ui::Shape* t = f.text(label);
    ASSERT_NE(t, nullptr) << label;
    h.click({t->points[0].x + 2, t->points[0].y + 6}, body);
  };
  pick(applied_menu(host, [](ui::Ui& ui, LaneCommands& out) { chapters_lane_menu(ui, 12000, out); }),
       "Add chapter here");
  pick(applied_menu(host, [](ui::Ui& ui, LaneCommands& out) { chapter_menu(ui, "a", out); }), "Rename");
  EXPECT_EQ(host.sel.chapter, "a");
  pick(applied_menu(host, [](ui::Ui& ui, LaneCommands& out) { chapter_menu(ui, "a", out); }),
       "Remove chapter");
  // Rename leaves no entry here; its effect is the selection checked above.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"add_chapter_at 12000", "remove_chapter a"}));
}

}  // namespace
}  // namespace cw::studio
