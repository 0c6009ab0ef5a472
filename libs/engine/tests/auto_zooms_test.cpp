/*
 * Checks which zoom windows auto_zooms makes from clicks and key presses, and how
 * merge_zoom_windows joins them. A recorded session is compared with golden files, while small
 * hand-made logs pin each limit to the millisecond. The helpers reduce zooms to their start and
 * end so that expectations stay short.
 */
#include "cw/engine/auto_zooms.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "recorded_session.hpp"

namespace cw::engine {
namespace {

InputLog clicks_at(std::vector<double> times, bool with_releases = false) {
  InputLog log;
  for (double t : times) {
    log.clicks.push_back({t, 10, 10, true, false});
    // The release comes 80 ms after its press and differs from it only in the fourth field, so a
    // release that was counted would move the end of the window.
    if (with_releases) log.clicks.push_back({t + 80, 10, 10, false, false});
  }
  return log;
}

std::vector<ZoomWindow> windows(const std::vector<project::Zoom>& zooms) {
  std::vector<ZoomWindow> out;
  for (const auto& z : zooms) out.push_back({z.source_start_ms, z.source_end_ms});
  return out;
}

// One "start end" string per zoom, to be compared line by line with the golden files.
std::vector<std::string> lines(const std::vector<project::Zoom>& zooms) {
  std::vector<std::string> out;
  for (const auto& z : zooms) out.push_back(fmt::format("{} {}", z.source_start_ms, z.source_end_ms));
  return out;
}

TEST(AutoZooms, RecordedSessionMatchesGolden) {
  const InputLog log = testing::recorded_session().log();
  const double duration = testing::RecordedSession::duration_ms;
  const auto clicks_only = auto_zooms(log, duration, 2.0, TypingZooms::off);
  EXPECT_EQ(lines(clicks_only), testing::golden_lines("auto_zooms_golden.txt"));
  const auto with_typing = auto_zooms(log, duration, 2.0, TypingZooms::on);
  EXPECT_EQ(lines(with_typing), testing::golden_lines("auto_zooms_typing_golden.txt"));

  std::set<std::string> ids;
  for (const auto& z : with_typing) {
    EXPECT_EQ(z.type, "follow-click-groups");
    EXPECT_EQ(z.zoom, 2.0);
    EXPECT_FALSE(z.is_disabled);
    EXPECT_FALSE(z.manual_target_point);
    EXPECT_EQ(z.id.size(), 10u);
    ids.insert(z.id);
  }
  // The set drops duplicates, so equal sizes mean that every id is unique.
  EXPECT_EQ(ids.size(), with_typing.size());
}

TEST(AutoZooms, WindowsFromPresses) {
  struct Case {
    const char* name;
    InputLog log;
    double duration;
    std::vector<ZoomWindow> expected;
  };
  // A press at 10,000 gives 9700 to 12,500: 300 ms before it and 2500 ms after. The next window,
  // for 15,300, starts at 15,000, a gap of 2500 that still merges; one millisecond more does not.
  // Near the end, 4000 + 2500 = 6500 is cut to 6000 - 800 = 5200.
  const std::vector<Case> cases = {
      {"a recording of 1000 ms or less gets none", clicks_at({100, 500}), 1000, {}},
      {"a press exactly 1000 ms before the end gets none", clicks_at({5000}), 6000, {}},
      {"a window never starts before 1 ms", clicks_at({100}), 60'000, {{1, 2600}}},
      {"the end stays 800 ms before the end of the recording", clicks_at({4000}), 6000, {{3700, 5200}}},
      {"presses 5300 ms apart merge", clicks_at({10'000, 15'300}), 60'000, {{9700, 17'800}}},
      {"presses 5301 ms apart do not",
       clicks_at({10'000, 15'301}),
       60'000,
       {{9700, 12'500}, {15'001, 17'801}}},
      {"only the press of a press and release counts", clicks_at({10'000}, true), 60'000, {{9700, 12'500}}},
      {"times are floored first", clicks_at({3000.7}), 60'000, {{2700, 5500}}},
      {"a press that is no number is left out", clicks_at({NAN}), 60'000, {}},
      {"no duration gives nothing", clicks_at({100}), NAN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Typing zooms are on, but these logs hold no keys, so every window comes from a click.
    EXPECT_EQ(windows(auto_zooms(c.log, c.duration, 2.0, TypingZooms::on)), c.expected);
  }
}

TEST(AutoZooms, TypingFollowsTheSetting) {
  InputLog log;
  log.key_down_times = {20'000, 20'150, 20'300, 20'450};
  EXPECT_TRUE(auto_zooms(log, 60'000, 2.0, TypingZooms::off).empty());
  // The window runs from 300 ms before the first key to 2500 ms after the last: 20,450 + 2500 =
  // 22,950.
  EXPECT_EQ(windows(auto_zooms(log, 60'000, 2.0, TypingZooms::on)),
            (std::vector<ZoomWindow>{{19'700, 22'950}}));  // one zoom over the burst
}

TEST(MergeZoomWindows, JoinsWithinTheGapAndKeepsTheLaterEnd) {
  // The gap from 1000 to 3500 is exactly 2500 and joins. The third window lies inside the second
  // and must not pull the end back to 3700. From 4000 to 6501 is 2501, so the last stays apart.
  const std::vector<ZoomWindow> in = {{0, 1000}, {3500, 4000}, {3600, 3700}, {6501, 7000}};
  EXPECT_EQ(merge_zoom_windows(in, 2500), (std::vector<ZoomWindow>{{0, 4000}, {6501, 7000}}));
  EXPECT_TRUE(merge_zoom_windows({}, 2500).empty());
}

}  // namespace
}  // namespace cw::engine
