// The timeline panel's control row in editor frames: the time format, the
// jump buttons, the delete button's test and the zoom slider's ends.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include "cw/ui/palette.hpp"

#include "editor_fixture.hpp"
#include "editor_screen/timeline_host.hpp"
#include "editor_screen/timeline_panel.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;

// The middle of a shape whose first two points are opposite corners, as for the text labels: (10,
// 20) and (30, 40) give (20, 30). The shape must have at least two points.
ui::Vec2 centre_of(const ui::Shape& s) {
  return {(s.points[0].x + s.points[1].x) / 2, (s.points[0].y + s.points[1].y) / 2};
}

// 59,999 ms is 5999.9 hundredths, which rounds to 6000 and reads 1:00.00; splitting off the
// minutes first would leave 60 seconds in the text. 5 ms is half a hundredth and rounds up, and a
// negative time reads as zero.
TEST(TimelineTimeText, HundredthsRoundBeforeTheMinutesSplit) {
  struct Case {
    double ms;
    const char* want;
  };
  const Case cases[] = {
      {61'234, "1:01.23"}, {600'000, "10:00.00"}, {59'999, "1:00.00"}, {0, "0:00.00"},
      {7'250, "0:07.25"},  {5, "0:00.01"},        {-300, "0:00.00"},   {720'000, "12:00.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(timeline_time_text(c.ms), c.want) << c.ms;
}

class TimelinePanel : public EditorTest {
 protected:
  // Clicks a jump button: their painted triangles, the start one first and
  // the end one last (the play button's lies between them).
  void click_jump(Editor& e, bool to_end) {
    const auto f = frame(e);
    // In the row: level with the length label.
    const ui::Shape* length = f.text(timeline_time_text(e.timeline_end_ms()));
    // A fatal failure here returns from this helper only, so the calling test continues with its
    // own checks.
    ASSERT_TRUE(length);
    const float row_y = centre_of(*length).y;
    std::vector<ui::Vec2> triangles;
    // The buttons are recognised by how they are painted: a filled triangle in the text colour
    // whose second vertex lies within 10 points of the row's height. That vertex is also the spot
    // that gets clicked, so a change to the icons' shape or colour needs a change here.
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::ConvexFilled))
      if (s->points.size() == 3 && s->color == ui::active_palette()[ui::Role::text] &&
          std::abs(s->points[1].y - row_y) < 10)
        triangles.push_back(s->points[1]);
    ASSERT_GE(triangles.size(), 2u);
    // Sorted from left to right, so the front is the jump to the start and the back the jump to
    // the end, whatever order they were painted in.
    std::sort(triangles.begin(), triangles.end(), [](ui::Vec2 a, ui::Vec2 b) { return a.x < b.x; });
    harness.click(to_end ? triangles.back() : triangles.front(),
                  [&](ui::Ui& root) { e.update(root, window); });
  }
  // Takes the mutex only for the read and frees it on return, so the editor's next frame can lock
  // it again.
  double mixer_position(Editor& e) {
    std::lock_guard lock(e.preview_audio->shared().mutex);
    return e.preview_audio->shared().position_ms;
  }
};

TEST_F(TimelinePanel, TheJumpsMoveThePlayheadAndTheSoundAndPlaybackGoesOn) {
  auto e = open_editor(package("jumps", session::testing::plain_full_frame));
  auto f = frame(*e);
  EXPECT_TRUE(f.text("0:02.00"));
  e->playhead_ms = 1500;
  // The first jump is made while playing and must not stop playback; the second is made after a
  // stop. The mixer has to follow in both cases.
  e->toggle_playback();
  click_jump(*e, false);
  EXPECT_EQ(e->playhead_ms, 0);
  EXPECT_TRUE(e->playing);
  EXPECT_EQ(mixer_position(*e), 0);
  e->stop_playback();
  click_jump(*e, true);
  EXPECT_EQ(e->playhead_ms, 2000);
  EXPECT_EQ(mixer_position(*e), 2000);
  EXPECT_TRUE(frame(*e).text("0:02.00"));
}

TEST_F(TimelinePanel, OnAnEmptyTimelineTheEndIsZero) {
  auto e = open_editor(package("empty", [](project::Project& p) {
    session::testing::plain_full_frame(p);
    // Without slices the length label reads 0:00.00, the same as the playhead's. `click_jump` may
    // find either one, which does no harm since it uses only the height of the row.
    p.scenes.front().slices.clear();
  }));
  ASSERT_TRUE(e->session->segments().empty());
  click_jump(*e, true);
  EXPECT_EQ(e->playhead_ms, 0);
  EXPECT_TRUE(frame(*e).text("0:00.00"));
}

// The time above the timeline is the playhead's as each frame leaves it:
// a click on the ruler shows its time in the release's frame, and a drag
// every step's time in that step's frame, resting and released too.
TEST_F(TimelinePanel, TheTimeFollowsTheRulerInEveryFrame) {
  auto e = open_editor(package("readout", session::testing::plain_full_frame));
  const auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  // The timeline's state is read below for its scale, so a few frames run first and the ASSERT
  // confirms that it exists.
  for (int i = 0; i < 3; ++i) harness.frame(draw);
  ASSERT_TRUE(e->timeline);
  const ui::Rect widget = timeline_widget_rect({1440, 900});
  const float pps = e->timeline->px_per_second;
  // The x of a time on the ruler: 12 points of inset, then the scale. At 100 points per second,
  // 1700 ms lies 182 points from the widget's left edge.
  auto x_of = [&](double ms) { return widget.min.x + 12 + static_cast<float>(ms / 1000) * pps; };
  // Compares the text drawn in a frame with the playhead as that same frame left it. A label drawn
  // from the value before the ruler moved it would lag a step behind and fail here.
  auto shows_playhead = [&](const ui::testing::FrameRecord& f, const char* what) {
    EXPECT_TRUE(f.text(timeline_time_text(e->playhead_ms)))
        << what << ": the time does not show the playhead at " << e->playhead_ms << " ms";
  };
  shows_playhead(harness.click({x_of(1700), widget.min.y + 10}, draw), "the click");
  // One point on the ruler is worth 1000 / pps ms, so the click may be off by that much plus 1 ms:
  // 11 ms at 100 points per second.
  EXPECT_NEAR(e->playhead_ms, 1700, 1000 / pps + 1);

  // Lets time pass after the click, so that the press below starts a drag of its own.
  harness.advance(ui::testing::Harness::kClickPauseSeconds);
  harness.move_to({x_of(1500), widget.min.y + 10});
  harness.frame(draw);
  harness.press();
  harness.frame(draw);
  for (double ms : {1300.0, 1050.0, 900.0, 650.0}) {
    harness.move_to({x_of(ms), widget.min.y + 10});
    harness.advance(ui::testing::Harness::kFrameSeconds);
    shows_playhead(harness.frame(draw), "a step of the drag");
    EXPECT_NEAR(e->playhead_ms, ms, 1000 / pps + 1);
  }
  harness.advance(ui::testing::Harness::kFrameSeconds);
  shows_playhead(harness.frame(draw), "resting while held");
  harness.release();
  harness.advance(ui::testing::Harness::kFrameSeconds);
  shows_playhead(harness.frame(draw), "the release");
  EXPECT_NEAR(e->playhead_ms, 650, 1000 / pps + 1);
}

// The row's labels, icon buttons and play button share one middle.
TEST_F(TimelinePanel, TheTimesAndTheButtonsSitOnTheRowsMiddle) {
  auto e = open_editor(package("level", session::testing::plain_full_frame));
  const auto f = frame(*e);
  const ui::Palette p = ui::active_palette();
  const ui::Shape* play = nullptr;
  // The play button is found by its outline, a circle of radius 16 in the text colour. A circle's
  // first point is its centre, so its y is the middle that the labels are measured against.
  for (const ui::Shape* s : f.of_kind(ui::ShapeKind::CircleStroke))
    if (s->radius == 16 && s->color == p[ui::Role::text]) play = s;
  ASSERT_TRUE(play);
  const float middle = play->points[0].y;
  for (const std::string& label :
       {timeline_time_text(0), timeline_time_text(e->timeline_end_ms()), std::string("1\u00d7")}) {
    const ui::Shape* t = f.text(label);
    ASSERT_TRUE(t) << label;
    EXPECT_NEAR(centre_of(*t).y, middle, 1) << label;
  }
}

// In a narrow window the centred transport moves right of the split and
// delete buttons: the pointer on the time's first character is on no button.
TEST_F(TimelinePanel, InANarrowWindowTheTimeStaysClearOfTheButtons) {
  auto e = open_editor(package("narrow", session::testing::plain_full_frame));
  // Uses a harness of its own, because the narrow layout needs a window 960 points wide.
  ui::testing::Harness narrow{{960, 600}};
  auto draw = [&](ui::Ui& root) { e->update(root, window); };
  ui::testing::FrameRecord f;
  for (int i = 0; i < 3; ++i) f = narrow.frame(draw);
  const ui::Shape* time = f.text(timeline_time_text(e->playhead_ms));
  ASSERT_TRUE(time);
  narrow.move_to({time->points[0].x + 1, centre_of(*time).y});
  // The pointer's new place is first taken in by one frame; the next one is recorded and would
  // carry the tooltip of a button under it.
  narrow.frame(draw);
  f = narrow.frame(draw);
  // The message is evaluated only when the expectation fails, so `front()` is not called on an
  // empty list.
  EXPECT_TRUE(f.output.tooltips.empty()) << f.output.tooltips.front();
}

TEST_F(TimelinePanel, TheDeleteButtonKeepsTheOnlyClipAndDeletesASelectedZoom) {
  auto e = open_editor(package("delete", session::testing::plain_full_frame));
  ASSERT_EQ(e->project().scenes.front().slices.size(), 1u);
  struct Case {
    Selection selection;
    bool allowed;
  };
  Selection clip;
  clip.clip = 0;
  Selection zoom;
  zoom.zoom = "z";
  Selection chapter;
  chapter.chapter = "c";
  // The only clip may not be deleted, a selected zoom may. A chapter or an empty selection gives
  // this button nothing to delete.
  for (const Case& c : {Case{clip, false}, Case{zoom, true}, Case{chapter, false}, Case{{}, false}}) {
    e->selection = c.selection;
    EXPECT_EQ(timeline_delete_allowed(*e), c.allowed);
  }
  e->selection = clip;
  const project::Project before = e->project();
  const auto f = frame(*e);
  const ui::Shape* back = f.text("0:00.00");
  ASSERT_TRUE(back);
  // Right of the 32-point split button at the row's left.
  const ui::Vec2 button{timeline_panel_margins[0] + 32 + harness.ctx().style().item_spacing.x + 14,
                        centre_of(*back).y};
  // Hovering first proves that the computed point really is on the delete button. Without the
  // tooltip check, a click that missed it would also leave the project unchanged and pass.
  harness.move_to(button);
  // A whole second passes so that the tooltip has time to appear.
  harness.advance(1);
  const auto hovered = frame(*e);
  const auto& tips = hovered.output.tooltips;
  EXPECT_NE(std::find(tips.begin(), tips.end(), "Delete selection (\u232b)"), tips.end());
  harness.click(button, [&](ui::Ui& root) { e->update(root, window); });
  EXPECT_EQ(e->project(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_FALSE(e->status);
}

TEST_F(TimelinePanel, TheZoomSliderEndsAtFiveAndFourHundred) {
  auto e = open_editor(package("zoom", session::testing::plain_full_frame));
  frame(*e);
  // Finds the slider's handle by its size, a filled circle with a radius between 7 and 7.5 below y
  // 500, and returns its centre. It draws a new frame each time, because the handle moves with the
  // zoom.
  auto handle = [&]() -> std::optional<ui::Vec2> {
    const auto f = frame(*e);
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::CircleFilled))
      if (s->radius > 7 && s->radius < 7.5f && s->points[0].y > 500) return s->points[0];
    return std::nullopt;
  };
  auto at = handle();
  ASSERT_TRUE(at);
  // The drag goes 400 points to the side, meant to run past the end of the slider, so the value
  // has to stop exactly at the limit. The handle is looked up again before the drag back.
  harness.drag(*at, {at->x + 400, at->y}, 4, [&](ui::Ui& root) { e->update(root, window); });
  EXPECT_EQ(timeline_state(*e).px_per_second, 400);
  at = handle();
  ASSERT_TRUE(at);
  harness.drag(*at, {at->x - 400, at->y}, 4, [&](ui::Ui& root) { e->update(root, window); });
  EXPECT_EQ(timeline_state(*e).px_per_second, 5);
}

}  // namespace
}  // namespace cw::studio
