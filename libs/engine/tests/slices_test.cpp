/*
 * Checks the edits of a slice list: split, merge, set range, remove and set speed. Each edit
 * returns a new list, and the tests compare it with the untouched input. Splitting takes a time on
 * the timeline, which is turned into recording time through the slices before it and the slice's
 * time scale; the other edits take an index. An edit that cannot be applied returns an equal list
 * and no error.
 */
#include "cw/engine/slices.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "scene_builders.hpp"

namespace cw::engine {
namespace {

using testing::card;
using testing::recording;

// NaN is unequal even to itself, so it serves only as an input here, never as an expected value.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Gives a slice settings other than the defaults, plus a key in extras, so a test can see what an
// edit carries over.
project::Slice with_extras(project::Slice s) {
  s.cw_transition = project::Transition{"crossfade", 600};
  s.volume = 0.5;
  s.hide_cursor = true;
  s.extras.insert("futureKey", json::Value(7));
  return s;
}

TEST(SplitSlice, CutsAtTheRecordingTimeShown) {
  std::vector slices = {with_extras(recording("A", 0, 10'000))};
  SliceList out = split_slice_at(slices, 4000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "A");
  EXPECT_EQ(out[0].source_start_ms, 0);
  EXPECT_EQ(out[0].source_end_ms, 4000);
  EXPECT_TRUE(out[0].cw_transition);
  EXPECT_NE(out[1].id, "A");
  // The second half needs an id of its own, or two slices of the list would share "A".
  EXPECT_EQ(out[1].id.size(), 10u);
  EXPECT_EQ(out[1].source_start_ms, 4000);
  EXPECT_EQ(out[1].source_end_ms, 10'000);
  // The transition stays with the first half only; copying the slice unchanged would make it
  // appear twice.
  EXPECT_FALSE(out[1].cw_transition);
  // Everything else is carried by both halves.
  for (const auto& half : out) {
    EXPECT_EQ(half.volume, 0.5);
    EXPECT_TRUE(half.hide_cursor);
    EXPECT_EQ(half.extras, slices[0].extras);
  }
}

TEST(SplitSlice, AppliesTheSlicesSpeed) {
  std::vector slices = {recording("A", 2000, 6000, 0.5)};
  // At a time scale of 0.5, 500 ms of timeline show 500 / 0.5 = 1000 ms of recording, so the cut
  // is at 2000 + 1000 = 3000.
  SliceList out = split_slice_at(slices, 500);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].source_end_ms, 3000);
  EXPECT_EQ(out[1].source_start_ms, 3000);
  EXPECT_EQ(out[1].time_scale, 0.5);
}

TEST(SplitSlice, LeavesEdgesCardsAndOutsideTimesAlone) {
  // On the timeline A covers 0 to 4000, the card 4000 to 6000 and C 6000 to 11,000. So 3999.5 and
  // 6000.5 lie too near an edge, 4500 is inside the card, and the last times are at or beyond the
  // end.
  std::vector slices = {recording("A", 0, 4000), card("B", 4000, 2000), recording("C", 4000, 9000)};
  for (double t : {0.5, 3999.5, 4500.0, 6000.5, -10.0, 11'000.0, 12'000.0, nan}) {
    EXPECT_EQ(split_slice_at(slices, t), slices) << t;
  }
  EXPECT_EQ(split_slice_at(std::vector<project::Slice>{}, 10), SliceList{});
  // 1.5 ms from the edge is enough.
  EXPECT_EQ(split_slice_at(slices, 1.5).size(), 4u);
}

TEST(MergeSlices, JoinsTouchingRanges) {
  // The gap of 0.5 ms still counts as touching, while the 1 ms gap further down does not.
  std::vector slices = {with_extras(recording("A", 0, 4000)), recording("B", 4000.5, 9000, 0.5)};
  SliceList out = merge_with_next_slice(slices, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, "A");
  EXPECT_EQ(out[0].source_end_ms, 9000);
  EXPECT_EQ(out[0].time_scale, 1);  // the first slice's settings stay
  EXPECT_TRUE(out[0].cw_transition);

  std::vector apart = {recording("A", 0, 4000), recording("B", 4001, 9000)};
  EXPECT_EQ(merge_with_next_slice(apart, 0), apart);
  EXPECT_EQ(merge_with_next_slice(slices, 1), slices);
  // Adding one to the largest index wraps round to 0, so a bounds check written as index + 1 <
  // size would accept it.
  EXPECT_EQ(merge_with_next_slice(slices, std::numeric_limits<std::size_t>::max()), slices);
}

TEST(SetSliceRange, KeepsTheEndAfterTheStart) {
  std::vector slices = {recording("A", 0, 4000), recording("B", 4000, 9000)};
  struct Case {
    double start, end;
    double stored_start, stored_end;
  };
  // An end that is not after the start, or not finite, is replaced by the start plus 1 ms, so the
  // slice never becomes empty.
  const Case cases[] = {
      {1000, 3000, 1000, 3000},
      {5000, 4000, 5000, 5001},
      {5000, nan, 5000, 5001},
      {5000, std::numeric_limits<double>::infinity(), 5000, 5001},
  };
  for (const auto& c : cases) {
    SliceList out = set_slice_source_range(slices, 1, c.start, c.end);
    EXPECT_EQ(out[1].source_start_ms, c.stored_start);
    EXPECT_EQ(out[1].source_end_ms, c.stored_end);
    EXPECT_EQ(out[0], slices[0]);
  }
  // A start that is no number leaves nothing to derive an end from, so the list stays as it was.
  EXPECT_EQ(set_slice_source_range(slices, 1, nan, 3000), slices);
  EXPECT_EQ(set_slice_source_range(slices, 2, 0, 3000), slices);
}

TEST(RemoveSlice, DropsOneSlice) {
  std::vector slices = {recording("A", 0, 4000), recording("B", 4000, 9000), recording("C", 9000, 9500)};
  SliceList out = remove_slice(slices, 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "A");
  EXPECT_EQ(out[1].id, "C");
  EXPECT_EQ(remove_slice(slices, 3), slices);
}

TEST(SetSliceSpeed, StoresTheInverseWithAFloor) {
  std::vector slices = {recording("A", 0, 4000)};
  struct Case {
    double speed;
    double time_scale;
  };
  // The time scale is 1 / speed, so speed 2 gives 0.5. Zero, negative and NaN speeds count as
  // 0.01, which gives 100.
  for (auto c : {Case{2, 0.5}, Case{0, 100}, Case{-2, 100}, Case{nan, 100}, Case{0.5, 2}}) {
    EXPECT_EQ(set_slice_speed(slices, 0, c.speed)[0].time_scale, c.time_scale) << c.speed;
  }
  // The inverse of infinity is 0, which would leave the slice no time on the timeline, so the edit
  // is not made.
  EXPECT_EQ(set_slice_speed(slices, 0, std::numeric_limits<double>::infinity()), slices);
  EXPECT_EQ(set_slice_speed(slices, 1, 2), slices);
}

}  // namespace
}  // namespace cw::engine
