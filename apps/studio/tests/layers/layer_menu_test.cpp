// The layer clip menu in the harness over real sessions: which rows show
// for which item, and each command as one undo step.
#include <gtest/gtest.h>

#include "cw/ui/context_menu.hpp"
#include "layer_fixture.hpp"
#include "sidebar/layer_menu.hpp"

namespace cw::studio {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The filter open_menu puts over the texts of a frame. A label absent from this list is silently
// left out of the rows it gives, so a new menu row has to be added here before a test can see it.
// The order here has no effect.
const std::vector<std::string> all_rows{"Split here",      "Pin to the recording", "Unpin from the recording",
                                        "Ungroup",         "Group again",          "Delete",
                                        "Delete the group"};

// The fields hold what the next frame should show and the closure from draw reads them. open_menu
// sets them and keeps the frame it drew; choose clicks at positions taken from that frame, so each
// choose needs an open_menu before it.
class LayerMenuTest : public LayerTest {
 protected:
  // Opens the menu of `id` at `time_ms` and gives the rows it shows.
  std::vector<std::string> open_menu(Editor& e, std::string id, double time_ms) {
    item = std::move(id);
    menu_time = time_ms;
    harness.move_to({300, 300});
    open_now = true;
    // The first frame uses up open_now and the second is drawn without it, so the rows read are
    // those of a menu that stays open by itself.
    harness.frame(draw(e));
    const auto f = harness.frame(draw(e));
    std::vector<std::string> rows;
    // Rows come in the order the frame holds its texts, so the expected lists in the tests check
    // the order of the rows as well as their presence.
    for (const ui::Shape* t : f.texts())
      if (std::find(all_rows.begin(), all_rows.end(), t->text) != all_rows.end()) rows.push_back(t->text);
    last = f;
    return rows;
  }
  // A missing row ends only this helper, since ASSERT_TRUE returns from the function it stands in;
  // the calling test goes on to its own checks.
  void choose(Editor& e, std::string_view row) {
    const ui::Shape* t = last.text(row);
    ASSERT_TRUE(t) << row;
    // The click lands 4 right of and 6 below the label's first point, to hit the row and not its
    // border.
    harness.click({t->points[0].x + 4, t->points[0].y + 6}, draw(e));
    EXPECT_FALSE(harness.frame(draw(e)).text(row));  // closed
  }
  // The closure refers to the editor and to the fixture's fields, and reads them when a frame
  // runs, not when draw is called.
  std::function<void(ui::Ui&)> draw(Editor& e) {
    return [&](ui::Ui& root) {
      // std::exchange hands a set open_now to one frame and clears it. Left set, it would ask for
      // the menu again on each frame, and choose could not see it close.
      ui::context_menu(root, root.make_id("layer-menu"), std::exchange(open_now, false), 170,
                       [&](ui::Ui& menu) { layer_clip_menu(menu, e, item, menu_time); });
    };
  }

  std::string item;
  double menu_time = 0;
  bool open_now = false;
  ui::testing::FrameRecord last;
};

TEST_F(LayerMenuTest, RowsFollowTheItemsGroupAndPin) {
  project::Clip blank_was = title_clip("blank-was", 1200, 300, "");
  // The clip's own group is the empty string, which counts as no group; the remembered one in
  // cwWasGroup is what brings up "Group again".
  blank_was.extras.insert("cwWasGroup", json::Value("old"));
  project::Clip pinned = title_clip("pinned", 1600, 300);
  pinned.link = project::Link{1600};
  auto e = editor_with({text_track("t", {title_clip("a", 0, 500, "g"), title_clip("b", 600, 500, "g")}),
                        text_track("u", {title_clip("blank", 0, 500, ""), blank_was, pinned})});
  using Rows = std::vector<std::string>;
  EXPECT_EQ(open_menu(*e, "a", 100),
            (Rows{"Split here", "Pin to the recording", "Ungroup", "Delete", "Delete the group"}));
  choose(*e, "Ungroup");
  EXPECT_EQ(e->status->text, "Ungrouped: each part moves on its own");
  // Ungrouping leaves a trace on the item: the two group rows give way to "Group again", the same
  // rows that "blank-was" shows below.
  EXPECT_EQ(open_menu(*e, "a", 100), (Rows{"Split here", "Pin to the recording", "Group again", "Delete"}));
  EXPECT_EQ(open_menu(*e, "blank", 100), (Rows{"Split here", "Pin to the recording", "Delete"}));
  EXPECT_EQ(open_menu(*e, "blank-was", 100),
            (Rows{"Split here", "Pin to the recording", "Group again", "Delete"}));
  EXPECT_EQ(open_menu(*e, "pinned", 100), (Rows{"Split here", "Unpin from the recording", "Delete"}));
  // An id that no clip has gives a menu without any of the known rows.
  EXPECT_TRUE(open_menu(*e, "nobody", 100).empty());
}

TEST_F(LayerMenuTest, DeletingTheGroupIsOneStepAndDropsAnEmptiedTextTrack) {
  auto e = editor_with({text_track("t", {title_clip("a", 0, 500, "g"), title_clip("b", 600, 500, "g")}),
                        text_track("u", {title_clip("c", 0, 500, "g"), title_clip("d", 600, 500, "h")})});
  const project::Project before = e->project();
  // The selected item is one of those about to go, so the command also has to clear the selection.
  e->select_layer("b");
  open_menu(*e, "b", 100);
  choose(*e, "Delete the group");
  const auto tracks = tracks_of(*e);
  // Track "t" held only members of "g" and goes with them; "u" loses "c" but stays, because "d"
  // belongs to "h".
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].id, "u");
  ASSERT_EQ(tracks[0].clips.size(), 1u);
  EXPECT_EQ(tracks[0].clips[0].id, "d");
  EXPECT_FALSE(e->selection.layer_item);
  EXPECT_EQ(e->status->text, "Removed the group");
  // Clips on two tracks and a whole track went, yet one undo has to bring back the project exactly
  // as copied above.
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(1);
  EXPECT_EQ(e->project(), before);
}

TEST_F(LayerMenuTest, PinSplitAndUnpinInRecordingTime) {
  // The first clip plays the recording from 10,000 ms; 15,000 .. 16,000 is cut.
  project::Clip cut = title_clip("cut", 700, 300);
  // 15,500 lies in the gap between the two slices, so no output time corresponds to it.
  cut.link = project::Link{15500};
  auto e = editor_with({text_track("t", {title_clip("a", 4000, 1000)}), text_track("u", {cut})}, {},
                       slices_of({{10000, 15000}, {16000, 20000}}));
  open_menu(*e, "a", 4500);
  choose(*e, "Pin to the recording");
  // The pin takes the item's start, not the menu's time: output 4,000 in the slice that begins at
  // 10,000 is 14,000, where the menu's 4,500 would have given 14,500.
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "a")->link, (project::Link{14000}));
  open_menu(*e, "a", 4500);
  choose(*e, "Unpin from the recording");
  EXPECT_FALSE(project::find_track_clip(tracks_of(*e), "a")->link);
  // Unpinning maps the moment back to output time: 14,000 - 10,000 = 4,000.
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "a")->output_start_ms, 4000);
  // A moment cut away: the stored start stays.
  open_menu(*e, "cut", 800);
  choose(*e, "Unpin from the recording");
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "cut")->output_start_ms, 700);
  EXPECT_FALSE(project::find_track_clip(tracks_of(*e), "cut")->link);
  // Split at the menu's time; within 200 ms of an edge a step that changes nothing.
  open_menu(*e, "a", 4500);
  choose(*e, "Split here");
  EXPECT_EQ(tracks_of(*e)[0].clips.size(), 2u);
  const std::size_t steps = e->doc.history.undo.size();
  // 4,050 is only 50 ms after the clip's start.
  open_menu(*e, "a", 4050);
  choose(*e, "Split here");
  EXPECT_EQ(tracks_of(*e)[0].clips.size(), 2u);
  EXPECT_EQ(e->doc.history.undo.size(), steps + 1);
  // An undo entry holds the project from before its step, so its being equal to the current
  // project shows that the step changed nothing.
  EXPECT_EQ(e->doc.history.undo.back(), e->project());
}

}  // namespace
}  // namespace cw::studio
