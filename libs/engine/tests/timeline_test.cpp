#include "cw/engine/timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "scene_builders.hpp"

namespace cw::engine {
namespace {

using testing::card;
using testing::recording;

const double nan = std::numeric_limits<double>::quiet_NaN();

// A (recording 0 to 4,000), B (a 2,000 ms card at 4,000), C (10,000 to
// 12,000 at double speed).
std::vector<project::Slice> abc() {
  return {recording("A", 0, 4000), card("B", 4000, 2000), recording("C", 10'000, 12'000, 0.5)};
}

TEST(Timeline, LaysSlicesEndToEnd) {
  auto slices = abc();
  std::vector<ClipSegment> expected = {
      {0, 0, 4000, 0, 4000, 1, false},
      {1, 4000, 6000, 4000, 4000, 1, true},
      {2, 6000, 7000, 10'000, 12'000, 0.5, false},
  };
  EXPECT_EQ(build_timeline_segments(slices), expected);
  EXPECT_EQ(Timeline(slices).length_ms(), 7000);
}

TEST(Timeline, MapsTimelineToSource) {
  Timeline t(abc());
  struct Case {
    double timeline;
    double source;
  };
  const Case cases[] = {
      {6500, 11'000},                  // inside C at double speed
      {5000, 4000},                    // the still shows its one moment
      {4000, 4000},                    // a boundary belongs to the segment that starts there
      {3999, 3999},   {9999, 12'000},  // past the end: the last end
      {7000, 12'000}, {-50, 0},        // before the start: the first start
      {nan, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.to_source(c.timeline), c.source) << c.timeline;
    EXPECT_EQ(timeline_to_source(t.segments(), c.timeline), c.source) << c.timeline;
  }
  EXPECT_EQ(*t.segment_at(4000), 1u);
}

TEST(Timeline, MapsSourceToTimeline) {
  Timeline t(abc());
  struct Case {
    double source;
    std::optional<double> timeline;
  };
  const Case cases[] = {
      {11'000, 6500},         {0, 0},
      {3999.5, 3999.5},       {4000, std::nullopt},  // A ends there and the card holds no time
      {9999, std::nullopt},                          // cut out
      {12'000, std::nullopt},                        // the end of the last range
      {-1, std::nullopt},     {nan, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.to_timeline(c.source), c.timeline) << c.source;
    EXPECT_EQ(source_to_timeline(t.segments(), c.source), c.timeline) << c.source;
  }
}

TEST(Timeline, EmptySlicesMapNothing) {
  Timeline t(std::vector<project::Slice>{});
  EXPECT_TRUE(t.segments().empty());
  EXPECT_EQ(t.length_ms(), 0);
  EXPECT_EQ(t.to_source(0), std::nullopt);
  EXPECT_EQ(t.to_timeline(0), std::nullopt);
  EXPECT_EQ(t.segment_at(0), std::nullopt);
}

TEST(Timeline, BadSpeedsCountAsNormal) {
  for (double scale : {0.0, -2.0, nan, std::numeric_limits<double>::infinity()}) {
    auto segments = build_timeline_segments(std::vector{recording("A", 1000, 3000, scale)});
    EXPECT_EQ(segments[0].time_scale, 1) << scale;
    EXPECT_EQ(segments[0].timeline_end_ms, 2000) << scale;
  }
}

TEST(Timeline, OutOfRangeTimesEndAtTheLongestTimeline) {
  const double huge = 1e308;
  const std::vector<std::vector<project::Slice>> cases = {
      {recording("A", 0, huge)},
      {card("B", 0, huge), recording("A", 0, 1000)},
      {recording("A", 0, 1000), recording("C", -huge / 2, huge / 2)},
      {recording("A", 0, 1000, 1e300)},
      {recording("A", 0, huge), recording("B", 0, huge), card("C", 0, 5)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Timeline t(cases[i]);
    EXPECT_EQ(t.length_ms(), max_timeline_ms) << i;
    for (const auto& s : t.segments()) {
      EXPECT_LE(s.timeline_end_ms, max_timeline_ms) << i;
      EXPECT_GE(s.length_ms(), 0) << i;
    }
  }
  EXPECT_EQ(max_timeline_ms, 360'000'000);
}

TEST(Timeline, EmptyAndBackwardRangesHaveNoLength) {
  std::vector<project::Slice> slices = {recording("A", 0, 1000), recording("B", 5000, 4000),
                                        card("C", 7, -300), recording("D", nan, 100)};
  Timeline t(slices);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(t.segments()[i].length_ms(), 0) << i;
  EXPECT_EQ(t.length_ms(), 1000);
  // A zero-length segment is chosen only when it is the last one.
  Timeline backward(std::vector{recording("A", 0, 1000), recording("B", 5000, 4000)});
  EXPECT_EQ(backward.to_source(1000), 5000);
  EXPECT_EQ(backward.to_source(500), 500);
  Timeline middle(
      std::vector{recording("A", 0, 1000), recording("B", 5000, 4000), recording("C", 8000, 9000)});
  EXPECT_EQ(middle.to_source(1000), 8000);
}

TEST(Timeline, ReusedRecordingMapsToItsFirstUse) {
  Timeline t(
      std::vector{recording("A", 0, 3000), recording("B", 10'000, 11'000), recording("C", 1000, 2000)});
  EXPECT_EQ(t.to_timeline(1500), 1500);
  EXPECT_EQ(t.to_timeline(10'500), 3500);
  // Overlapping ranges: where only the later one holds the time, it answers.
  Timeline overlapping(std::vector{recording("A", 0, 1000), recording("B", 500, 2000)});
  EXPECT_EQ(overlapping.to_timeline(700), 700);
  EXPECT_EQ(overlapping.to_timeline(1500), 2000);
}

}  // namespace
}  // namespace cw::engine
