// The overlay layers' commands and title cards on a plain project: each one
// undo step with its status, and none of them writing over a stored track
// or media list that does not read.
#include "cw/edits/layers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cw/edits/placement.hpp"
#include "cw/engine/cards.hpp"
#include "plain_project.hpp"

namespace cw::edits {
namespace {

using cw::testing::media_item;
using cw::testing::overlay_clip;
using cw::testing::recording;
using cw::testing::text_track;
using cw::testing::title_clip;
using cw::testing::video_track;

// A 2 s recording after a 1 s card, with `tracks`.
project::Project layered(std::vector<project::Track> tracks) {
  // The timeline comes to 3000 ms: the card at 0..1000, then the recording at 1000..3000. The
  // times in the tests below count from there.
  project::Project p = testing::plain_project();
  project::Scene& scene = p.scenes.front();
  scene.slices = {recording("s0", 0, 2000)};
  // Index 0 puts the card in front, so the recording becomes slice 1.
  EXPECT_TRUE(engine::insert_card_slice(scene, 0, 1000));
  EXPECT_TRUE(scene.set_tracks(std::move(tracks)));
  return p;
}

// Returns a list of its own. Tests that look up a clip by pointer therefore keep the list in a
// local variable for as long as they use the clip.
std::vector<project::Track> tracks_of(const Document& doc) {
  return doc.project().scenes.front().tracks();
}

// Copies the segments out, since the Timeline they are taken from ends with this function. Call it
// again after a command that changes the slices, because the copy doesn't follow them.
std::vector<engine::ClipSegment> segments_of(const Document& doc) {
  const engine::Timeline timeline(doc.project().scenes.front().slices);
  const auto s = timeline.segments();
  return {s.begin(), s.end()};
}

// The starting project has two text tracks with one title each, "a" and "b", both at 0..500 ms and
// both in group "g". The cases differ in what they change, but all of them take a step, even the
// deletion of an id that no track holds.
TEST(Layers, EachCommandTakesOneStepWithItsStatus) {
  struct Case {
    const char* what;
    std::function<Result(Document&)> run;
    const char* status;
    std::function<void(const Document&, const Result&)> check;
  } cases[] = {
      {"insert: a new text track, the item to select",
       [](Document& d) { return insert_layer_item(d, title_clip("new", 400, 1000), std::nullopt); }, "",
       [](const Document& d, const Result& r) {
         // The new title starts at 400 ms, inside the 0..500 ms titles of both tracks, and lands
         // on a third track after them.
         const auto tracks = tracks_of(d);
         ASSERT_EQ(tracks.size(), 3u);
         EXPECT_EQ(tracks[2].clips.at(0).id, "new");
         EXPECT_EQ(r.added, "new");
       }},
      {"insert with media stores it once",
       [](Document& d) {
         project::Clip c;
         c.id = "o";
         c.media = "m1";
         c.source_end_ms = 1000;
         (void)insert_layer_item(d, c, media_item("m1", project::MediaKind::Image, "media/sky.png"));
         // The second insert brings another path under the same media id "m1". The list must stay
         // at one item, with both clips referring to it.
         c.id = "o2";
         return insert_layer_item(d, c, media_item("m1", project::MediaKind::Image, "media/other.png"));
       },
       "",
       [](const Document& d, const Result&) {
         const auto media = d.project().scenes.front().media();
         ASSERT_EQ(media.size(), 1u);
         EXPECT_EQ(media[0].path, "media/sky.png") << "the stored item wins";
       }},
      {"delete: the emptied text track goes along", [](Document& d) { return delete_layer(d, "a"); },
       "Removed",
       [](const Document& d, const Result&) {
         // Track "t1" held nothing but "a", so it goes too and "t2" moves up to index 0.
         ASSERT_EQ(tracks_of(d).size(), 1u);
         EXPECT_EQ(tracks_of(d)[0].id, "t2");
       }},
      {"delete an id no track holds: a step all the same",
       [](Document& d) { return delete_layer(d, "nobody"); }, "Removed",
       [](const Document& d, const Result&) { EXPECT_EQ(tracks_of(d).size(), 2u); }},
      {"ungroup", [](Document& d) { return set_layer_group(d, "g", false); },
       "Ungrouped: each part moves on its own",
       [](const Document& d, const Result&) {
         EXPECT_TRUE(layer_group_members(d.project().scenes, "a").empty());
       }},
      {"regroup", [](Document& d) { return set_layer_group(d, "g", true); },
       "Grouped: the parts move together",
       [](const Document& d, const Result&) {
         // The clip asked about isn't counted among its own group's members, so "a" finds just
         // "b".
         EXPECT_EQ(layer_group_members(d.project().scenes, "a").size(), 1u);
       }},
      {"a title's style",
       [](Document& d) {
         return edit_title_style(d, "b", [](project::TextStyle& s) { s.content = "changed"; });
       },
       "",
       [](const Document& d, const Result&) {
         const auto tracks = tracks_of(d);
         EXPECT_EQ(project::find_track_clip(tracks, "b")->text->content, "changed");
       }},
      {"a title at the playhead", [](Document& d) { return add_title(d, segments_of(d), 1500); },
       "Added a title: write it in the sidebar, drag it on the preview",
       [](const Document& d, const Result& r) {
         ASSERT_TRUE(r.added);
         const auto tracks = tracks_of(d);
         const project::Clip* c = project::find_track_clip(tracks, *r.added);
         // Fatal, because the clip is read through this pointer below.
         ASSERT_TRUE(c);
         // 3 s on the timeline of a 1 s card and 2 s of recording: all of it.
         EXPECT_EQ(c->output_start_ms, 0);
         EXPECT_EQ(c->source_end_ms - c->source_start_ms, 3000);
         EXPECT_EQ(c->text->content, "Your *title* here");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(layered({text_track("t1", {title_clip("a", 0, 500, "g")}),
                          text_track("t2", {title_clip("b", 0, 500, "g")})}));
    const project::Project before = doc.project();
    const Result r = c.run(doc);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.stepped);
    // The oldest step is compared and not the newest, since the case with media inserts twice and
    // so leaves two steps.
    EXPECT_EQ(doc.history.undo.front(), before);
    c.check(doc, r);
  }
}

// Removing "a" empties the text track "t1", which disappears. Removing "p" empties the video track
// "v1", which stays in the list without clips.
TEST(Layers, DeleteTakesAnEmptiedTextTrackAlongButNotAPlainVideoTrack) {
  Document doc(layered({text_track("t1", {title_clip("a", 0, 1000)}),
                        video_track("v1", {overlay_clip("p", "m", 0, 1000)}, false),
                        text_track("t2", {title_clip("b", 0, 1000), title_clip("c", 1000, 500)})}));
  EXPECT_EQ(delete_layer(doc, "a").status, "Removed");
  auto tracks = tracks_of(doc);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].id, "v1");
  (void)delete_layer(doc, "p");
  tracks = tracks_of(doc);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_TRUE(tracks[0].clips.empty());
  EXPECT_EQ(doc.history.undo.size(), 2u);
  // The first undo brings "p" back and the count stays at two, because its track was never
  // removed. The second brings back "t1" along with "a".
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(tracks_of(doc).size(), 2u);
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(tracks_of(doc).size(), 3u);
}

// Ungrouping moves the name from "cwGroup" to "cwWasGroup", so the clips stop moving together but
// can still be found when the group is restored. Regrouping moves it back and drops the remembered
// name.
TEST(Layers, UngroupThenRegroupTouchesExactlyTheGroup) {
  Document doc(layered({text_track("t1", {title_clip("a", 0, 500, "g"), title_clip("b", 600, 500, "g")}),
                        text_track("t2", {title_clip("c", 0, 500, "g"), title_clip("d", 600, 500, "h"),
                                          title_clip("blank", 1200, 500, "")})}));
  // Members are found across tracks: "b" has "a" on its own track and "c" on the other.
  EXPECT_EQ(layer_group_members(doc.project().scenes, "b").size(), 2u);
  // An empty group name counts as no group, so clips with blank names don't belong together.
  EXPECT_TRUE(layer_group_members(doc.project().scenes, "blank").empty());
  (void)set_layer_group(doc, "g", false);
  auto tracks = tracks_of(doc);
  for (const char* id : {"a", "b", "c"}) {
    const project::Clip* c = project::find_track_clip(tracks, id);
    EXPECT_FALSE(c->extras.contains("cwGroup")) << id;
    EXPECT_EQ(*c->extras.find("cwWasGroup"), json::Value("g")) << id;
  }
  // "d" shares a track with "c" but carries another name, so it must come through unchanged.
  EXPECT_EQ(project::find_track_clip(tracks, "d")->group(), "h");
  EXPECT_TRUE(layer_group_members(doc.project().scenes, "a").empty());

  (void)set_layer_group(doc, "g", true);
  tracks = tracks_of(doc);
  for (const char* id : {"a", "b", "c"}) {
    const project::Clip* c = project::find_track_clip(tracks, id);
    EXPECT_EQ(c->group(), "g") << id;
    EXPECT_FALSE(c->extras.contains("cwWasGroup")) << id;
  }
  // A name nobody carries: a step and the status, nothing else.
  const auto before = doc.project();
  EXPECT_EQ(set_layer_group(doc, "nobody", true).status, "Grouped: the parts move together");
  EXPECT_EQ(doc.project(), before);
  // One step each for the ungroup, the regroup and the name nobody carries.
  EXPECT_EQ(doc.history.undo.size(), 3u);
}

TEST(VisibleClips, YieldsUnpinnedClipsLyingWhollyInsideTheSpan) {
  project::Clip inside = title_clip("inside", 999.6, 3000.8);
  project::Clip early = title_clip("early", 999, 1001);
  project::Clip pinned = title_clip("pinned", 1500, 500);
  pinned.link = project::Link{0};
  project::Clip fast = title_clip("fast", 2000, 8000);
  // The span is tested against the time the clip takes on the timeline: 8000 / 4 = 2000 ms, so it
  // ends at exactly 4000. Its source length alone would put the end at 10000.
  fast.speed = 4;  // plays 2000 ms
  project::Clip late = title_clip("late", 3000, 1001);
  const std::vector<project::Track> tracks{text_track("t1", {early, inside, pinned}),
                                           text_track("t2", {late, fast})};
  std::vector<std::string> ids;
  for (std::string id : visible_clips(tracks, 1000, 4000)) ids.push_back(id);
  // The ids come in track order, then in clip order within the track.
  EXPECT_EQ(ids, (std::vector<std::string>{"inside", "fast"}));
  // Lazy: the first id comes without walking the rest.
  auto range = visible_clips(tracks, 1000, 4000);
  EXPECT_EQ(*range.begin(), "inside");
}

// Every command is tried with each of the two lists unreadable. A command that needs just one of
// them must refuse all the same, so a plain title isn't inserted while the media list can't be
// read. Slice 0 is a card, so the card deletion has something to delete and its refusal comes from
// the list.
TEST(Layers, CommandsRefuseOverAListThatDoesNotRead) {
  struct Command {
    const char* what;
    std::function<Result(Document&)> run;
  } commands[] = {
      {"insert", [](Document& d) { return insert_layer_item(d, title_clip("n", 0, 100), std::nullopt); }},
      {"insert with media",
       [](Document& d) {
         return insert_layer_item(d, title_clip("n", 0, 100),
                                  media_item("m", project::MediaKind::Image, "a.png"));
       }},
      {"delete", [](Document& d) { return delete_layer(d, "a"); }},
      {"ungroup", [](Document& d) { return set_layer_group(d, "g", false); }},
      {"regroup", [](Document& d) { return set_layer_group(d, "g", true); }},
      {"a clip", [](Document& d) { return edit_layer_clip(d, "a", [](project::Clip& c) { c.id = "b"; }); }},
      {"add a title", [](Document& d) { return add_title(d, segments_of(d), 0); }},
      {"add a picture",
       [](Document& d) {
         return add_media_clip(d, segments_of(d), 0, media_item("m", project::MediaKind::Image, "a.png"));
       }},
      {"add a card", [](Document& d) { return add_title_card(d, 0); }},
      {"delete a card", [](Document& d) { return delete_title_card(d, segments_of(d), 0); }},
  };
  for (const char* key : {"cwTracks", "cwMedia"}) {
    project::Project p = layered({});
    // The value is an array, but its entry is a number where a track or media item is expected.
    p.scenes.front().extras.insert(key, json::Array{json::Value(42)});
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(key) + ": " + c.what);
      // A fresh document for each command, while p stays as it was for the comparison below.
      Document doc(p);
      const Result r = c.run(doc);
      EXPECT_EQ(doc.project(), p);
      EXPECT_FALSE(r.stepped);
      EXPECT_FALSE(r.added);
      EXPECT_TRUE(doc.history.undo.empty());
      // Not the added status over the refusal.
      EXPECT_TRUE(r.status.starts_with(std::string("the scene's ") + key + " cannot be read: ")) << r.status;
    }
  }
}

// The clip "later" starts at 1500, over the recording. A 3000 ms card put in at slice 1 covers
// 1000..4000, so the clip moves to 4500, and it returns to 1500 when the card is deleted. The
// title made with the card goes with it, while the pinned clip stays.
TEST(TitleCards, AddingShiftsLaterItemsAndDeletingTakesOnlyTheTitlesOnIt) {
  project::Clip pinned = title_clip("pinned", 500, 300);
  pinned.link = project::Link{500};
  Document doc(layered({text_track("t1", {title_clip("later", 1500, 500), pinned})}));
  // A recording clip: nothing at all.
  EXPECT_FALSE(delete_title_card(doc, segments_of(doc), 1).changed());
  EXPECT_FALSE(delete_title_card(doc, segments_of(doc), 7).changed());
  EXPECT_TRUE(doc.history.undo.empty());

  const Result added = add_title_card(doc, 1);
  EXPECT_EQ(added.status, "Added a title card: write its words in the sidebar");
  ASSERT_TRUE(added.added);
  const auto& slices = doc.project().scenes.front().slices;
  ASSERT_EQ(slices.size(), 3u);
  ASSERT_TRUE(slices[1].cw_card);
  EXPECT_EQ(slices[1].cw_card->duration_ms, 3000);
  auto tracks = tracks_of(doc);
  EXPECT_EQ(project::find_track_clip(tracks, "later")->output_start_ms, 4500);
  EXPECT_EQ(project::find_track_clip(tracks, *added.added)->text->content, "Your *title* here");
  // The card starts at 1000 and the playhead goes 1200 ms into it. With three slices, index 3 is
  // past the end and gives no time.
  EXPECT_EQ(new_title_card_playhead(segments_of(doc), 1), 2200);
  EXPECT_EQ(new_title_card_playhead(segments_of(doc), 3), std::nullopt);

  // The segments are built again here, because the card added above has changed the timeline.
  const Result removed = delete_title_card(doc, segments_of(doc), 1);
  EXPECT_EQ(removed.status, "Removed the title card");
  tracks = tracks_of(doc);
  EXPECT_FALSE(project::find_track_clip(tracks, *added.added)) << "its title lay on it";
  EXPECT_EQ(project::find_track_clip(tracks, "later")->output_start_ms, 1500);
  ASSERT_TRUE(project::find_track_clip(tracks, "pinned"));
  // One step for the added card and one for its removal, with none from the two refused deletions.
  EXPECT_EQ(doc.history.undo.size(), 2u);
}

// The tracks are written straight into the project while the gesture runs, and the release decides
// whether that makes a step. Equal tracks must give none and also leave the project equal to the
// one before the press.
TEST(Layers, AGestureThatStoredTheSameTracksLeavesNoStep) {
  Document doc(layered({text_track("t1", {title_clip("a", 0, 500)})}));
  const project::Project before = doc.project();
  Gesture g;
  g.press(doc);
  // The same values written back: the stored text may differ in form only.
  store_layer_tracks(doc.project(), tracks_of(doc));
  EXPECT_FALSE(release_layer_gesture(doc, g).stepped);
  EXPECT_EQ(doc.project(), before);
  g.press(doc);
  auto moved = tracks_of(doc);
  moved[0].clips[0].output_start_ms = 300;
  store_layer_tracks(doc.project(), moved);
  EXPECT_TRUE(release_layer_gesture(doc, g).stepped);
  // The step goes back to the second press. That state equals the very first one because the
  // earlier gesture left no trace.
  EXPECT_EQ(doc.history.undo.back(), before);
}

}  // namespace
}  // namespace cw::edits
