// Overlay tracks: placing, splitting, removing and grouping clips.
#include "cw/project/overlay_tracks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace cw::project {
namespace {

// Takes the length as played and derives the source range from it: length 1000 at speed 2 needs
// 2000 ms of source. At speed 0 this gives an empty source range, so tests of stills set the
// fields by hand.
Clip media_clip(std::string id, double start, double length, double speed = 1) {
  Clip c;
  c.id = std::move(id);
  c.media = "m_1";
  c.output_start_ms = start;
  c.source_start_ms = 0;
  c.source_end_ms = length * speed;
  c.speed = speed;
  return c;
}

Clip text_clip(std::string id, double start, double length) {
  Clip c = media_clip(std::move(id), start, length);
  c.media.reset();
  c.text = TextStyle{};
  return c;
}

Track track(std::string id, TrackKind kind, std::optional<std::string> role, std::vector<Clip> clips = {}) {
  Track t;
  t.id = std::move(id);
  t.kind = kind;
  t.role = std::move(role);
  t.clips = std::move(clips);
  return t;
}

std::vector<std::string> clip_ids(const Track& t) {
  std::vector<std::string> out;
  for (const auto& c : t.clips) out.push_back(c.id);
  return out;
}

TEST(OverlayTracks, LengthNeverInfiniteOrNegative) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double speed, source_end, length;
  };
  // Length is the source range divided by speed. A zero, negative or NaN speed counts as 0.01, so
  // 1000 / 0.01 gives 100000. A negative or NaN range gives 0 rather than passing through into
  // track layout.
  for (const Case& c : std::vector<Case>{{1, 1000, 1000},
                                         {0, 1000, 100000},
                                         {-1, 1000, 100000},
                                         {nan, 1000, 100000},
                                         {2, -5, 0},
                                         {1, nan, 0}}) {
    Clip clip;
    clip.speed = c.speed;
    clip.source_end_ms = c.source_end;
    EXPECT_EQ(track_clip_length(clip), c.length) << c.speed << " " << c.source_end;
  }
}

TEST(OverlayTracks, AddPicksTheFirstFreeTrackOfItsSort) {
  std::vector<Track> tracks{track("v", TrackKind::Video, std::nullopt),
                            track("a", TrackKind::Audio, std::nullopt),
                            track("cap", TrackKind::Captions, std::nullopt),
                            track("o", TrackKind::Video, "Overlay"),  // the role is compared exactly
                            track("t", TrackKind::Text, "titles")};
  // A picture goes to no track of another sort, even an empty one: a new overlay track.
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("m1", 1000, 1000)), 5u);
  // Stops the test here if no track was added, since the lines below index tracks[5].
  ASSERT_EQ(tracks.size(), 6u);
  EXPECT_EQ(tracks[5].kind, TrackKind::Video);
  EXPECT_EQ(tracks[5].role, "overlay");
  EXPECT_EQ(tracks[5].id.size(), 10u);
  EXPECT_FALSE(tracks[5].hidden);
  EXPECT_TRUE(tracks[5].extras.empty());
  // Touching clips share a track; an overlapping one goes on.
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("m2", 2000, 1000)), 5u);
  // [1500, 2500) overlaps both m1 at [1000, 2000) and m2 at [2000, 3000), so track 5 is full there
  // and a second overlay track is made.
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("m3", 1500, 1000)), 6u);
  // A title goes to any text track, whatever its role.
  EXPECT_EQ(add_clip_to_tracks(tracks, text_clip("t1", 0, 500)), 4u);
  // [100, 600) overlaps t1 at [0, 500) on the only text track. The new text track gets no role,
  // unlike a new video track, which gets "overlay".
  EXPECT_EQ(add_clip_to_tracks(tracks, text_clip("t2", 100, 500)), 7u);
  EXPECT_EQ(tracks[7].kind, TrackKind::Text);
  EXPECT_FALSE(tracks[7].role);
  // An overlapping clip now fits on the earlier overlay track once space is free there.
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("m4", 3000, 10)), 5u);
  // m4 starts at 3000, exactly where m2 ends. Track 6 has room too, but the search runs from the
  // front, so the earlier track wins.
  EXPECT_EQ(clip_ids(tracks[5]), (std::vector<std::string>{"m1", "m2", "m4"}));
}

TEST(OverlayTracks, AddEdgeCases) {
  std::vector<Track> tracks{track("o", TrackKind::Video, "overlay", {media_clip("a", 1000, 1000)})};
  // Length 0 fits everywhere except strictly inside another clip.
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("at-start", 1000, 0)), 0u);
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("at-end", 2000, 0)), 0u);
  // 1500 lies strictly between 1000 and 2000, so even a clip of no length is refused there and
  // opens track 1.
  EXPECT_EQ(add_clip_to_tracks(tracks, media_clip("inside", 1500, 0)), 1u);
  // Speed 0 plays as 0.01: 10 ms of source last 1000 ms.
  EXPECT_EQ(add_clip_to_tracks(tracks,
                               [] {
                                 Clip c = media_clip("still", 0, 0);
                                 c.source_end_ms = 10;
                                 c.speed = 0;
                                 return c;
                               }()),
            0u);  // [0, 1000) touches [1000, 2000)
  EXPECT_EQ(add_clip_to_tracks(tracks,
                               [] {
                                 // This clip ends at 1500, just where "inside" sits on track 1, so
                                 // it fits there and no third track is needed.
                                 Clip c = media_clip("still2", 500, 0);
                                 c.source_end_ms = 10;
                                 c.speed = 0;
                                 return c;
                               }()),
            1u);  // [500, 1500) overlaps
  // Sorted by start; a new clip with an equal start goes after the others.
  EXPECT_EQ(clip_ids(tracks[0]), (std::vector<std::string>{"still", "a", "at-start", "at-end"}));
  add_clip_to_tracks(tracks, media_clip("again", 2000, 0));
  EXPECT_EQ(clip_ids(tracks[0]), (std::vector<std::string>{"still", "a", "at-start", "at-end", "again"}));
}

TEST(OverlayTracks, Split) {
  // With the source range moved to 300..2300 at speed 2, the clip still plays for 1000 ms, over
  // [1000, 2000).
  Clip c = media_clip("c", 1000, 1000, 2);
  c.source_start_ms = 300;
  c.source_end_ms = 2300;
  c.anim_in = ClipAnim{};
  c.anim_out = ClipAnim{};
  c.link = Link{4000};
  c.extras.insert("cwGroup", json::Value("G"));
  std::vector<Track> tracks{track("o", TrackKind::Video, "overlay", {c, media_clip("z", 5000, 1000)})};
  const auto before = tracks;
  // Cuts at 1200 and 1800 would leave a piece of only 200 ms, 100 lies before the clip, and NaN is
  // no position. A refused split must leave the tracks exactly as they were.
  for (double t : {1200.0, 1800.0, 100.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(split_track_clip(tracks, "c", t)) << t;
    EXPECT_EQ(tracks, before) << t;
  }
  EXPECT_FALSE(split_track_clip(tracks, "nope", 1500));

  auto id = split_track_clip(tracks, "c", 1500);
  ASSERT_TRUE(id);
  ASSERT_EQ(tracks[0].clips.size(), 3u);
  // These references point into the clip vector, so they are taken only after the split has
  // inserted the second piece.
  const Clip& first = tracks[0].clips[0];
  const Clip& second = tracks[0].clips[1];
  EXPECT_EQ(second.id, *id);
  // The cut is 500 ms into playback, which at speed 2 is 1000 ms of source: the first piece ends
  // at 1300 and the second starts there, with no gap or repeat.
  EXPECT_EQ(first.source_end_ms, 300 + 500 * 2);
  EXPECT_EQ(second.source_start_ms, 1300);
  EXPECT_EQ(second.source_end_ms, 2300);
  EXPECT_EQ(second.output_start_ms, 1500);
  // The entry animation stays with the first piece and the exit animation with the second, so
  // nothing animates at the cut.
  EXPECT_FALSE(first.anim_out);
  EXPECT_TRUE(first.anim_in);
  EXPECT_FALSE(second.anim_in);
  EXPECT_TRUE(second.anim_out);
  EXPECT_EQ(first.link->source_ms, 4000);
  // The link moves on by the 500 ms of playback, not by the 1000 ms of source used up.
  EXPECT_EQ(second.link->source_ms, 4500);
  EXPECT_EQ(first.group(), "G");
  EXPECT_EQ(second.group(), "G");
  EXPECT_EQ(track_clip_length(first) + track_clip_length(second), 1000);

  // A clip stored with speed 0 keeps its length across a split.
  Clip still = media_clip("s", 0, 0);
  // 10 ms of source at the effective speed of 0.01 play for 1000 ms. Cutting at 400 must use that
  // same speed, giving 4 and 6 ms of source; dividing by the stored 0 would break the pieces.
  still.source_end_ms = 10;
  still.speed = 0;
  std::vector<Track> slow{track("o", TrackKind::Video, "overlay", {still})};
  ASSERT_TRUE(split_track_clip(slow, "s", 400));
  // Compared with a small tolerance, because 0.01 has no exact binary form.
  EXPECT_DOUBLE_EQ(track_clip_length(slow[0].clips[0]), 400);
  EXPECT_DOUBLE_EQ(track_clip_length(slow[0].clips[1]), 600);
}

TEST(OverlayTracks, RemoveDropsEmptyLayers) {
  // The id "x" is on two tracks and goes from both. That empties o1, which is dropped, while t1
  // survives through "y". Empty text and overlay tracks go as well, but an empty video track
  // without a role and an empty audio track stay.
  std::vector<Track> tracks{
      track("o1", TrackKind::Video, "overlay", {media_clip("x", 0, 10)}),
      track("t1", TrackKind::Text, std::nullopt, {media_clip("x", 0, 10), media_clip("y", 0, 10)}),
      track("empty-text", TrackKind::Text, std::nullopt),
      track("empty-video", TrackKind::Video, std::nullopt),
      track("empty-audio", TrackKind::Audio, std::nullopt),
      track("empty-overlay", TrackKind::Video, "overlay")};
  EXPECT_TRUE(remove_track_clip(tracks, "x"));
  std::vector<std::string> left;
  for (const auto& t : tracks) left.push_back(t.id);
  EXPECT_EQ(left, (std::vector<std::string>{"t1", "empty-video", "empty-audio"}));
  EXPECT_EQ(clip_ids(tracks[0]), (std::vector<std::string>{"y"}));

  std::vector<Track> again{track("empty-text", TrackKind::Text, std::nullopt),
                           track("keep", TrackKind::Other, std::nullopt)};
  // The result tells only whether a clip was removed, so false does not mean the tracks are
  // unchanged.
  EXPECT_FALSE(remove_track_clip(again, "nope"));  // still drops the empty text track
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, "keep");
  std::vector<Track> none;
  EXPECT_FALSE(remove_track_clip(none, "x"));
}

TEST(OverlayTracks, FindAndGroups) {
  // The group is passed as a JSON value so that a number or empty text can be stored too; leaving
  // it out adds no key at all.
  auto grouped = [](std::string id, std::optional<json::Value> group, std::optional<json::Value> was = {}) {
    Clip c = media_clip(std::move(id), 0, 10);
    if (group) c.extras.insert("cwGroup", *group);
    if (was) c.extras.insert("cwWasGroup", *was);
    return c;
  };
  std::vector<Track> tracks{
      track("o", TrackKind::Video, "overlay",
            {grouped("a", json::Value("G")), grouped("b", json::Value(3)), grouped("c", json::Value(""))}),
      track("t", TrackKind::Text, std::nullopt,
            {grouped("d", json::Value("G")), grouped("a", json::Value("H"))})};
  EXPECT_EQ(find_track_clip(tracks, "a"), &tracks[0].clips[0]);  // the first match
  EXPECT_EQ(find_track_clip(tracks, "zz"), nullptr);
  using Ids = std::vector<std::string>;
  // The group is taken from the first clip named "a", which is in G. The later "a" belongs to H
  // and adds nothing.
  EXPECT_EQ(clips_in_group(tracks, "a"), (Ids{"a", "d"}));
  EXPECT_EQ(clips_in_group(tracks, "b"), (Ids{"b"}));  // a number is no group
  EXPECT_EQ(clips_in_group(tracks, "c"), (Ids{"c"}));  // nor is the empty text
  // An unknown id comes back alone, so a caller gets at least the id it asked about.
  EXPECT_EQ(clips_in_group(tracks, "zz"), (Ids{"zz"}));

  const auto before = tracks;
  // The empty group name is refused even though clip "c" stores one; otherwise unrelated clips
  // with empty text would be treated as a group.
  EXPECT_FALSE(ungroup_clips(tracks, ""));
  EXPECT_FALSE(regroup_clips(tracks, ""));
  EXPECT_FALSE(ungroup_clips(tracks, "nope"));
  EXPECT_EQ(tracks, before);

  // Ungrouping takes cwGroup away but keeps the old name on the clips, which is what lets
  // regroup_clips find "a" and "d" again. Regrouping then clears cwWasGroup, so a clip does not
  // carry both.
  EXPECT_TRUE(ungroup_clips(tracks, "G"));
  EXPECT_EQ(clips_in_group(tracks, "a"), (Ids{"a"}));
  EXPECT_FALSE(tracks[0].clips[0].extras.contains("cwGroup"));
  EXPECT_TRUE(regroup_clips(tracks, "G"));
  EXPECT_EQ(clips_in_group(tracks, "a"), (Ids{"a", "d"}));
  EXPECT_FALSE(tracks[0].clips[0].extras.contains("cwWasGroup"));
}

}  // namespace
}  // namespace cw::project
