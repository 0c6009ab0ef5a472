// The layer commands and title cards over real sessions: each one undo
// step, and none of them writing over a stored list that does not read.
#include <gtest/gtest.h>

#include "cw/engine/cards.hpp"
#include "cw/project/store.hpp"
#include "editor/layers.hpp"
#include "layer_fixture.hpp"

namespace cw::studio {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Runs the editor's layer and title card commands on a project opened from a package, then checks
// the project, the selection, the status and the undo history. Tests build tracks and slices
// through the fixture, call commands on the editor and read the tracks back as a fresh list, so an
// older list has to be fetched again after a command. The three groups cover inserting and
// dragging items, refusing when a stored list does not read, and title cards, whose insertion and
// removal move the unpinned items behind them.
class LayerCommandsTest : public LayerTest {
 protected:
};

TEST_F(LayerCommandsTest, InsertPlacesTheItemSelectsItAndStoresItsMediaOnce) {
  auto e = editor_with(
      {text_track("t1", {title_clip("a", 0, 2000)}), text_track("t2", {title_clip("b", 500, 500)})});
  e->insert_layer_item(title_clip("new", 400, 1000), std::nullopt, 1);
  auto tracks = tracks_of(*e);
  ASSERT_EQ(tracks.size(), 3u);
  // The new title spans 400 to 1400 ms and overlaps "a" (0 to 2000) on t1 and "b" (500 to 1000) on
  // t2, so neither track has room and a third one is appended.
  ASSERT_EQ(tracks[2].clips.size(), 1u);
  EXPECT_EQ(tracks[2].clips[0].id, "new");
  EXPECT_EQ(tracks[2].kind, project::TrackKind::Text);
  EXPECT_EQ(e->selection.layer_item, "new");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_FALSE(e->status);

  const auto picture = media_item("m1", project::MediaKind::Image, "media/sky.png");
  e->insert_layer_item(overlay_clip("o1", "m1", 0, 1000), picture, 2);
  auto second = picture;
  // The id stays "m1" while the path differs, so this shows that media is matched by id: the
  // second insert adds no item and does not overwrite the stored path.
  second.path = "media/other.png";  // the stored item wins
  e->insert_layer_item(overlay_clip("o2", "m1", 0, 1000), second, 3);
  const auto media = e->project().scenes.front().media();
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0], picture);
  tracks = tracks_of(*e);
  ASSERT_EQ(tracks.size(), 5u);  // two overlapping overlays: two overlay tracks
  EXPECT_TRUE(project::is_overlay_track(tracks[3]) && project::is_overlay_track(tracks[4]));
  EXPECT_EQ(e->doc.history.undo.size(), 3u);

  // Deleting the selected item drops the selection; the rules of the
  // layer commands are the document's (libs/edits).
  e->delete_layer("new", 4);
  EXPECT_FALSE(e->selection.layer_item);
  EXPECT_EQ(e->status->text, "Removed");
}

TEST_F(LayerCommandsTest, AGestureStartsFromEffectiveStartsAndChangesNothing) {
  // The recording from 1000 ms plays first: a clip pinned to 1500 starts at 500.
  project::Clip pinned = title_clip("pinned", 9000, 500, "g");
  // The stored start of 9000 is deliberately far from the effective one. Source 1500 lies 500 ms
  // into the first slice (1000 to 2000), so a gesture that read the stored start would show 9000
  // instead of 500.
  pinned.link = project::Link{1500};
  auto e = editor_with(
      {text_track("t1", {title_clip("a", 100, 500, "g"), pinned}),
       video_track("v1", {overlay_clip("film", "mv", 0, 800), overlay_clip("pic", "mi", 900, 800)})},
      {media_item("mv", project::MediaKind::Video, "media/a.mp4", 5000),
       media_item("mi", project::MediaKind::Image, "media/b.png")},
      slices_of({{1000, 2000}, {0, 1000}}));
  const project::Project before = e->project();
  e->move_layer_item(*project::find_track_clip(tracks_of(*e), "a"), DragMode::Move, 40, 1);
  ASSERT_TRUE(e->layer_drag);
  EXPECT_EQ(e->layer_drag->clip_id, "a");
  EXPECT_EQ(e->layer_drag->grab_offset_ms, 40);
  // Members holds the rest of the group without the dragged clip: "a" and "pinned" share "g",
  // which leaves one entry, carrying its effective start. A title has no media, hence no media
  // duration either.
  ASSERT_EQ(e->layer_drag->members.size(), 1u);
  EXPECT_EQ(e->layer_drag->members[0].output_start_ms, 500);
  EXPECT_FALSE(e->layer_drag->media_duration_ms);
  // The gesture keeps a copy of the project from before the drag. It has to equal the untouched
  // project, since starting a drag writes nothing.
  ASSERT_TRUE(e->layer_drag->gesture.before());
  EXPECT_EQ(*e->layer_drag->gesture.before(), before);

  // Trimming concerns the one clip even when it is grouped, so there are no members, and the grab
  // offset of 40 passed in is dropped to 0. The clip handed over still says 9000; the drag's own
  // copy says 500.
  e->move_layer_item(pinned, DragMode::TrimEnd, 40, 2);
  EXPECT_EQ(e->layer_drag->clip.output_start_ms, 500);
  EXPECT_TRUE(e->layer_drag->members.empty());
  EXPECT_EQ(e->layer_drag->grab_offset_ms, 0);
  e->move_layer_item(*project::find_track_clip(tracks_of(*e), "film"), DragMode::Move, 0, 3);
  // The video's length of 5000 ms comes from its media item. The picture below has no length of
  // its own, so the value left by this drag must be cleared again when the next one starts.
  EXPECT_EQ(e->layer_drag->media_duration_ms, 5000);
  e->move_layer_item(*project::find_track_clip(tracks_of(*e), "pic"), DragMode::TrimStart, 0, 3);
  EXPECT_FALSE(e->layer_drag->media_duration_ms);
  EXPECT_EQ(e->project(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_FALSE(e->status);
}

// Every command over a stored cwTracks or cwMedia that does not read:
// nothing written, the store's reason as the status, no step, and the
// stored value saved as it was.
TEST_F(LayerCommandsTest, CommandsRefuseOverAListThatDoesNotRead) {
  // Both keys run through the whole table, so a command is refused for either list, even one it
  // has no need of: deleting a layer stops at an unreadable cwMedia, and inserting a title without
  // media does too.
  struct Command {
    const char* what;
    std::function<void(Editor&)> run;
  } commands[] = {
      {"insert", [](Editor& e) { e.insert_layer_item(title_clip("n", 0, 100), std::nullopt, 1); }},
      {"insert with media",
       [](Editor& e) {
         e.insert_layer_item(overlay_clip("n", "m", 0, 100),
                             media_item("m", project::MediaKind::Image, "a.png"), 1);
       }},
      {"delete", [](Editor& e) { e.delete_layer("a", 1); }},
      {"ungroup", [](Editor& e) { e.set_layer_group("g", false, 1); }},
      {"regroup", [](Editor& e) { e.set_layer_group("g", true, 1); }},
      {"add a card", [](Editor& e) { e.add_title_card(0, 1); }},
      {"delete a card", [](Editor& e) { e.delete_title_card(0, 1); }},
      {"start a gesture",
       [](Editor& e) { e.move_layer_item(title_clip("a", 0, 100), DragMode::Move, 0, 1); }},
  };
  for (const char* key : {"cwTracks", "cwMedia"}) {
    const fs::path folder = package(std::string("unreadable-") + key, [&](project::Project& p) {
      auto& scene = p.scenes.front();
      scene.slices = slices_of({{0, 2000}});
      // Slice 0 must be a card, because deleting at the index of a recording clip does nothing and
      // sets no status. Without the card, the "delete a card" row would never reach the refusal.
      ASSERT_TRUE(engine::insert_card_slice(scene, 0, 1000));
      // The value is a proper JSON array whose one element is a number rather than an object, so
      // the file itself loads and just this list fails to read.
      scene.extras.insert(key, json::Array{json::Value(42)});
    });
    auto e = open_editor(folder);
    ASSERT_TRUE(e);
    const project::Project stored = e->project();
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(key) + ": " + c.what);
      // Cleared before each command, so that a reason left by the previous one cannot satisfy the
      // check below.
      e->status.reset();
      c.run(*e);
      EXPECT_EQ(e->project(), stored);
      EXPECT_TRUE(e->doc.history.undo.empty());
      EXPECT_FALSE(e->layer_drag);
      ASSERT_TRUE(e->status);
      EXPECT_TRUE(e->status->text.starts_with(std::string("the scene's ") + key + " cannot be read: "))
          << e->status->text;
    }
    ASSERT_TRUE(e->save(true, 2));
    auto reloaded = project::load_project_folder(folder);
    ASSERT_TRUE(reloaded);
    // Read from the folder again, not from the editor, to show that saving wrote the raw value
    // back instead of an empty or repaired list.
    EXPECT_EQ(*reloaded->project.scenes.front().extras.find(key), json::Value(json::Array{json::Value(42)}));
  }
}

class TitleCardsTest : public LayerCommandsTest {};

TEST_F(TitleCardsTest, AddingACardShiftsLaterItemsAndUndoesInOneStep) {
  project::Clip pinned = title_clip("pinned", 500, 300);
  pinned.link = project::Link{500};
  auto e = editor_with({text_track("t1", {title_clip("later", 500, 500), pinned})}, {},
                       slices_of({{0, 1000}, {1000, 2000}}));
  {
    // A transition of its own stays.
    project::Project p = e->project();
    p.scenes.front().slices[1].cw_transition = project::Transition{"blur", 300};
    // Writing the project directly and calling after_edit leaves no undo step, which is why the
    // history holds exactly one step after the first card is added.
    e->project() = p;
    e->after_edit(0);
  }
  const project::Project before = e->project();
  e->add_title_card(0, 1);
  // This reference is for the checks up to the next command; adding another card changes the slice
  // list, so the later checks fetch the scene anew.
  const auto& scene = e->project().scenes.front();
  ASSERT_EQ(scene.slices.size(), 3u);
  ASSERT_TRUE(scene.slices[0].cw_card);
  EXPECT_EQ(scene.slices[0].cw_card->duration_ms, 3000);
  // The slice behind the new card had no transition and receives a crossfade. The blur set above
  // now sits on slice 2.
  EXPECT_EQ(scene.slices[1].cw_transition, (project::Transition{"crossfade", 600}));
  auto tracks = tracks_of(*e);
  // The card's 3000 ms push "later" from 500 to 3500. The pinned clip keeps its stored 500, as its
  // link to the recording decides where it shows.
  EXPECT_EQ(project::find_track_clip(tracks, "later")->output_start_ms, 3500);
  EXPECT_EQ(project::find_track_clip(tracks, "pinned")->output_start_ms, 500);
  EXPECT_EQ(e->playhead_ms, 1200);
  ASSERT_TRUE(e->selection.layer_item);
  const project::Clip* title = project::find_track_clip(tracks, *e->selection.layer_item);
  ASSERT_TRUE(title && title->text);
  EXPECT_EQ(title->text->content, "Your *title* here");
  EXPECT_EQ(e->status->text, "Added a title card: write its words in the sidebar");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);

  // Before the clip that had a transition: it keeps it.
  e->add_title_card(2, 2);
  // The card went in at index 2, moving the slice with the blur from 2 to 3. Unlike the slice
  // behind the first card, it is not given a crossfade.
  EXPECT_EQ(e->project().scenes.front().slices[3].cw_transition, (project::Transition{"blur", 300}));
  e->undo(3);
  e->undo(4);
  EXPECT_EQ(e->project(), before);

  // Past the end: appended, the playhead stays.
  e->playhead_ms = 100;
  e->add_title_card(9, 5);
  EXPECT_TRUE(e->project().scenes.front().slices.back().cw_card);
  EXPECT_EQ(e->playhead_ms, 100);
}

TEST_F(TitleCardsTest, DeletingACardTakesOnlyTheTitlesLyingOnIt) {
  // Card at 0 .. 3000 before the recording.
  project::Clip pinned = title_clip("pinned", 100, 500);
  // The pinned clip's stored span, 100 to 600, lies inside the card, so the link alone is what
  // keeps it from being deleted with the card.
  pinned.link = project::Link{5000};
  auto e = editor_with({text_track("t1", {title_clip("on", 0, 3000), title_clip("past", 2500, 1000)}),
                        text_track("t2", {pinned, title_clip("after", 3500, 500)})},
                       {}, slices_of({{0, 2000}}), {{0, 3000}});
  // A recording clip: nothing at all.
  const project::Project before = e->project();
  // Index 1 is the recording behind the card and index 7 is past the end. Both are ignored without
  // a status or an undo step.
  e->delete_title_card(1, 1);
  e->delete_title_card(7, 1);
  EXPECT_EQ(e->project(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_FALSE(e->status);

  e->selection.clip = 0;
  e->selection.layer_item = "after";
  e->delete_title_card(0, 2);
  EXPECT_EQ(e->project().scenes.front().slices.size(), 1u);
  auto tracks = tracks_of(*e);
  // "on" ends exactly with the card at 3000 and goes with it. "past" starts on the card but runs
  // to 3500, so it stays. "after" moves back by the card's length, from 3500 to 500.
  EXPECT_FALSE(project::find_track_clip(tracks, "on"));
  ASSERT_TRUE(project::find_track_clip(tracks, "past"));
  ASSERT_TRUE(project::find_track_clip(tracks, "pinned"));
  EXPECT_EQ(project::find_track_clip(tracks, "after")->output_start_ms, 500);
  // The selected slice was the card, so that selection is dropped, while the selected layer item
  // survives the deletion and stays selected.
  EXPECT_FALSE(e->selection.clip);
  EXPECT_EQ(e->selection.layer_item, "after");
  EXPECT_EQ(e->status->text, "Removed the title card");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(3);
  EXPECT_EQ(e->project(), before);
}

}  // namespace
}  // namespace cw::studio
