/*
 * Checks how inserting, removing and resizing cards moves the audio and overlay clips of a scene,
 * which transition runs at a given time, and how titles and rectangles change with the aspect
 * ratio. A slice's place on the timeline follows from the order and lengths of the slices before
 * it, while audio and overlay clips carry their own start times, so a card edit has to shift those
 * lists too. The card tests build a small scene, run an edit and read the starts back through the
 * helpers at the top.
 */
#include "cw/engine/cards.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "scene_builders.hpp"

namespace cw::engine {
namespace {

using project::AudioClip;
using testing::audio_clip;
using testing::card;
using testing::overlay;
using testing::recording;
using testing::scene_of;

// Replaces the scene's audio with one 100 ms clip per start, named a0, a1 and so on. Starts may be
// given out of order: the tests use that to see that an edit moves clips without sorting them.
void put_audio_at(project::Scene& scene, std::vector<double> starts) {
  std::vector<AudioClip> clips;
  for (double s : starts) clips.push_back(audio_clip("a" + std::to_string(clips.size()), s, 100));
  EXPECT_TRUE(scene.set_audio_clips(clips));
}

std::vector<double> audio_starts(const project::Scene& scene) {
  std::vector<double> out;
  // The result stays in a local because the loop walks what value() refers to; before C++23 a
  // range-for does not keep a temporary behind such a call alive.
  auto clips = scene.audio_clips();
  for (const auto& c : clips.value()) out.push_back(c.output_start_ms);
  return out;
}

void put_overlays_at(project::Scene& scene, std::vector<double> starts) {
  project::Track track;
  track.id = "t1";
  track.role = "overlay";
  for (double s : starts) track.clips.push_back(overlay("c" + std::to_string(track.clips.size()), s, 100));
  EXPECT_TRUE(scene.set_tracks({track}));
}

std::vector<double> overlay_starts(const project::Scene& scene) {
  std::vector<double> out;
  for (const auto& t : scene.tracks())
    for (const auto& c : t.clips) out.push_back(c.output_start_ms);
  return out;
}

TEST(Cards, InsertingACardMakesRoomForIt) {
  // A covers 0-4000 of the timeline and B 4000-9000, so a card at index 1 starts at 4000. Clips at
  // 4000 lie exactly on the insertion point and count as after it; clips at 3000 lie before it.
  auto scene = scene_of({recording("A", 0, 4000), recording("B", 4000, 9000)});
  put_audio_at(scene, {4000, 3000});
  put_overlays_at(scene, {4000, 3000});
  auto tracks = scene.tracks();
  tracks[0].clips[0].link = project::Link{4000};  // pinned to the recording: stays
  EXPECT_TRUE(scene.set_tracks(tracks));

  // The edit returns the card's start on the timeline. The requested 300 ms is raised to the 500
  // ms minimum, and later clips move by the length actually used: 4000 becomes 4500, not 4300.
  EXPECT_EQ(insert_card_slice(scene, 1, 300), 4000);
  ASSERT_EQ(scene.slices.size(), 3u);
  const project::Slice& c = scene.slices[1];
  ASSERT_TRUE(c.cw_card);
  EXPECT_EQ(c.cw_card->duration_ms, 500);
  EXPECT_FALSE(c.cw_card->background);
  // A card uses no recorded time: its source start and end are the same point, here 4000 where A
  // stops, and its length lives in cw_card alone.
  EXPECT_EQ(c.source_start_ms, 4000);
  EXPECT_EQ(c.source_end_ms, 4000);
  EXPECT_EQ(c.id.size(), 10u);
  EXPECT_FALSE(c.cw_transition);
  EXPECT_TRUE(c.extras.empty());
  EXPECT_EQ(audio_starts(scene), (std::vector<double>{4500, 3000}));
  EXPECT_EQ(overlay_starts(scene), (std::vector<double>{4000, 3000}));
}

TEST(Cards, InsertingPastTheEndOrIntoNothing) {
  auto scene = scene_of({recording("A", 1000, 5000)});
  // An index past the end appends. The recording runs from 1000 to 5000, so the card starts at
  // 4000 on the timeline while its source position is 5000.
  EXPECT_EQ(insert_card_slice(scene, 7, 800), 4000);
  EXPECT_EQ(scene.slices[1].source_start_ms, 5000);
  EXPECT_EQ(scene.slices[1].cw_card->duration_ms, 800);

  auto empty = scene_of({});
  // NaN compares false with everything, so a careless lower bound would let it through; it has to
  // end up as the minimum length.
  EXPECT_EQ(insert_card_slice(empty, 0, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(empty.slices[0].cw_card->duration_ms, 500);
}

TEST(Cards, TitleCardCarriesACentredTitleAndACrossfade) {
  auto scene = scene_of({recording("A", 0, 4000), recording("B", 4000, 9000)});
  // The returned id is that of the title clip on the text track, not that of the card slice.
  auto id = insert_title_card(scene, 1, "Chapter two", 2000);
  ASSERT_TRUE(id);
  EXPECT_EQ(scene.slices[1].cw_card->background, "#0f1220");
  // The crossfade goes on the slice after the card, because a transition belongs to the slice it
  // leads into. B was at index 1 and is at 2 once the card is in.
  ASSERT_TRUE(scene.slices[2].cw_transition);
  EXPECT_EQ(*scene.slices[2].cw_transition, (project::Transition{"crossfade", 600}));

  auto tracks = scene.tracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].kind, project::TrackKind::Text);
  ASSERT_EQ(tracks[0].clips.size(), 1u);
  const project::Clip& title = tracks[0].clips[0];
  EXPECT_EQ(title.id, *id);
  EXPECT_EQ(title.output_start_ms, 4000);
  // The title spans the card exactly: it starts with it at 4000 and runs for the same 2000 ms.
  EXPECT_EQ(title.source_end_ms - title.source_start_ms, 2000);
  ASSERT_TRUE(title.text);
  EXPECT_EQ(title.text->content, "Chapter two");
  EXPECT_EQ(title.text->align, "center");
  EXPECT_EQ(title.text->size_ratio, 0.08);
  EXPECT_EQ(title.text->position01, (project::Point{0.5, 0.5}));
  EXPECT_EQ(title.anim_in, (project::ClipAnim{"words", 450}));
  EXPECT_EQ(title.anim_out, (project::ClipAnim{"blur", 450}));
  EXPECT_FALSE(title.media);

  // A card before it moves the first title along, so both share the track,
  // whose clips stay in timeline order.
  auto intro = insert_title_card(scene, 0, "Intro", 500);
  ASSERT_TRUE(intro);
  auto after = scene.tracks();
  ASSERT_EQ(after.size(), 1u);
  ASSERT_EQ(after[0].clips.size(), 2u);
  EXPECT_EQ(after[0].clips[0].id, *intro);
  EXPECT_EQ(after[0].clips[0].output_start_ms, 0);
  EXPECT_EQ(after[0].clips[1].id, *id);
  EXPECT_EQ(after[0].clips[1].output_start_ms, 4500);
}

TEST(Cards, TitleCardKeepsAnExistingTransitionAndAddsNoneBeforeACard) {
  auto scene = scene_of({recording("A", 0, 4000), recording("B", 4000, 9000)});
  // Set on B before the insertion, so the edit meets a slice that already has a transition and
  // must not overwrite it with its own crossfade.
  scene.slices[1].cw_transition = project::Transition{"blur", 300};
  EXPECT_TRUE(insert_title_card(scene, 1, "x", 1000));
  EXPECT_EQ(scene.slices[2].cw_transition, (project::Transition{"blur", 300}));

  // Here the slice that follows the new card is itself a card, the case in which no crossfade is
  // added.
  auto cards = scene_of({card("K", 0, 1000)});
  EXPECT_TRUE(insert_title_card(cards, 0, "x", 1000));
  EXPECT_FALSE(cards.slices[1].cw_transition);
}

// Every card edit reads the lists it moves first: one that does not read
// fails the edit with its text, and nothing changes.
TEST(Cards, EditsFailWholeWhenAListCannotBeRead) {
  // The card sits at index 1 so that the remove and resize calls below aim at a real card. On
  // another slice they would succeed without doing anything, and the expected failure would prove
  // nothing.
  auto base = scene_of({recording("A", 0, 4000), card("K", 4000, 2000), recording("B", 4000, 9000)});
  struct Case {
    const char* key;
    std::string error;
  } lists[] = {
      {"cwTracks", "the scene's cwTracks cannot be read: invalid type: integer `42`, expected struct Track"},
      {"cwAudioClips",
       "the scene's cwAudioClips cannot be read: invalid type: integer `42`, expected "
       "struct AudioClip"}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.key);
    auto scene = base;
    scene.extras.insert(l.key, json::Array{json::Value(42)});
    // The copy is taken after the bad list goes in, so the last comparison covers that list as
    // well as the slices.
    const auto before = scene;
    // Brings results of different types down to one string. The test on r asks whether the edit
    // succeeded, not what it returned, so a successful removal that yields false still reads as no
    // failure.
    auto text = [](const auto& r) { return r ? std::string("no failure") : to_string(r.error()); };
    EXPECT_EQ(text(insert_title_card(scene, 0, "x", 1000)), l.error);
    EXPECT_EQ(text(insert_card_slice(scene, 0, 1000)), l.error);
    EXPECT_EQ(text(remove_title_card(scene, 1)), l.error);
    EXPECT_EQ(text(set_title_card_duration(scene, 1, 3000)), l.error);
    EXPECT_EQ(text(shift_timed_items(scene, 0, 1000)), l.error);
    EXPECT_EQ(scene, before);
  }
  auto scene = base;
  scene.extras.insert("cwTracks", json::Array{json::Value(42)});
  const auto before = scene;
  EXPECT_FALSE(rescale_layers_for_aspect(scene, 1, 2, 0.5));
  EXPECT_EQ(scene, before);
}

TEST(Cards, RemovingACardClosesItsGap) {
  auto scene = scene_of({recording("A", 0, 4000), card("K", 4000, 2000), recording("B", 4000, 9000)});
  // The card covers 4000-6000. A clip after it moves back by 2000 (7000 to 5000); one that starts
  // on it would land at 3000, before the cut, so it stops at 4000. The clip at 3999.7 starts
  // before the card and keeps its fraction.
  put_audio_at(scene, {7000, 5000, 3999.7, 4000});
  // Index 0 is a recording and index 3 is past the end: both give false, which is a normal answer
  // and not an error.
  EXPECT_EQ(remove_title_card(scene, 0), false);
  EXPECT_EQ(remove_title_card(scene, 3), false);
  EXPECT_EQ(remove_title_card(scene, 1), true);
  EXPECT_EQ(scene.slices.size(), 2u);
  EXPECT_EQ(audio_starts(scene), (std::vector<double>{5000, 4000, 3999.7, 4000}));
}

TEST(Cards, ChangingACardsLengthMovesLaterItemsAndStretchesItsTitle) {
  auto base = scene_of({recording("A", 0, 4000), card("K", 4000, 2000), recording("B", 4000, 9000)});
  // The card ends at 6000, and these starts probe that edge. There is half a millisecond of
  // tolerance: 5999.5 counts as after the card and moves, 5999.4 counts as on it.
  put_audio_at(base, {5999.4, 5999.5, 6000, 5500, 3000});
  auto tracks = std::vector<project::Track>{};
  project::Track text;
  text.id = "text";
  text.kind = project::TrackKind::Text;
  project::Clip title = overlay("title", 4000, 1000);
  title.media.reset();
  title.text = project::TextStyle{};
  title.speed = 0.5;  // 1,000 ms of clip over 2,000 ms of timeline
  text.clips = {title};
  EXPECT_TRUE(base.set_tracks({text}));

  auto longer = base;
  EXPECT_TRUE(set_title_card_duration(longer, 1, 3000));
  EXPECT_EQ(longer.slices[1].cw_card->duration_ms, 3000);
  // Growing from 2000 to 3000 adds 1000 to what follows the card. The clips at 5500 and 5999.4
  // start on the card and stay there.
  EXPECT_EQ(audio_starts(longer), (std::vector<double>{5999.4, 6999.5, 7000, 5500, 3000}));
  const project::Clip stretched = longer.tracks()[0].clips[0];  // tracks() is a copy
  // The clip's length is counted in its own time, so it is the new card length times the speed:
  // 3000 * 0.5 = 1500.
  EXPECT_EQ(stretched.source_end_ms - stretched.source_start_ms, 1500);

  auto shorter = base;
  EXPECT_TRUE(set_title_card_duration(shorter, 1, 1000));
  // The shorter card ends at 5000. Starts that would fall on the removed part are held at that
  // end: 5500 goes to 5000, and 5999.5 - 1000 = 4999.5 is raised to 5000.
  EXPECT_EQ(audio_starts(shorter), (std::vector<double>{5000, 5000, 5000, 5000, 3000}));
  EXPECT_EQ(shorter.tracks()[0].clips[0].source_end_ms, 500);

  auto untouched = base;
  // A wrong index is a success that changes nothing, unlike a list that cannot be read.
  EXPECT_TRUE(set_title_card_duration(untouched, 0, 3000));  // not a card
  EXPECT_TRUE(set_title_card_duration(untouched, 9, 3000));
  EXPECT_EQ(untouched, base);
}

TEST(Transitions, RunOverTheStartOfTheirSlice) {
  std::vector slices = {recording("A", 0, 4000), recording("B", 4000, 9000), recording("C", 0, 300)};
  slices[1].cw_transition = project::Transition{"crossfade", 600};
  slices[2].cw_transition = project::Transition{"blur", 600};
  Timeline timeline(slices);
  struct Case {
    double t;
    std::optional<ActiveTransition> expected;
  };
  // Progress is the time since the slice began divided by the transition's length: (4300 - 4000) /
  // 600 = 0.5. The start belongs to the transition and the end does not, so 4600 gives nothing.
  const Case cases[] = {
      {4300, ActiveTransition{"crossfade", 1, 0.5}},
      {4000, ActiveTransition{"crossfade", 1, 0}},
      {4600, std::nullopt},
      {3999, std::nullopt},
      {9150, ActiveTransition{"blur", 2, 0.5}},  // a 300 ms slice: the transition lasts 300 ms
  };
  for (const auto& c : cases) EXPECT_EQ(transition_at(slices, timeline, c.t), c.expected) << c.t;

  // B lasts 5000 ms, so the slice's length is not what limits this one. With the cap, 5000 is
  // halfway, (5000 - 4000) / 2000, and 6000 is already past the end.
  slices[1].cw_transition->duration_ms = 5000;  // counts as 2,000
  Timeline again(slices);
  EXPECT_EQ(transition_at(slices, again, 5000), (ActiveTransition{"crossfade", 1, 0.5}));
  EXPECT_EQ(transition_at(slices, again, 6000), std::nullopt);
  EXPECT_EQ(transition_at({}, Timeline{}, 0), std::nullopt);
}

TEST(Aspect, RescalesTitlesAndRectangles) {
  auto scene = scene_of({recording("A", 0, 4000)});
  project::Track track;
  track.id = "t";
  project::Clip title = overlay("title", 0, 100);
  title.text = project::TextStyle{};
  title.text->size_ratio = 0.08;
  title.text->position01 = {0.75, 0.75};
  project::Clip picture = overlay("pic", 0, 100);
  picture.rect01 = project::Rect{0.25, 0.25, 0.5, 0.5};
  track.clips = {title, picture};
  EXPECT_TRUE(scene.set_tracks({track}));

  // Equal ratios, zero, negative numbers and NaN are accepted as nothing to do: the call succeeds
  // and the scene stays equal to the original.
  const std::vector<std::tuple<double, double, double>> unusable = {
      {1, 2, 2}, {0, 2, 1}, {1, -2, 1}, {1, 2, 0}, {1, 2, std::numeric_limits<double>::quiet_NaN()}};
  for (auto [r, o, n] : unusable) {
    auto same = scene;
    EXPECT_TRUE(rescale_layers_for_aspect(same, r, o, n));
    EXPECT_EQ(same, scene);
  }

  // Reference 1, from 2 to 0.5: e = 0.5, f = 1, h = 2, kx = 2, ky = 0.5.
  ASSERT_TRUE(rescale_layers_for_aspect(scene, 1, 2, 0.5));
  // Positions scale about the centre: x is 0.5 + 0.25 * 2 = 1 and y is 0.5 + 0.25 * 0.5 = 0.625.
  // The rectangle is centred, so it stays so while its width doubles and its height halves. The
  // title's size is multiplied by 0.5.
  auto clips = scene.tracks()[0].clips;
  EXPECT_DOUBLE_EQ(clips[0].text->size_ratio, 0.04);
  EXPECT_DOUBLE_EQ(clips[0].text->position01.x, 1.0);
  EXPECT_DOUBLE_EQ(clips[0].text->position01.y, 0.625);
  EXPECT_EQ(*clips[1].rect01, (project::Rect{0, 0.375, 1, 0.25}));
}

}  // namespace
}  // namespace cw::engine
