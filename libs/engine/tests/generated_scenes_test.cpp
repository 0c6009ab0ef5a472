// Properties that hold for every scene, checked over scenes made from a
// fixed seed so a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cw/engine/cards.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/slices.hpp"
#include "cw/engine/time_index.hpp"
#include "cw/engine/timeline.hpp"
#include "scene_builders.hpp"

namespace cw::engine {
namespace {

// All draws come from one generator, so a scene depends on the seed and on each draw made before
// it. Adding, removing or reordering a draw changes the scenes that follow in the same test.
class SceneMaker {
 public:
  explicit SceneMaker(std::uint64_t seed) : random_(seed) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
  // n must be at least 1: for 0 the unsigned n - 1 wraps to the largest value and the result is no
  // index at all.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(double p) { return uniform(0, 1) < p; }

  // One draw in five is a random scale; the rest come from the table, where 1 stands twice. The 0
  // and -1 are scales a segment may not have: EveryMappedTimeIsFinite expects each segment's to be
  // above 0.
  double time_scale() {
    static const double picks[] = {1, 1, 0.5, 2, 0.25, 4, 0, -1};
    return chance(0.2) ? uniform(0.05, 20) : picks[below(std::size(picks))];
  }

  // Slices cut from one recording in order (possibly shuffled), so no two
  // recording ranges overlap; cards between them.
  std::vector<project::Slice> edited_slices(bool shuffle) {
    std::vector<project::Slice> slices;
    std::size_t n = 1 + below(40);
    double at = uniform(0, 5000);
    for (std::size_t i = 0; i < n; ++i) {
      std::string id = "s" + std::to_string(i);
      if (chance(0.15)) {
        slices.push_back(testing::card(id, at, chance(0.1) ? -uniform(0, 100) : uniform(0, 5000)));
        continue;
      }
      double length = chance(0.05) ? 0 : uniform(1, 20'000);
      slices.push_back(testing::recording(id, at, at + length, time_scale()));
      // Moving past the end of this range keeps the ranges disjoint. The extra step, taken half
      // the time, leaves a part of the recording that no slice plays.
      at += length + (chance(0.5) ? uniform(0, 3000) : 0);
    }
    if (shuffle) std::shuffle(slices.begin(), slices.end(), random_);
    return slices;
  }

  // Anything goes: overlapping and backward ranges too.
  std::vector<project::Slice> wild_slices() {
    std::vector<project::Slice> slices;
    std::size_t n = 1 + below(30);
    for (std::size_t i = 0; i < n; ++i) {
      double start = uniform(-1000, 50'000);
      if (chance(0.1))
        slices.push_back(testing::card("c" + std::to_string(i), start, uniform(-500, 3000)));
      else
        slices.push_back(
            testing::recording("r" + std::to_string(i), start, start + uniform(-2000, 20'000), time_scale()));
    }
    return slices;
  }

 private:
  std::mt19937_64 random_;
};

constexpr int scenes = 300;

TEST(GeneratedScenes, TimeIndexFindsWhatABinarySearchFinds) {
  SceneMaker make(0x5eed'0006);
  const double inf = std::numeric_limits<double>::infinity();
  for (int n = 0; n < scenes; ++n) {
    // Spread, crowded (a far outlier squeezes the rest into one bucket),
    // repeated and infinite times.
    std::vector<double> times;
    for (std::size_t i = 0, count = make.below(60); i < count; ++i) {
      // Rounding to whole numbers from 0 to 10 makes equal times likely, so the count has to step
      // over a whole run of them.
      double t = make.chance(0.3) ? std::round(make.uniform(0, 10)) : make.uniform(-1e4, 1e4);
      times.push_back(t);
    }
    if (make.chance(0.3)) times.push_back(make.chance(0.5) ? 1e15 : -1e15);
    if (make.chance(0.2)) times.push_back(inf);
    if (make.chance(0.2)) times.push_back(-inf);
    std::sort(times.begin(), times.end());
    detail::TimeIndex index(times);
    std::vector<double> probes = {-inf, inf, 0, -1e16, 1e16};
    // Each time is probed exactly and one double to either side, where an off-by-one shows. For
    // times 3, 3, 5 the count is 0 just below 3, and 2 at 3 and just above it.
    for (double t : times) probes.insert(probes.end(), {t, std::nextafter(t, -inf), std::nextafter(t, inf)});
    for (int k = 0; k < 40; ++k) probes.push_back(make.uniform(-2e4, 2e4));
    for (double t : probes) {
      auto expected =
          static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
      ASSERT_EQ(index.count_up_to(t), expected) << "set " << n << " time " << t;
    }
  }
}

TEST(GeneratedScenes, TimelineToSourceAndBackIsTheIdentityInsideSegments) {
  SceneMaker make(0x5eed'0001);
  for (int n = 0; n < scenes; ++n) {
    Timeline timeline(make.edited_slices(n % 2 == 1));
    for (const auto& s : timeline.segments()) {
      // A card stands at one source time for its whole length, so its times cannot be told apart
      // on the way back. An empty segment holds no time to try.
      if (s.is_still || s.length_ms() <= 0) continue;
      for (int k = 0; k < 8; ++k) {
        double t = k == 0 ? s.timeline_start_ms : make.uniform(s.timeline_start_ms, s.timeline_end_ms);
        // uniform_real_distribution may round up to its upper bound, and the end of a segment is
        // outside the half-open range tested here.
        if (t >= s.timeline_end_ms) continue;
        auto source = timeline.to_source(t);
        ASSERT_TRUE(source);
        auto back = timeline.to_timeline(*source);
        ASSERT_TRUE(back) << "scene " << n << " t " << t;
        EXPECT_NEAR(*back, t, 1e-9) << "scene " << n;
      }
    }
  }
}

TEST(GeneratedScenes, IndexedLookupsAgreeWithThePlainSearches) {
  SceneMaker make(0x5eed'0002);
  for (int n = 0; n < scenes; ++n) {
    // Wild slices may hold the same source time in several segments. Both searches must then pick
    // the same one, and ASSERT_EQ allows no rounding difference between them.
    auto slices = n % 3 == 0 ? make.edited_slices(true) : make.wild_slices();
    Timeline timeline(slices);
    std::vector<double> probes;
    for (const auto& s : timeline.segments()) {
      probes.insert(probes.end(),
                    {s.source_start_ms, s.source_end_ms, std::nextafter(s.source_end_ms, -1e300)});
    }
    for (int k = 0; k < 50; ++k) probes.push_back(make.uniform(-2000, 80'000));
    for (double p : probes)
      ASSERT_EQ(timeline.to_timeline(p), source_to_timeline(timeline.segments(), p))
          << "scene " << n << " " << p;

    std::vector<double> times = {-1, 0, timeline.length_ms(), timeline.length_ms() + 1};
    for (const auto& s : timeline.segments()) times.push_back(s.timeline_start_ms);
    for (int k = 0; k < 50; ++k) times.push_back(make.uniform(0, timeline.length_ms()));
    for (double t : times) {
      ASSERT_EQ(timeline.segment_at(t), segment_index_at(timeline.segments(), t))
          << "scene " << n << " " << t;
      ASSERT_EQ(timeline.to_source(t), timeline_to_source(timeline.segments(), t))
          << "scene " << n << " " << t;
    }
  }
}

TEST(GeneratedScenes, EveryMappedTimeIsFinite) {
  SceneMaker make(0x5eed'0003);
  for (int n = 0; n < scenes; ++n) {
    auto slices = make.wild_slices();
    Timeline timeline(slices);
    for (const auto& s : timeline.segments()) {
      EXPECT_TRUE(std::isfinite(s.timeline_end_ms));
      EXPECT_GT(s.time_scale, 0);
      EXPECT_GE(s.length_ms(), 0);
    }
    // wild_slices makes at least one slice, so to_source is expected to give a time even far
    // outside the timeline and for NaN.
    for (double t :
         {-1e12, -1.0, 0.0, make.uniform(0, 100'000), 1e12, std::numeric_limits<double>::quiet_NaN()}) {
      auto source = timeline.to_source(t);
      ASSERT_TRUE(source);
      EXPECT_TRUE(std::isfinite(*source)) << t;
      if (auto tr = transition_at(slices, timeline, t)) {
        EXPECT_TRUE(std::isfinite(tr->progress));
      }
    }
  }
}

TEST(GeneratedScenes, SplitKeepsTheDurationAndMergeUndoesIt) {
  SceneMaker make(0x5eed'0004);
  int splits = 0;
  for (int n = 0; n < scenes; ++n) {
    auto slices = make.edited_slices(false);
    double length = Timeline(slices).length_ms();
    for (int k = 0; k < 5; ++k) {
      double t = make.uniform(-100, length + 100);
      SliceList split = split_slice_at(slices, t);
      EXPECT_NEAR(Timeline(split).length_ms(), length, 1e-6) << "scene " << n << " t " << t;
      // An unchanged count means that no cut was made at t, which can fall up to 100 ms outside
      // the timeline. The list must then come back as it was.
      if (split.size() == slices.size()) {
        EXPECT_EQ(split, slices);
        continue;
      }
      ++splits;
      ASSERT_EQ(split.size(), slices.size() + 1);
      // The first place where the lists differ is the slice that was cut: A B C against A B1 B2 C
      // gives 1, and merging 1 with its neighbour must restore the list. The shorter list goes
      // first because it sets how many elements mismatch reads.
      auto at = static_cast<std::size_t>(std::mismatch(slices.begin(), slices.end(), split.begin()).first -
                                         slices.begin());
      EXPECT_EQ(merge_with_next_slice(split, at), slices) << "scene " << n;
    }
  }
  // Of 1,500 tries more than 300 must cut; without this check the test would pass even if
  // split_slice_at refused each one.
  EXPECT_GT(splits, scenes);  // the property was exercised
}

TEST(GeneratedScenes, PackingLeavesNoOverlapOnAnyLane) {
  SceneMaker make(0x5eed'0005);
  project::AudioConfig audio;
  audio.background_audio_file_name = "bg.mp3";
  for (int n = 0; n < scenes / 3; ++n) {
    project::Scene scene;
    scene.slices = make.edited_slices(false);
    Timeline timeline(scene.slices);
    std::vector<project::AudioClip> clips;
    for (std::size_t i = 0, count = make.below(40); i < count; ++i) {
      auto c = testing::audio_clip("a" + std::to_string(i), make.uniform(0, 60'000), make.uniform(0, 9000),
                                   static_cast<std::uint32_t>(make.below(6)));
      c.speed = make.chance(0.1) ? 0 : make.uniform(0.25, 4);
      clips.push_back(c);
    }
    EXPECT_TRUE(scene.set_audio_clips(clips));
    for (std::size_t i = 0, count = make.below(8); i < count; ++i) {
      scene.voice_overs.push_back(
          testing::take("v" + std::to_string(i), make.uniform(0, 100'000), make.uniform(100, 8000)));
      scene.voice_overs.back().cw_layer = static_cast<std::uint32_t>(make.below(4));
    }
    EXPECT_TRUE(pack_audio_lanes(scene, audio, timeline));

    auto view = audio_lane_items(scene, audio, timeline);
    // One flag per lane up to the highest in use; a flag still false at the end is an empty lane
    // that packing did not close up.
    std::vector<bool> used(lane_count(view), false);
    for (std::size_t i = 0; i < view.size(); ++i) {
      used[view[i].layer] = true;
      double end_i = view[i].output_start_ms + lane_span_ms(view[i]);
      EXPECT_TRUE(std::isfinite(end_i));
      for (std::size_t j = i + 1; j < view.size(); ++j) {
        if (view[i].layer != view[j].layer) continue;
        double end_j = view[j].output_start_ms + lane_span_ms(view[j]);
        // Two spans overlap when each starts before the other ends, so spans that merely touch,
        // such as 0 to 1,000 and 1,000 to 2,000, may share a lane.
        EXPECT_FALSE(view[i].output_start_ms < end_j && view[j].output_start_ms < end_i)
            << "scene " << n << ": " << view[i].id << " and " << view[j].id << " on lane " << view[i].layer;
      }
    }
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; })) << "scene " << n;
  }
}

}  // namespace
}  // namespace cw::engine
