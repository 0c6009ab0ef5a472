// Where new layer clips go and how long they last, a picked picture or
// video, and the transition at the nearest cut, on a plain project.
#include "cw/edits/placement.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "cw/engine/cards.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "plain_project.hpp"

namespace cw::edits {
namespace {

using cw::testing::recording;

// The segments are copied into a vector because the timeline they come from is local and ends with
// this function.
std::vector<engine::ClipSegment> segments_of(const project::Scene& scene) {
  const engine::Timeline timeline(scene.slices);
  const auto s = timeline.segments();
  return {s.begin(), s.end()};
}

// One clip of 2 s played at a fifth of its speed: a 10 s timeline.
project::Project slow_clip() {
  project::Project p = testing::plain_project();
  // The last argument stretches time: each recording millisecond takes 5 on the timeline, so 2000
  // ms become 10000. Timeline times and pins therefore differ by a factor of 5 in the tests below,
  // and mixing up the two axes shows.
  p.scenes.front().slices = {recording("s0", 0, 2000, 5)};
  return p;
}

// A new clip lasts as long as wanted wherever the playhead is: near or at
// the end it moves earlier so that it ends with the timeline, never a
// sliver there; only a timeline shorter than that cuts it to its length.
TEST(Placement, ANewClipKeepsItsLengthAndEndsByTheTimelinesEnd) {
  // The recording 0.4 s at the same speed: a 2 s timeline.
  const auto short_timeline = [](project::Scene& s) { s.slices = {recording("s0", 0, 400, 5)}; };
  struct Case {
    const char* what;
    // An empty function means the scene stays as `slow_clip` made it; the loop tests for that,
    // since calling an empty `std::function` throws.
    std::function<void(project::Scene&)> scene;
    double playhead;
    double wanted;
    // Both in timeline milliseconds. With 3000 wanted at playhead 8000 the clip would end at
    // 11000, so it starts at 10000 - 3000 = 7000. Without any slices there is no end to fit to,
    // and the length comes out as 200.
    double start, length;
    // In recording milliseconds: a start of 7000 is pinned to 7000 / 5 = 1400. No value means no
    // link at all, which is not the same as a pin to 0; it is expected where the start has no
    // recording under it, on a title card or an empty timeline.
    std::optional<double> pinned_to;
  } cases[] = {
      {"an empty timeline", [](project::Scene& s) { s.slices.clear(); }, 0, 3000, 0, 200, std::nullopt},
      {"at the start", {}, 0, 3000, 0, 3000, 0},
      {"room for the whole clip", {}, 2000, 3000, 2000, 3000, 400},
      {"2 s before the end", {}, 8000, 3000, 7000, 3000, 1400},
      {"in the last 200 ms", {}, 9900, 3000, 7000, 3000, 1400},
      {"at the end", {}, 10000, 3000, 7000, 3000, 1400},
      {"past the end", {}, 12000, 3000, 7000, 3000, 1400},
      {"a still's 4 s at the end", {}, 10000, 4000, 6000, 4000, 1200},
      {"a timeline shorter than the clip", short_timeline, 1500, 3000, 0, 2000, 0},
      {"a timeline as long as the clip, at its end", short_timeline, 2000, 2000, 0, 2000, 0},
      {"on a title card, unpinned",
       [](project::Scene& s) { ASSERT_TRUE(engine::insert_title_card(s, 0, "Card", 3000)); }, 500, 3000, 500,
       3000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p = slow_clip();
    if (c.scene) c.scene(p.scenes.front());
    project::Clip clip = project::new_title_clip(0, c.wanted, "t");
    // The segments are built after the row has changed the scene, so the placement sees the
    // cleared, shortened or extended timeline.
    place_new_clip(clip, segments_of(p.scenes.front()), c.playhead, c.wanted);
    EXPECT_EQ(clip.output_start_ms, c.start);
    EXPECT_EQ(clip.source_end_ms - clip.source_start_ms, c.length);
    // Wrapped in an optional so that a missing link compares with `nullopt` and is never
    // dereferenced.
    EXPECT_EQ(clip.link ? std::optional(clip.link->source_ms) : std::nullopt, c.pinned_to);
  }
}

// Three slices of 1 s at normal speed, so the segments start at 0, 1000 and 2000 and slice indexes
// can be read straight off the times.
TEST(Placement, SegmentUnderAndNearestCut) {
  project::Project p = slow_clip();
  p.scenes.front().slices = {recording("a", 0, 1000), recording("b", 1000, 2000), recording("c", 2000, 3000)};
  const auto segments = segments_of(p.scenes.front());
  // A time before the first segment gives the first, and one past the last gives the last; only an
  // empty list gives none.
  EXPECT_EQ(segment_under(segments, -5), 0u);
  EXPECT_EQ(segment_under(segments, 1000), 1u) << "a segment ends where the next begins";
  EXPECT_EQ(segment_under(segments, 9000), 2u);
  EXPECT_EQ(segment_under({}, 0), std::nullopt);
  // A cut is named by the slice it leads into: 1400 is 400 from the cut at 1000 and 600 from the
  // one at 2000.
  EXPECT_EQ(nearest_cut(segments, 1400), 1u);
  EXPECT_EQ(nearest_cut(segments, 1500), 1u) << "on a tie the earlier";
  // The timeline's start counts as cut 0, which is how a transition can be put on the first slice.
  EXPECT_EQ(nearest_cut(segments, 200), 0u);
  EXPECT_EQ(nearest_cut({}, 0), std::nullopt);
}

// Anywhere on the 10 s timeline, the end included.
TEST(Placement, APictureLastsFourSecondsAVideoItsLength) {
  // The length also decides the kind: no length makes a picture, 1500 ms a video.
  for (const std::optional<double> length : {std::optional<double>{}, std::optional<double>(1500)})
    for (const double playhead : {1000.0, 10000.0}) {
      SCOPED_TRACE(fmt::format("{} at {} ms", length ? "a video" : "a picture", playhead));
      Document doc(slow_clip());
      project::MediaItem m;
      m.id = "m";
      m.kind = length ? project::MediaKind::Video : project::MediaKind::Image;
      m.path = "media/x";
      m.duration_ms = length;
      const Result r = add_media_clip(doc, segments_of(doc.project().scenes.front()), playhead, m);
      EXPECT_EQ(r.status, "Added over the recording: place it in the sidebar or drag it on the preview");
      // An assertion rather than an expectation, because the id is dereferenced below.
      ASSERT_TRUE(r.added);
      const auto tracks = doc.project().scenes.front().tracks();
      const project::Clip* c = project::find_track_clip(tracks, *r.added);
      ASSERT_TRUE(c);
      EXPECT_EQ(c->media, "m");
      EXPECT_EQ(c->source_end_ms - c->source_start_ms, length.value_or(4000));
      // At 1000 both kinds stay where they are; at 10000 the picture moves back to 6000 and the
      // video to 8500.
      EXPECT_EQ(c->output_start_ms, std::min(playhead, 10000 - length.value_or(4000)));
      EXPECT_EQ(doc.project().scenes.front().media().size(), 1u);
      // Adding the media item and adding its clip are a single step, so one undo takes both away.
      EXPECT_EQ(doc.history.undo.size(), 1u);
    }
}

TEST(Placement, ATransitionGoesToTheNearestCutOnce) {
  struct Case {
    const char* what;
    std::size_t index;
    // The transition slice 1 holds beforehand, whichever cut the row asks for.
    std::optional<project::Transition> had;
    const char* status;
    std::optional<project::Transition> has;
  } cases[] = {
      {"a cut", 1, std::nullopt, "Added a crossfade at the cut", project::Transition{"crossfade", 500}},
      {"the start", 0, std::nullopt, "The video now fades in from black",
       project::Transition{"fade-black", 500}},
      {"a cut that has one", 1, project::Transition{"blur", 1200},
       "This cut has a transition: change it in the sidebar", project::Transition{"blur", 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p = testing::plain_project();
    // Also clears the blur that the plain project puts on this slice; without that the first row
    // would find its cut taken.
    p.scenes.front().slices[1].cw_transition = c.had;
    Document doc(std::move(p));
    const Result r = add_cut_transition(doc, c.index);
    EXPECT_EQ(r.status, c.status);
    // An existing transition is never replaced: the blur of 1200 ms stays and no step is taken.
    EXPECT_EQ(r.stepped, !c.had);
    EXPECT_EQ(doc.project().scenes.front().slices[c.index].cw_transition, c.has);
  }
}

}  // namespace
}  // namespace cw::edits
