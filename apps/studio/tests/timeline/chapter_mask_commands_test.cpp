// The chapter and blur-mask commands over a real session, the rectangle
// functions the preview edits areas with, and the frame it draws them in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cw/engine/cards.hpp"
#include "cw/testing/records.hpp"
#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/overlays.hpp"
#include "editor_screen/timeline_host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

using cw::testing::chapter;

class ChapterMaskTest : public EditorTest {
 protected:
  // A failed open is recorded by EXPECT, and the null pointer is still returned to the test. Tests
  // with nothing to set up pass {} as the edit.
  std::unique_ptr<Editor> open_with(const std::function<void(project::Project&)>& edit,
                                    double duration_ms = 60000) {
    auto e = open_editor(package("cm", edit, duration_ms));
    EXPECT_TRUE(e);
    return e;
  }
  // Looks the scene up again on each call, so checks after a command or an undo read the project
  // as it then stands.
  static const project::Scene& scene(const Editor& e) { return e.project().scenes.front(); }
};

TEST_F(ChapterMaskTest, AChapterIsAnchoredTitledSelectedAndOneUndoStep) {
  auto e = open_with([](project::Project& p) {
    auto& s = p.scenes.front();
    // 0..10 s, then a cut to 20..30 s.
    s.slices = slices_of({{0, 10000}, {20000, 30000}});
    // The timeline is 20 s long and its second half shows source 20 to 30 s. The chapter at 15000
    // lies in the removed part, and "b" at 25000 stands at 15000 on the timeline.
    ASSERT_TRUE(s.set_chapters({chapter("a", 1000), chapter("cut", 15000), chapter("b", 25000)}));
  });
  // The section, the sidebar and the zoom selection are set to values the command must change or
  // must leave, so that each check below can tell the difference.
  e->selection.zoom = "z";
  e->section = SidebarSection::agent;
  e->sidebar_visible = false;
  e->add_chapter_at(4000, 1);
  auto chapters = scene(*e).chapters();
  ASSERT_EQ(chapters.size(), 4u);
  EXPECT_EQ(chapters.back().title, "Chapter 4") << "the chapter in the cut part counts";
  EXPECT_EQ(chapters.back().source_ms, 4000);
  EXPECT_FALSE(chapters.back().card);
  EXPECT_EQ(chapters.back().id.size(), 10u);
  EXPECT_EQ(e->selection.chapter, chapters.back().id);
  EXPECT_EQ(e->selection.zoom, "z") << "other selections stay";
  EXPECT_EQ(e->section, SidebarSection::chapters);
  EXPECT_TRUE(e->sidebar_visible);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo.back().scenes.front().chapters().size(), 3u);

  // At or past the end: 1 ms before it, in the second clip's source time.
  e->add_chapter_at(1e9, 2);
  EXPECT_EQ(scene(*e).chapters().back().source_ms, 29999);
  // A time that is not a number still adds a chapter, at the start of the timeline.
  e->add_chapter_at(std::numeric_limits<double>::quiet_NaN(), 3);
  EXPECT_EQ(scene(*e).chapters().back().source_ms, 0);

  e->undo(4);
  // Three chapters at the start and three adds make six; one undo leaves five.
  EXPECT_EQ(scene(*e).chapters().size(), 5u) << "undo takes back exactly the last add";
  ASSERT_FALSE(e->doc.history.redo.empty());
  // A new edit after an undo empties the redo list, so the undone add can't come back.
  e->remove_chapter("a", 5);
  EXPECT_TRUE(e->doc.history.redo.empty());
}

TEST_F(ChapterMaskTest, AChapterOnATitleCardStoresTheCard) {
  auto e = open_with([](project::Project& p) {
    auto& s = p.scenes.front();
    s.slices = slices_of({{0, 10000}});
    // The card goes in before the clip and covers 0 to 3000 ms of the timeline, so the add at 1500
    // falls in its middle.
    ASSERT_TRUE(engine::insert_title_card(s, 0, "Intro", 3000));
  });
  e->add_chapter_at(1500, 1);
  const auto chapters = scene(*e).chapters();
  ASSERT_EQ(chapters.size(), 1u);
  ASSERT_TRUE(chapters[0].card);
  EXPECT_EQ(*chapters[0].card, scene(*e).slices[0].id);
}

TEST_F(ChapterMaskTest, RemovingAChapterDropsEveryOneWithItsIdAndAlwaysTakesAnUndoStep) {
  auto e = open_with([](project::Project& p) {
    // The scene accepts two chapters with the same id, so a removal by id can't stop at the first
    // match.
    ASSERT_TRUE(p.scenes.front().set_chapters({chapter("a", 0), chapter("b", 100), chapter("a", 200)}));
  });
  e->selection.chapter = "a";
  e->remove_chapter("a", 1);
  auto chapters = scene(*e).chapters();
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].id, "b");
  EXPECT_FALSE(e->selection.chapter);
  // The selected chapter is not the one asked for, so the selection must outlive the second
  // removal, while the first cleared it.
  e->selection.chapter = "b";
  e->remove_chapter("none", 2);
  EXPECT_EQ(scene(*e).chapters().size(), 1u);
  EXPECT_EQ(e->doc.history.undo.size(), 2u) << "an id matching nothing still records a step";
  EXPECT_EQ(e->selection.chapter, "b");
  EXPECT_TRUE(e->dirty);
}

// Where a mask goes is the document's rule (libs/edits); the editor maps
// the playhead to the recording, pauses, selects and shows the status.
TEST_F(ChapterMaskTest, ABlurMaskAtThePlayheadPausesAndIsSelected) {
  struct Case {
    const char* what;
    double playhead_ms;
    bool added;
    const char* status;
  } cases[] = {
      {"3 s in a long recording", 10000, true, "Added blur mask: drag it on the preview"},
      {"499 ms before the end", 59501, false, "Not enough room for a mask here"},
  };
  auto e = open_with({});
  e->session->sources.video_width = 1920;
  e->session->sources.video_height = 1080;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one editor, so masks, undo steps, playback and selection are set afresh for
    // each. The copy in "before" is taken after that and just ahead of the command, which lets one
    // comparison cover the whole project.
    e->project().scenes.front().masks.clear();
    e->doc.history.undo.clear();
    e->playhead_ms = c.playhead_ms;
    e->playing = true;
    e->selection = Selection{};
    e->selection.audio_clip = "a";
    const project::Project before = e->project();
    add_blur_mask(*e, 1);
    ASSERT_TRUE(e->status);
    EXPECT_EQ(e->status->text, c.status);
    // A refusal changes nothing but the status: project, undo list, playback and selection all
    // stay as they were.
    if (!c.added) {
      EXPECT_EQ(e->project(), before);
      EXPECT_TRUE(e->doc.history.undo.empty());
      EXPECT_TRUE(e->playing) << "a refusal leaves playback";
      EXPECT_EQ(e->selection.audio_clip, "a");
      continue;
    }
    const project::Mask& m = scene(*e).masks.back();
    EXPECT_EQ(m.source_start_ms, 10000);
    // The area is centred on the 1920 by 1080 frame: 672 + 576 / 2 is 960 and 432 + 216 / 2 is
    // 540. It takes 30 % of the width and 20 % of the height.
    EXPECT_EQ(m.bounds, (std::vector<project::Rect>{{672, 432, 576, 216}})) << "over the recording's frame";
    EXPECT_FALSE(e->playing);
    EXPECT_EQ(e->selection.mask, m.id);
    EXPECT_FALSE(e->selection.audio_clip) << "selecting a mask clears the rest";
    ASSERT_EQ(e->doc.history.undo.size(), 1u);
    EXPECT_EQ(e->doc.history.undo.back(), before);
    EXPECT_TRUE(e->dirty);
  }
}

TEST_F(ChapterMaskTest, TheEditorsTimelineAddsAChapterOnADoubleClickAndOpensTheChaptersSection) {
  auto e = open_with({});
  // One frame is drawn first, since the click position below is worked out from the timeline's
  // current scale.
  frame_at(*e, 0);
  ASSERT_TRUE(e->timeline);
  const ui::Rect widget = timeline_widget_rect({1440, 900});
  const float pps = e->timeline->px_per_second;
  // Time zero stands 12 points in from the widget's left edge, so 30 s is 30 times the points per
  // second after that. 39 points down is inside the chapters lane.
  const ui::Vec2 at{widget.min.x + 12 + 30 * pps, widget.min.y + 39};
  auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  harness.double_click(at, draw);
  frame(*e);
  const auto chapters = scene(*e).chapters();
  ASSERT_EQ(chapters.size(), 1u);
  // One point of the screen is 1000 / pps milliseconds; the chapter may be off by that much and 1
  // ms more.
  EXPECT_NEAR(chapters[0].source_ms, 30000, 1000 / pps + 1);
  EXPECT_EQ(e->selection.chapter, chapters[0].id);
  EXPECT_EQ(e->section, SidebarSection::chapters);
  EXPECT_TRUE(e->sidebar_visible);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
}

TEST(FrameHandles, EightHandlesOfNinePointsAndThirdsWhenAsked) {
  ui::testing::Harness harness{{400, 300}};
  const ui::Color accent{0xff, 0x40, 0x40, 0xff};
  const ui::Rect r{{30, 60}, {330, 240}};
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid);
    const auto f = harness.frame([&](ui::Ui& ui) { paint_frame_handles(ui.painter(), r, accent, grid); });
    const ui::Color text = ui::active_palette()[ui::Role::text];
    std::vector<ui::Vec2> centres;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
      // Handles are told from other filled rectangles by the palette's text colour, so a fill in
      // another colour is not counted.
      if (s->color != text) continue;
      EXPECT_FLOAT_EQ(s->points[1].x - s->points[0].x, 9);
      EXPECT_FLOAT_EQ(s->points[1].y - s->points[0].y, 9);
      EXPECT_FLOAT_EQ(s->radius, 2);
      centres.push_back({(s->points[0].x + s->points[1].x) / 2, (s->points[0].y + s->points[1].y) / 2});
    }
    EXPECT_EQ(centres.size(), 8u);
    // The allowed places are the frame's edges and the middles between them: (30 + 330) / 2 is 180
    // across and (60 + 240) / 2 is 150 down.
    for (ui::Vec2 c : centres) {
      EXPECT_TRUE(c.x == 30 || c.x == 180 || c.x == 330) << c.x;
      EXPECT_TRUE(c.y == 60 || c.y == 150 || c.y == 240) << c.y;
    }
    std::vector<ui::Vec2> lines;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Line)) lines.push_back(s->points[0]);
    if (!grid) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(f.of_kind(ui::ShapeKind::Line)[0]->color, scale_color(text, 0.35f));
    // Thirds of the 300 by 180 frame are 100 and 60 points, so the lines across the width stand at
    // 130 and 230 and those down the height at 120 and 180. Upright and level lines take turns,
    // and only the starting point of each is compared.
    EXPECT_EQ(lines[0], (ui::Vec2{130, 60}));
    EXPECT_EQ(lines[1], (ui::Vec2{30, 120}));
    EXPECT_EQ(lines[2], (ui::Vec2{230, 60}));
    EXPECT_EQ(lines[3], (ui::Vec2{30, 180}));
  }
}

}  // namespace
}  // namespace cw::studio
