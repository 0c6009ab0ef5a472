// The layers on the preview over real sessions: bounds from composing the
// preview frame on the headless GPU, picked, outlined, dragged and edited
// in place through harness frames.
#include <gtest/gtest.h>

#include "cw/core/files.hpp"
#include "cw/ui/palette.hpp"
#include "editor/add_at_playhead.hpp"
#include "editor/layers.hpp"
#include "editor_screen/layers_preview.hpp"
#include "editor_screen/preview.hpp"
#include "layer_fixture.hpp"

namespace cw::studio {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The picture at half the render's size.
constexpr ui::Rect image{{100, 80}, {100 + 960, 80 + 540}};
// Screen units per render pixel. Dividing a pointer move by it gives render pixels, and dividing
// again by the preview's width or height gives the fraction stored in a clip.
constexpr double s = 0.5;

// Turns a rectangle in render pixels into its place on the screen: one at (200, 100) sized 400 x
// 50 has its corner at (100 + 100, 80 + 50) = (200, 130) and is 200 x 25 large.
ui::Rect screen_of(const project::Rect& r) {
  return ui::Rect::from_min_size(
      {static_cast<float>(image.min.x + r.x * s), static_cast<float>(image.min.y + r.y * s)},
      {static_cast<float>(r.width * s), static_cast<float>(r.height * s)});
}

// The outline `width` wide lying `gap` outside `r`.
const ui::Shape* outline(const ui::testing::FrameRecord& f, const ui::Rect& r, float gap, float width) {
  // A stroke is centred on its rectangle's edge, so half its width is added to the gap. With gap
  // 3, width 1 lies 3.5 out and width 1.5 lies 3.75 out; the tolerance of 0.01 keeps the two
  // apart.
  const float by = gap + width / 2;
  for (const ui::Shape* sh : f.of_kind(ui::ShapeKind::RectStroke))
    if (std::abs(sh->stroke_width - width) < 1e-3 && std::abs(sh->points[0].x - (r.min.x - by)) < 0.01 &&
        std::abs(sh->points[0].y - (r.min.y - by)) < 0.01 &&
        std::abs(sh->points[1].x - (r.max.x + by)) < 0.01 &&
        std::abs(sh->points[1].y - (r.max.y + by)) < 0.01)
      return sh;
  return nullptr;
}

// Composing a frame leaves each layer's bounds in the session's media cache, and the tests take
// their pointer positions from there. So a frame has to be drawn before bounds is asked for, and
// again once an item has changed its size or place.
class LayersPreviewTest : public EditorTest {
 protected:
  // A red picture under the overlays named, and `clips` over it.
  std::unique_ptr<Editor> editor_with(std::vector<project::Track> tracks) {
    const fs::path folder = package("preview-layers", [&](project::Project& p) {
      session::testing::plain_full_frame(p);
      // The one slice lasts 2,000 ms, the length that placed and small_title give their clips.
      p.scenes.front().slices = slices_of({{0, 2000}});
      set_tracks(p, tracks);
      ASSERT_TRUE(
          p.scenes.front().set_media({media_item("red", project::MediaKind::Image, "media/red.png")}));
    });
    // The file behind the "red" media item, written before the editor opens the folder so that the
    // overlays have a picture to show.
    write_red_png(folder);
    auto e = open_editor(folder);
    EXPECT_TRUE(e);
    return e;
  }

  void draw(Editor& e) {
    render_preview(e, harness.time());
    harness.frame([&](ui::Ui& root) { gesture = layers_preview_interaction(e, root, image); });
  }
  // For harness calls that run frames of their own, such as click and drag. The preview is
  // composed anew inside each frame, so the bounds keep up with an item while it moves.
  std::function<void(ui::Ui&)> drawer(Editor& e) {
    return [&](ui::Ui& root) {
      render_preview(e, harness.time());
      gesture = layers_preview_interaction(e, root, image);
    };
  }
  // Returned as a copy: what a test took before a drag still gives the old rectangle after it.
  project::Rect bounds(const Editor& e, const std::string& id) {
    return e.session->media_cache.layer_bounds.at(id);
  }
  bool gesture = false;
};

// An overlay of the red picture from 0 to 2,000 ms with a named placement. It has no rect01 of its
// own unless the test sets one.
project::Clip placed(std::string id, std::string placement) {
  project::Clip c = overlay_clip(std::move(id), "red", 0, 2000);
  c.placement = std::move(placement);
  return c;
}

// The position is a fraction of the frame, 0 to 1 on both axes. The short text and size keep the
// title small enough to leave room beside it for clicks that should miss it.
project::Clip small_title(std::string id, double x, double y, std::optional<std::string> group = {}) {
  project::Clip c = title_clip(std::move(id), 0, 2000, std::move(group));
  c.text->content = "Hi";
  c.text->position01 = {x, y};
  c.text->size_ratio = 0.05;
  return c;
}

TEST_F(LayersPreviewTest, ASmallTitleOverAFullOverlayTakesHoverClickAndDrag) {
  auto e = editor_with(
      {video_track("v", {placed("full", "full")}), text_track("t", {small_title("title", 0.3, 0.5)})});
  draw(*e);
  ASSERT_EQ(e->session->media_cache.layer_bounds.size(), 2u);
  const ui::Rect title = screen_of(bounds(*e, "title"));
  const ui::Palette p = ui::active_palette();

  harness.move_to(title.center());
  draw(*e);
  auto f = harness.frame(drawer(*e));
  const ui::Shape* hover = outline(f, title, 3, 1);
  ASSERT_TRUE(hover);
  // Hovering and selection differ in three ways: half against full accent colour, a stroke of 1
  // against 1.5, and a pointing hand against the move cursor.
  EXPECT_EQ(hover->color, ui::scaled(p[ui::Role::accent], 0.5f));
  EXPECT_EQ(f.output.cursor, ui::CursorIcon::PointingHand);

  harness.click(title.center(), drawer(*e));
  EXPECT_EQ(e->selection.layer_item, "title");
  f = harness.frame(drawer(*e));
  const ui::Shape* chosen = outline(f, title, 3, 1.5f);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->color, p[ui::Role::accent]);
  EXPECT_EQ(f.output.cursor, ui::CursorIcon::Move);

  // Beside the title the full overlay is picked.
  harness.click({title.max.x + 60, title.center().y}, drawer(*e));
  EXPECT_EQ(e->selection.layer_item, "full");
  // Picking items changes only the selection, so no undo step may exist yet.
  EXPECT_TRUE(e->doc.history.undo.empty());

  // Dragged to the frame's edge, the title stops at 0 and 1.
  harness.drag(title.center(), {image.min.x - 300, image.max.y + 300}, 4, drawer(*e));
  harness.frame(drawer(*e));
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "title")->text->position01, (project::Point{0, 1}));
  // "full" was selected when the drag began, so the press both selected the title and started
  // moving it.
  EXPECT_EQ(e->selection.layer_item, "title");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
}

TEST_F(LayersPreviewTest, ADraggedOverlayBecomesCustomAtItsDrawnRectangleMovedByTheDrag) {
  for (const char* placement : {"full", "center", "pip-br"}) {
    SCOPED_TRACE(placement);
    auto e = editor_with({video_track("v", {placed("o", placement)})});
    draw(*e);
    // Taken before the drag, because the expected rectangle is this one plus the move. A named
    // placement stores no such numbers to start from.
    const project::Rect drawn = bounds(*e, "o");
    const auto [w, h] = e->preview_size;
    const ui::Rect sr = screen_of(drawn);
    // A point 10 inside the top left corner, which lies on the overlay for all three placements.
    // Only the distance from here counts for the result, not where the overlay was grabbed.
    const ui::Vec2 from{std::round(sr.min.x + 10), std::round(sr.min.y + 10)};
    harness.drag(from, {from.x + 80, from.y + 40}, 4, drawer(*e));
    harness.frame(drawer(*e));
    const auto tracks = tracks_of(*e);
    const project::Clip* c = project::find_track_clip(tracks, "o");
    EXPECT_EQ(c->placement, "custom");
    ASSERT_TRUE(c->rect01);
    // 80 on the screen is 80 / 0.5 = 160 render pixels; at a width of 1920 that adds about 0.083.
    // Width and height below keep their drawn size.
    EXPECT_NEAR(c->rect01->x, drawn.x / w + 80 / s / w, 1e-6);
    EXPECT_NEAR(c->rect01->y, drawn.y / h + 40 / s / h, 1e-6);
    EXPECT_NEAR(c->rect01->width, drawn.width / w, 1e-6);
    EXPECT_NEAR(c->rect01->height, drawn.height / h, 1e-6);
    EXPECT_EQ(e->doc.history.undo.size(), 1u);
  }
}

TEST_F(LayersPreviewTest, AGroupMovesByOneFractionAndIsOutlinedAroundItsUnion) {
  project::Clip pic = placed("pic", "custom");
  pic.rect01 = project::Rect{0.6, 0.2, 0.2, 0.2};
  // Joins the picture to the group of title "a", so the group spans two tracks and two kinds of
  // clip: one moves by rect01, the other by position01.
  pic.extras.insert("cwGroup", json::Value("g"));
  auto e = editor_with({video_track("v", {pic}),
                        text_track("t", {small_title("a", 0.2, 0.3, "g"), small_title("alone", 0.2, 0.8)})});
  draw(*e);
  e->select_layer("a");
  auto f = harness.frame(drawer(*e));
  const ui::Rect ra = screen_of(bounds(*e, "a")), rp = screen_of(bounds(*e, "pic"));
  // The smallest rectangle around both members. The group's outline lies 7 outside it, further out
  // than the 3 of the selected item's own outline, which is drawn as well.
  const ui::Rect all{{std::min(ra.min.x, rp.min.x), std::min(ra.min.y, rp.min.y)},
                     {std::max(ra.max.x, rp.max.x), std::max(ra.max.y, rp.max.y)}};
  const ui::Shape* group = outline(f, all, 7, 1);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->color, ui::scaled(ui::active_palette()[ui::Role::accent], 0.55f));
  ASSERT_TRUE(outline(f, ra, 3, 1.5f));

  const auto [w, h] = e->preview_size;
  const ui::Vec2 grab{std::round(ra.center().x), std::round(ra.center().y)};
  // At 1920 x 1080 this is 96 / 0.5 / 1920 = 0.1 to the right and 54 / 0.5 / 1080 = 0.1 up: "a"
  // goes from (0.2, 0.3) to (0.3, 0.2) and the picture's corner from (0.6, 0.2) to (0.7, 0.1).
  harness.drag(grab, {grab.x + 96, grab.y - 54}, 3, drawer(*e));
  const auto tracks = tracks_of(*e);
  const double dx = 96 / s / w, dy = -54 / s / h;
  EXPECT_NEAR(project::find_track_clip(tracks, "a")->text->position01.x, 0.2 + dx, 1e-6);
  EXPECT_NEAR(project::find_track_clip(tracks, "a")->text->position01.y, 0.3 + dy, 1e-6);
  EXPECT_NEAR(project::find_track_clip(tracks, "pic")->rect01->x, 0.6 + dx, 1e-6);
  EXPECT_NEAR(project::find_track_clip(tracks, "pic")->rect01->y, 0.2 + dy, 1e-6);
  // On the same track as "a" but in no group, so it must stay exactly where it was.
  EXPECT_EQ(project::find_track_clip(tracks, "alone")->text->position01, (project::Point{0.2, 0.8}));
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(9);
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "pic")->rect01, pic.rect01);
}

// A drag writes only the moved items each frame: a save while it goes on
// holds the whole move so far, and its end the document a store of the
// whole list would give.
TEST_F(LayersPreviewTest, AGroupDragSavedMidwayHoldsTheWholeMoveAndEndsAsAWholeStore) {
  project::Clip pic = placed("pic", "custom");
  pic.rect01 = project::Rect{0.6, 0.2, 0.2, 0.2};
  pic.extras.insert("cwGroup", json::Value("g"));
  // Stands between the two group members in the track, so writing only the moved items has to skip
  // over it.
  project::Clip alone = small_title("alone", 0.2, 0.8);
  alone.link = project::Link{500};  // shows from where its recording moment lies
  auto e = editor_with({video_track("v", {pic}), text_track("t", {small_title("a", 0.2, 0.3, "g"), alone,
                                                                  small_title("b", 0.5, 0.6, "g")})});
  draw(*e);
  const auto [w, h] = e->preview_size;
  const ui::Rect ra = screen_of(bounds(*e, "a"));
  const ui::Vec2 grab{std::round(ra.center().x), std::round(ra.center().y)};
  // Offsets are fractions of the frame, measured from the positions set above. The ungrouped title
  // is compared exactly, since it must not be written with even a rounding difference.
  auto moved_by = [&](const std::vector<project::Track>& tracks, double dx, double dy) {
    EXPECT_NEAR(project::find_track_clip(tracks, "a")->text->position01.x, 0.2 + dx, 1e-6);
    EXPECT_NEAR(project::find_track_clip(tracks, "b")->text->position01.y, 0.6 + dy, 1e-6);
    EXPECT_NEAR(project::find_track_clip(tracks, "pic")->rect01->x, 0.6 + dx, 1e-6);
    EXPECT_EQ(project::find_track_clip(tracks, "alone")->text->position01, (project::Point{0.2, 0.8}));
  };
  // The drag is played by hand, frame by frame, because the checks and the save below need the
  // button still held down.
  harness.move_to(grab);
  harness.frame(drawer(*e));
  harness.press();
  harness.frame(drawer(*e));
  // Both offsets count from the grab point, so the move so far is 40 and not 10 + 40.
  for (float x : {10.0f, 40.0f}) {
    harness.move_to({grab.x + x, grab.y + 20});
    harness.frame(drawer(*e));
  }
  ASSERT_TRUE(e->preview_layer_drag);
  // What the session took from the drag is what deriving it all again gives.
  const std::vector<project::Track> taken = e->session->media_cache.tracks;
  e->session->refresh();
  EXPECT_EQ(e->session->media_cache.tracks, taken);
  ASSERT_TRUE(e->save(false, harness.time()));
  // Read back from the folder, so the check covers what was saved and not what the open editor
  // holds.
  auto midway = project::load_project_folder(e->folder);
  ASSERT_TRUE(midway);
  ASSERT_TRUE(midway->project.scenes.front().read_lists(project::SceneLists::tracks_list));
  // At 1920 x 1080: 40 / 0.5 / 1920 is about 0.042 across and 20 / 0.5 / 1080 about 0.037 down.
  moved_by(midway->project.scenes.front().tracks(), 40 / s / w, 20 / s / h);

  // The end lies up from the grab point while the midway stop lay below it. The final offsets must
  // be 96 and -54 alone, with nothing of the saved stop added in.
  harness.move_to({grab.x + 96, grab.y - 54});
  harness.frame(drawer(*e));
  harness.release();
  harness.frame(drawer(*e));
  // Neither the refresh nor the save in the middle may split the drag into two steps.
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  moved_by(tracks_of(*e), 96 / s / w, -54 / s / h);
  ASSERT_TRUE(e->save(true, harness.time()));
  auto dragged = project::load_project_folder(e->folder);
  ASSERT_TRUE(dragged);
  // The same tracks stored whole, as every frame stored them before.
  ASSERT_TRUE(e->project().scenes.front().set_tracks(tracks_of(*e)));
  ASSERT_TRUE(e->save(true, harness.time()));
  auto whole = project::load_project_folder(e->folder);
  ASSERT_TRUE(whole);
  // Both sides come from disk, so the comparison covers the whole stored scene and not only the
  // tracks.
  EXPECT_EQ(dragged->project.scenes, whole->project.scenes);
}

TEST_F(LayersPreviewTest, DraggedBackATitleLeavesNoStepAnOverlayOne) {
  auto e = editor_with(
      {video_track("v", {placed("o", "center")}), text_track("t", {small_title("title", 0.2, 0.2)})});
  draw(*e);
  for (const char* id : {"title", "o"}) {
    SCOPED_TRACE(id);
    // Cleared for each item, so the count below belongs to this drag alone.
    e->doc.history.undo.clear();
    const ui::Rect r = screen_of(bounds(*e, id));
    const ui::Vec2 from{std::round(r.min.x + 4), std::round(r.min.y + 4)};
    harness.move_to(from);
    harness.frame(drawer(*e));
    harness.press();
    harness.frame(drawer(*e));
    harness.move_to({from.x + 50, from.y + 30});
    harness.frame(drawer(*e));
    harness.move_to(from);
    harness.frame(drawer(*e));
    harness.release();
    harness.frame(drawer(*e));
    // Back at its start the title has its old position again, so nothing differs and no step is
    // kept. The overlay went from "center" to "custom" on the way, which is a change even with the
    // same rectangle.
    EXPECT_EQ(e->doc.history.undo.size(), std::string(id) == "title" ? 0u : 1u);
  }
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "o")->placement, "custom");
}

TEST_F(LayersPreviewTest, ATitleIsRewrittenInPlaceAsOneStep) {
  auto e = editor_with({text_track("t", {small_title("title", 0.4, 0.4)})});
  draw(*e);
  const ui::Rect r = screen_of(bounds(*e, "title"));
  // The first click on an unselected title only selects it; a later click on the selected title
  // opens the edit.
  harness.click(r.center(), drawer(*e));
  EXPECT_EQ(e->selection.layer_item, "title");
  EXPECT_FALSE(e->inline_title_edit);
  // Without the pause the two clicks would count as a double click, and the test would no longer
  // show that a plain second click is enough.
  harness.advance(1);  // no double click
  harness.click(r.center(), drawer(*e));
  ASSERT_TRUE(e->inline_title_edit);
  // The field asks for the focus in this frame; text typed before that would have nowhere to go.
  harness.frame(drawer(*e));
  EXPECT_TRUE(e->inline_title_edit->focus_requested);
  harness.type(U" there");
  harness.frame(drawer(*e));
  harness.frame(drawer(*e));
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "title")->text->content, "Hi there");
  // The words reach the document while typing goes on, but the undo step is counted only once the
  // edit has ended.
  EXPECT_TRUE(e->doc.history.undo.empty());
  // Ctrl+Enter ends it without a line break.
  harness.set_ctrl(true);
  harness.tap(ui::Key::Enter, drawer(*e));
  harness.set_ctrl(false);
  harness.frame(drawer(*e));
  EXPECT_FALSE(e->inline_title_edit);
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "title")->text->content, "Hi there");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);

  // A double click opens it too; Escape and a click elsewhere end it, keeping the words.
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    harness.advance(1);
    // Composed again because the text has grown, and with it the title's bounds.
    draw(*e);
    const ui::Rect now = screen_of(bounds(*e, "title"));
    // With the title still selected the first click alone would open the edit, and the double
    // click would go untested.
    e->selection.layer_item.reset();
    harness.click(now.center(), drawer(*e));
    harness.click(now.center(), drawer(*e));
    ASSERT_TRUE(e->inline_title_edit);
    harness.frame(drawer(*e));
    harness.type(U"!");
    harness.frame(drawer(*e));
    if (way == 0) {
      harness.tap(ui::Key::Escape, drawer(*e));
    } else {
      // Lands at (1260, 720), outside the image.
      harness.click({image.max.x + 200, image.max.y + 100}, drawer(*e));
    }
    harness.frame(drawer(*e));
    EXPECT_FALSE(e->inline_title_edit);
    // One step came from the edit above, so the count is 2 after Escape and 3 after the click
    // elsewhere.
    EXPECT_EQ(e->doc.history.undo.size(), 2u + way);
  }
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "title")->text->content, "Hi there!!");
}

// A new title lands at the playhead, where its words have not come in yet:
// selected on the paused preview it shows whole, unselected part-way again.
TEST_F(LayersPreviewTest, ATitleSelectedWhilePausedShowsWhole) {
  auto e = editor_with({});
  // The picture before any title exists. It has to be read back now, as the comparison below needs
  // the same frame without the title.
  render_preview(*e, harness.time());
  const auto bare = render::read_back_frame(*e->compositor);
  ASSERT_TRUE(bare) << bare.error().to_string();
  add_at_playhead(*e, AddKind::Title, harness.time());
  ASSERT_TRUE(e->selection.layer_item);
  const std::string id = *e->selection.layer_item;
  ASSERT_FALSE(e->playing);
  // The pixels of the title's rectangle that differ from the picture without it.
  auto drawn_in_title = [&] {
    render_preview(*e, harness.time());
    auto picture = render::read_back_frame(*e->compositor);
    EXPECT_TRUE(picture) << picture.error().to_string();
    // With differing sizes one index would mean different pixels or run past the end. The result
    // of -1 fails both checks below, the one for more than 100 and the one for 0.
    if (!picture || picture->pixels.size() != bare->pixels.size()) return -1;
    const project::Rect b = bounds(*e, id);
    int drawn = 0;
    // The bounds may reach past the picture, so the loops are cut to it. The starts are raised to
    // 0 before the cast, since converting a negative double to an unsigned type is undefined.
    const auto y_end = std::min(static_cast<std::uint32_t>(b.y + b.height), picture->height);
    const auto x_end = std::min(static_cast<std::uint32_t>(b.x + b.width), picture->width);
    for (auto y = static_cast<std::uint32_t>(std::max(b.y, 0.0)); y < y_end; ++y)
      for (auto x = static_cast<std::uint32_t>(std::max(b.x, 0.0)); x < x_end; ++x) {
        // Four bytes to a pixel, row after row: x 10, y 2 in a picture 1920 wide is (3840 + 10) *
        // 4 = 15,400. One channel is compared, and differences up to 40 do not count as drawn.
        const std::size_t at = (std::size_t{y} * picture->width + x) * 4;
        drawn += std::abs(picture->pixels[at + 1] - bare->pixels[at + 1]) > 40 ? 1 : 0;
      }
    return drawn;
  };
  EXPECT_GT(drawn_in_title(), 100);
  // Only the selection changes between the two counts; the playhead and the document stay as they
  // are.
  e->selection.layer_item.reset();
  EXPECT_EQ(drawn_in_title(), 0);
}

TEST_F(LayersPreviewTest, NoPickOrDragWithoutAPictureWidthOrOverTracksThatDoNotRead) {
  auto e = editor_with({video_track("v", {placed("o", "center")})});
  draw(*e);
  const ui::Rect r = screen_of(bounds(*e, "o"));
  // A picture of zero width: the scale would be 0 and a drag infinite.
  const ui::Rect flat{image.min, {image.min.x, image.max.y}};
  // Does not compose, so the overlay's bounds from the draw above are still there and only the
  // flat image can prevent a pick.
  auto flat_drawer = [&](ui::Ui& root) { gesture = layers_preview_interaction(*e, root, flat); };
  auto f = harness.drag(r.center(), {r.center().x + 40, r.center().y}, 3, flat_drawer);
  EXPECT_FALSE(e->selection.layer_item);
  EXPECT_TRUE(f.of_kind(ui::ShapeKind::RectStroke).empty());
  EXPECT_EQ(project::find_track_clip(tracks_of(*e), "o")->placement, "center");
  EXPECT_TRUE(e->doc.history.undo.empty());

  // Tracks stored but unreadable: a drag writes nothing and says why.
  e->project().scenes.front().extras.insert("cwTracks", json::Array{json::Value(42)});
  // Copied after the unreadable value went in: the drag must leave even that value as it is, not
  // replace it with an empty or repaired list.
  const project::Project stored = e->project();
  harness.drag(r.center(), {r.center().x + 40, r.center().y}, 3,
               [&](ui::Ui& root) { layers_preview_interaction(*e, root, image); });
  EXPECT_EQ(e->project(), stored);
  EXPECT_TRUE(e->doc.history.undo.empty());
  ASSERT_TRUE(e->status);
  // Only the beginning is fixed; what follows the colon is the reason for the failure, printed if
  // the check fails.
  EXPECT_TRUE(e->status->text.starts_with("the scene's cwTracks cannot be read: ")) << e->status->text;
}

}  // namespace
}  // namespace cw::studio
