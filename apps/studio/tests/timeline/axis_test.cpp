// The lane axis, snapping, the clamp of moving edges, labels and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "cw/engine/timeline.hpp"
#include "timeline/timeline.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "timeline/clip_trim.hpp"
#include "timeline/lanes.hpp"
#include "timeline_fixture.hpp"

namespace cw::studio {
namespace {

using testing::card;
using testing::clip;

// The walks as written out for one segment after another: the reference
// the bisecting axis must equal.
double linear_to_lane(std::span<const engine::ClipSegment> segs, double t) {
  if (segs.empty()) return t;
  double sum = 0;
  for (const auto& s : segs) {
    if (s.timeline_end_ms > t)
      return sum +
             (t > s.timeline_start_ms ? (t - s.timeline_start_ms) / s.time_scale : t - s.timeline_start_ms);
    sum += lane_length_ms(s);
  }
  return sum + (t - segs.back().timeline_end_ms);
}
double linear_to_timeline(std::span<const engine::ClipSegment> segs, double a) {
  if (segs.empty()) return a;
  double o = 0;
  for (const auto& s : segs) {
    const double len = lane_length_ms(s);
    if (o + len > a) return s.timeline_start_ms + (a > o ? (a - o) * s.time_scale : a - o);
    o += len;
  }
  return segs.back().timeline_end_ms + (a - o);
}

TEST(LaneAxis, SpedUpClipsKeepTheirSourceWidthAndCardsTheirLength) {
  // A 2× clip of 10 s of footage, then a 3 s title card.
  const std::vector<project::Slice> slices{clip(0, 10000, 2), card(3000)};
  const LaneAxis axis(engine::build_timeline_segments(slices));
  EXPECT_DOUBLE_EQ(axis.length_ms(), 13000);
  EXPECT_DOUBLE_EQ(axis.to_lane_ms(2500), 5000);  // the clip's timeline midpoint
  EXPECT_DOUBLE_EQ(axis.to_lane_ms(6500), 11500);
  EXPECT_DOUBLE_EQ(axis.to_lane_ms(9000), 14000);  // past the end, one to one
  EXPECT_DOUBLE_EQ(axis.to_timeline_ms(-500), -500);

  const LaneGeometry g{100, 40, 20};
  EXPECT_FLOAT_EQ(timeline_ms_to_lane_x(g, axis, 2500), 100 + 12 + 5 * 40 - 20);
  // No segments: every time maps to itself.
  const LaneAxis empty;
  EXPECT_FLOAT_EQ(timeline_ms_to_lane_x(g, empty, 1500), 100 + 12 + 1.5f * 40 - 20);
}

TEST(LaneAxis, BisectionEqualsTheLinearWalkAndRoundTrips) {
  std::mt19937 rng(45);
  std::uniform_real_distribution<double> len(0, 5000), speed(0.25, 4), t(-2000, 80000);
  std::bernoulli_distribution still(0.2), zero(0.05);
  for (int round = 0; round < 50; ++round) {
    std::vector<project::Slice> slices;
    double at = 0;
    const int n = 1 + round % 17;
    for (int i = 0; i < n; ++i) {
      if (still(rng)) {
        slices.push_back(card(zero(rng) ? 0 : len(rng)));
      } else {
        const double l = zero(rng) ? 0 : len(rng);
        slices.push_back(clip(at, at + l, speed(rng), "c" + std::to_string(i)));
        at += l + 10;
      }
    }
    const auto segs = engine::build_timeline_segments(slices);
    const LaneAxis axis(segs);
    const LaneGeometry g{3, 37.5f, 11};
    for (int k = 0; k < 40; ++k) {
      const double time = t(rng);
      ASSERT_DOUBLE_EQ(axis.to_lane_ms(time), linear_to_lane(segs, time)) << round << " " << time;
      const double lane = t(rng);
      ASSERT_DOUBLE_EQ(axis.to_timeline_ms(lane), linear_to_timeline(segs, lane)) << round << " " << lane;
      // Time to x and back, within what an f32 x can hold.
      const float x = timeline_ms_to_lane_x(g, axis, time);
      const double back = lane_x_to_timeline_ms(g, axis, x);
      const double ulp_ms = std::fabs(x) * std::numeric_limits<float>::epsilon() / g.px_per_second * 1000 * 8;
      ASSERT_NEAR(back, time, ulp_ms * 4 + 1e-6) << round;
    }
    // A segment's ends read from the offsets are the bisection's, and the
    // search from a segment finds what a walk from it finds.
    for (std::size_t i = 0; i < segs.size(); ++i) {
      if (segs[i].timeline_end_ms > segs[i].timeline_start_ms) {
        ASSERT_DOUBLE_EQ(axis.lane_start_ms(i), axis.to_lane_ms(segs[i].timeline_start_ms)) << round << " " << i;
        ASSERT_DOUBLE_EQ(axis.lane_end_ms(i), axis.to_lane_ms(segs[i].timeline_end_ms)) << round << " " << i;
      }
      const double lane = t(rng);
      std::size_t walked = i + 1;
      while (walked < segs.size() && axis.lane_start_ms(walked) < lane) ++walked;
      ASSERT_EQ(axis.first_start_from(i, lane), std::min(walked, segs.size())) << round << " " << i;
    }
  }
}

TEST(Snapping, NearestMarkFirstOfEqualsAndThePlayheadOnlyWhenStrictlyNearer) {
  // 64 points per second: one point is 15.625 ms, exact in binary, so that
  // equal distances are equal.
  const LaneGeometry g{0, 64, 0};
  const LaneAxis axis;
  auto at = [](double points) { return 1000 + points * 15.625; };
  struct Case {
    std::vector<double> marks;  // points from the candidate
    double playhead;
    bool snapped;
    double to;
  };
  const Case cases[] = {
      {{-5, 5}, 50, true, -5},                          // equally near: the first
      {{5, -5}, 50, true, 5},  {{-5, 3}, 50, true, 3},  // the nearer, later one
      {{4}, -4, true, 4},                               // mark and playhead tie: the mark
      {{4}, -3, true, -3},                              // the playhead strictly nearer
      {{6}, 50, true, 6},                               // 6 points away snaps
      {{6.01}, 50, false, 0},                           // 6.01 does not
      {{}, 6, true, 6},                                 // no mark: the playhead within reach
      {{}, 6.01, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> marks;
    for (double m : c.marks) marks.push_back(at(m));
    const Snap s = snap_time_to_marks(marks, at(c.playhead), at(0), g, axis);
    EXPECT_EQ(s.snapped, c.snapped) << c.playhead;
    if (c.snapped) {
      EXPECT_DOUBLE_EQ(s.time_ms, at(c.to));
    }
    EXPECT_EQ(snap_edge_to_marks(marks, at(c.playhead), at(0), g, axis).snapped, c.snapped);
  }
}

TEST(MovingEdges, EmptyRangesKeepThePressAndNothingPassesTheOtherEdge) {
  EXPECT_DOUBLE_EQ(clamp_moving_edge(50, 0, 900, 300), 50);
  EXPECT_DOUBLE_EQ(clamp_moving_edge(-50, 0, 900, 300), 0);
  EXPECT_DOUBLE_EQ(clamp_moving_edge(950, 0, 900, 300), 900);
  // lower 1000 above end − 100 = 900: the start stays where it was.
  EXPECT_DOUBLE_EQ(clamp_moving_edge(950, 1000, 900, 850), 850);
  EXPECT_DOUBLE_EQ(clamp_moving_edge(std::nan(""), 0, 900, 300), 300);

  const std::vector<project::Slice> touching{clip(0, 2000), clip(2000, 5000)};
  EXPECT_DOUBLE_EQ(clip_trim_bounds(touching, 1, 60000).lower_ms, 2000);
  EXPECT_DOUBLE_EQ(clip_trim_bounds(touching, 0, 60000).upper_ms, 2000);
  EXPECT_DOUBLE_EQ(clip_trim_bounds(touching, 1, 60000).upper_ms, 60000);
  const std::vector<project::Slice> later_first{clip(8000, 9000), clip(2000, 5000)};
  EXPECT_DOUBLE_EQ(clip_trim_bounds(later_first, 1, 60000).lower_ms, 0);
}

TEST(Labels, TrimmedNumbersAndRulerSteps) {
  const std::pair<double, const char*> numbers[] = {
      {2.0, "2"},          {1.5, "1.5"},     {0.75, "0.75"},
      {1.2, "1.2"},        {100.004, "100"}, {-0.5, "-0.5"},
      {1.0000000001, "1"}, {1.004, "1"},     {1e300, "9223372036854775807"},
  };
  for (auto [x, text] : numbers) EXPECT_EQ(format_trimmed_number(x), text) << x;

  EXPECT_DOUBLE_EQ(ruler_step_seconds(40), 2);
  EXPECT_DOUBLE_EQ(ruler_step_seconds(700), 0.1);
  EXPECT_DOUBLE_EQ(ruler_step_seconds(0.1f), 600);
  const std::pair<double, const char*> labels[] = {{2, "0:02"},     {60, "1:00"},    {65, "1:05"},
                                                   {0.5, "0:00.5"}, {2.5, "0:02.5"}, {125.5, "2:05.5"}};
  for (auto [t, text] : labels) EXPECT_EQ(ruler_label(t), text) << t;
}

TEST(Labels, PeakIndexOfOddTimes) {
  EXPECT_EQ(peak_index(-250, 1000, 6000), 0u);
  EXPECT_EQ(peak_index(std::nan(""), 1000, 6000), std::nullopt);
  EXPECT_EQ(peak_index(500, 1000, 6000), 3000u);
  EXPECT_EQ(peak_index(5000, 1000, 6000), 5999u);
  EXPECT_EQ(peak_index(std::numeric_limits<double>::infinity(), 1000, 6000), 5999u);
  EXPECT_EQ(peak_index(10, 0, 6000), std::nullopt);
}

TEST(LaneItemBox, FillAndOutlineByselection) {
  ui::testing::Harness h;
  const ui::Color c{200, 100, 50, 255};
  auto f = h.frame([&](ui::Ui& ui) {
    paint_lane_item(ui.painter(), {{10, 10}, {110, 50}}, c, false);
    paint_lane_item(ui.painter(), {{10, 60}, {110, 100}}, c, true);
  });
  const auto fills = f.of_kind(ui::ShapeKind::RectFilled);
  const auto strokes = f.of_kind(ui::ShapeKind::RectStroke);
  ASSERT_EQ(fills.size(), 2u);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(fills[0]->color, (ui::Color{52, 26, 13, 66}));   // 26 %
  EXPECT_EQ(fills[1]->color, (ui::Color{84, 42, 21, 107}));  // 42 %
  EXPECT_FLOAT_EQ(fills[0]->radius, 8);
  EXPECT_EQ(strokes[0]->color, (ui::Color{150, 75, 38, 191}));
  EXPECT_FLOAT_EQ(strokes[0]->stroke_width, 1);
  EXPECT_EQ(strokes[1]->color, c);
  EXPECT_FLOAT_EQ(strokes[1]->stroke_width, 2);
  // The outline lies inside: a 2-point stroke centred 1 point in.
  EXPECT_FLOAT_EQ(strokes[1]->points[0].x, 11);
}

}  // namespace
}  // namespace cw::studio
