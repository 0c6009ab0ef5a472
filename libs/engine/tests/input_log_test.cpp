/*
 * Builds input logs from small hand-made event lists and checks what comes out. Moves and clicks
 * with a position join into one list ordered by time, with cursor ids swapped for numbers, while
 * clicks and keys also give lists of their own. Times are counted from the start time, and
 * positions from the display's origin or, once the bounds have moved, from the latest bounds. Each
 * test fills a Fixture, which hands its lists to build_input_log, and compares the log with exact
 * values.
 */
#include "cw/engine/input_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace cw::engine {
namespace {

using project::InputEvent;

InputEvent ev(std::string type, double t, std::optional<double> x = std::nullopt,
              std::optional<double> y = std::nullopt) {
  InputEvent e;
  e.type = std::move(type);
  e.process_time_ms = t;
  e.x = x;
  e.y = y;
  return e;
}

InputEvent move(double t, double x, double y) {
  return ev("mouseMoved", t, x, y);
}

// The defaults change nothing: an origin and a start of 0 leave positions and times as given, and
// a threshold of 0 turns the shake filter off. A test sets just what it is about.
struct Fixture {
  std::vector<InputEvent> moves;
  std::vector<InputEvent> clicks;
  std::vector<InputEvent> keys;
  std::vector<project::BoundsMove> bounds_moves;
  project::Rect display{0, 0, 1000, 600};
  double start = 0;
  double threshold = 0;

  [[nodiscard]] InputLog build() const {
    // The values are matched by position, so their order must follow the fields of the parameter
    // that build_input_log takes.
    return build_input_log({moves, clicks, keys, display, bounds_moves, start, threshold});
  }
};

std::vector<double> times(const InputLog& log) {
  std::vector<double> out;
  for (const auto& m : log.moves) out.push_back(m.t_ms);
  return out;
}

TEST(InputLog, NoEventsGiveAnEmptyLog) {
  EXPECT_EQ(Fixture{}.build(), InputLog{});
}

TEST(InputLog, MovesNeedBothCoordinatesAndDefaultToTheArrowCursor) {
  Fixture f;
  f.start = 1000;
  // The first record has x but no y and is dropped, so the move at 1020 comes first in the log, at
  // 1020 - 1000 = 20.
  f.moves = {ev("mouseMoved", 1010, 5.0), move(1020, 7, 8), move(1030, 9, 9)};
  f.moves[2].cursor_id = "ibeam";
  InputLog log = f.build();
  ASSERT_EQ(log.moves.size(), 2u);
  EXPECT_EQ(log.moves[0], (CursorMove{7, 8, 0, 20}));
  EXPECT_EQ(log.moves[1], (CursorMove{9, 9, 1, 30}));
  EXPECT_EQ(log.cursor_ids, (std::vector<std::string>{"arrow", "ibeam"}));
}

// Ids are compared by their bytes, every length and every place of a
// difference: each id differs from the one before it by one byte.
TEST(InputLog, CursorIdsOfAnyLengthDifferingInOneByteAreTold) {
  Fixture f;
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string base(n, 'c');
    std::vector<std::string> ids{base};
    for (std::size_t at = 0; at < n; ++at) {
      std::string changed = base;
      changed[at] = 'd';
      ids.push_back(changed);
    }
    for (const auto& id : ids) {
      // Twice in a row, then once after a different id.
      for (int k = 0; k < 2; ++k) {
        f.moves.push_back(move(static_cast<double>(f.moves.size()), 1, 1));
        f.moves.back().cursor_id = id;
      }
      // This record has no id and counts as the arrow. It stands between two uses of id, so the
      // last one must be found among the known ids, not by comparing with the record just before.
      f.moves.push_back(move(static_cast<double>(f.moves.size()), 1, 1));
      f.moves.push_back(move(static_cast<double>(f.moves.size()), 1, 1));
      f.moves.back().cursor_id = id;
    }
  }
  std::vector<std::string> expected;  // in order of first appearance
  for (const auto& m : f.moves)
    if (std::string id = m.cursor_id.value_or("arrow");
        std::find(expected.begin(), expected.end(), id) == expected.end())
      expected.push_back(id);
  // The arrow, 41 ids of unchanged letters for lengths 0 to 40, and one id per changed place, 0 +
  // 1 + ... + 40 = 820, make 862.
  ASSERT_EQ(expected.size(), 1 + 41 + 40 * 41 / 2);
  InputLog log = f.build();
  EXPECT_EQ(log.cursor_ids, expected);
  ASSERT_EQ(log.moves.size(), f.moves.size());
  for (std::size_t i = 0; i < f.moves.size(); ++i) {
    std::string id = f.moves[i].cursor_id.value_or("arrow");
    ASSERT_LT(log.moves[i].cursor, log.cursor_ids.size());
    EXPECT_EQ(log.cursor_ids[log.moves[i].cursor], id) << i;
  }
}

TEST(InputLog, PositionsAreRelativeToTheOriginOfTheirTime) {
  Fixture f;
  f.display = {10, 20, 1000, 600};
  f.bounds_moves = {{1000, 100, 0}};
  // The first move comes before the bounds move at 1000 and is measured from the display: 150 - 10
  // = 140 and 50 - 20 = 30. The second is measured from the new origin: 150 - 100 = 50 and 50 - 0
  // = 50.
  f.moves = {move(900, 150, 50), move(1200, 150, 50)};
  InputLog log = f.build();
  ASSERT_EQ(log.moves.size(), 2u);
  EXPECT_EQ(log.moves[0].x, 140);
  EXPECT_EQ(log.moves[0].y, 30);
  EXPECT_EQ(log.moves[1].x, 50);
  EXPECT_EQ(log.moves[1].y, 50);
}

TEST(InputLog, UnsortedBoundsMovesAreSearchedInTimeOrder) {
  Fixture f;
  // In time order the origins are 0, then 100 from 1000 on, then 300 from 2000 on, so the same x
  // of 400 gives 400, 300 and 100.
  f.bounds_moves = {{2000, 300, 0}, {1000, 100, 0}};
  f.moves = {move(500, 400, 0), move(1500, 400, 0), move(2500, 400, 0)};
  EXPECT_EQ(f.build().moves[0].x, 400);
  EXPECT_EQ(f.build().moves[1].x, 300);
  EXPECT_EQ(f.build().moves[2].x, 100);
}

TEST(InputLog, ClicksJoinTheMovesInTimeOrderMovesFirstOnTies) {
  Fixture f;
  f.moves = {move(10, 1, 0), move(30, 3, 0), move(20, 2, 0)};
  f.clicks = {ev("mouseDown", 20, 9.0, 0.0), ev("mouseUp", 5, 8.0, 0.0), ev("mouseUp", 40)};
  InputLog log = f.build();
  EXPECT_EQ(times(log), (std::vector<double>{5, 10, 20, 20, 30}));
  EXPECT_EQ(log.moves[2].x, 2);  // the move of time 20 before the click of time 20
  EXPECT_EQ(log.moves[3].x, 9);
  // The click list keeps file order and drops only clicks without a position.
  ASSERT_EQ(log.clicks.size(), 2u);
  EXPECT_EQ(log.clicks[0], (Click{20, 9, 0, true, false}));
  EXPECT_EQ(log.clicks[1], (Click{5, 8, 0, false, false}));
}

// Both files in time order: merged, with each event's origin taken at its own
// time even when the clicks go back to times the moves have passed.
TEST(InputLog, SortedRunsMergeMovesFirstOnTiesWithTheOriginOfTheirTime) {
  Fixture f;
  f.bounds_moves = {{15, 100, 0}, {25, 200, 0}};
  f.moves = {move(10, 501, 0), move(20, 502, 0), move(20, 503, 0), move(30, 504, 0)};
  f.clicks = {ev("mouseDown", 5, 601.0, 0.0), ev("mouseUp", 20, 602.0, 0.0), ev("mouseDown", 40, 603.0, 0.0)};
  InputLog log = f.build();
  EXPECT_EQ(times(log), (std::vector<double>{5, 10, 20, 20, 20, 30, 40}));
  std::vector<double> xs;
  for (const auto& m : log.moves) xs.push_back(m.x);
  // The origin changes at 15 and 25: 502 - 100 = 402 at time 20 and 504 - 200 = 304 at time 30,
  // while the click at 5 keeps its 601.
  EXPECT_EQ(xs, (std::vector<double>{601, 501, 402, 403, 502, 304, 403}));
  ASSERT_EQ(log.clicks.size(), 3u);
  EXPECT_EQ(log.clicks[1], (Click{20, 502, 0, false, false}));

  // Moves found out of order after clicks were merged in: sorted as a whole,
  // cursor ids still numbered moves first.
  f.bounds_moves.clear();
  f.moves = {move(10, 1, 0), move(30, 3, 0), move(20, 2, 0)};
  f.moves[1].cursor_id = "ibeam";
  f.clicks = {ev("mouseDown", 5, 9.0, 0.0), ev("mouseUp", 20, 8.0, 0.0)};
  f.clicks[0].cursor_id = "pointer";
  log = f.build();
  EXPECT_EQ(times(log), (std::vector<double>{5, 10, 20, 20, 30}));
  EXPECT_EQ(log.moves[2].x, 2);
  EXPECT_EQ(log.moves[3].x, 8);
  EXPECT_EQ(log.cursor_ids, (std::vector<std::string>{"arrow", "ibeam", "pointer"}));
  // The click at 5 comes first in time, yet its cursor has the highest number, because the moves
  // were numbered before the clicks.
  EXPECT_EQ(log.moves[0].cursor, 2u);
}

TEST(InputLog, ClickKinds) {
  // Either the type or the button can make a click a right one. The last case still gives a click,
  // with both flags false.
  struct Case {
    std::string type;
    std::optional<std::string> button;
    bool is_down;
    bool is_right;
  };
  const Case cases[] = {
      {"mouseDown", std::nullopt, true, false},     {"mouseUp", "left", false, false},
      {"rightMouseDown", std::nullopt, true, true}, {"rightMouseUp", std::nullopt, false, true},
      {"mouseDown", "right", true, true},           {"otherMouseDown", "other", false, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.clicks = {ev(c.type, 0, 1.0, 1.0)};
    f.clicks[0].button = c.button;
    InputLog log = f.build();
    ASSERT_EQ(log.clicks.size(), 1u);
    EXPECT_EQ(log.clicks[0].is_down, c.is_down) << c.type;
    EXPECT_EQ(log.clicks[0].is_right, c.is_right) << c.type;
  }
}

TEST(InputLog, ShakeFilterDropsSpikesButNotTheLastTwo) {
  Fixture f;
  f.moves = {move(0, 0, 0), move(10, 900, 0), move(20, 0, 0), move(30, 0, 0)};
  f.threshold = 500;
  EXPECT_EQ(times(f.build()), (std::vector<double>{0, 20, 30}));

  f.threshold = 0;
  EXPECT_EQ(times(f.build()), (std::vector<double>{0, 10, 20, 30}));

  // The last two records stay even when they are far from everything.
  f.threshold = 500;
  f.moves = {move(0, 0, 0), move(10, 0, 0), move(20, 900, 0), move(30, 0, 0)};
  EXPECT_EQ(times(f.build()), (std::vector<double>{0, 10, 20, 30}));
}

TEST(InputLog, ShakeFilterDropsTheReleaseOfADroppedPress) {
  Fixture f;
  f.threshold = 500;
  // The press at 10 is the spike, and the release at 25 goes with it although it lies where the
  // moves are. The later moves keep both away from the last two records, which the filter spares.
  f.moves = {move(0, 0, 0), move(20, 0, 0), move(30, 0, 0), move(40, 0, 0), move(50, 0, 0)};
  for (const char* down : {"mouseDown", "rightMouseDown"}) {
    f.clicks = {ev(down, 10, 900.0, 0.0), ev("mouseUp", 25, 0.0, 0.0)};
    f.clicks[0].cursor_id = "pointer";
    InputLog log = f.build();
    EXPECT_EQ(times(log), (std::vector<double>{0, 20, 30, 40, 50})) << down;
    // Ids of dropped records are kept; clicks themselves are not filtered.
    EXPECT_EQ(log.cursor_ids, (std::vector<std::string>{"arrow", "pointer"}));
    EXPECT_EQ(log.clicks.size(), 2u);
  }
  // A release with no dropped press before it stays.
  f.clicks = {ev("mouseUp", 25, 0.0, 0.0)};
  EXPECT_EQ(times(f.build()), (std::vector<double>{0, 20, 25, 30, 40, 50}));
}

TEST(InputLog, KeystrokesGiveKeyDownsAndCaretsInsideTheDisplay) {
  Fixture f;
  f.start = 100;
  f.display = {50, 0, 1000, 600};
  auto down = ev("keyDown", 300);
  down.active_modifiers = {"shift", "command"};
  down.character = "A";
  down.key_code = 4;
  auto repeat = ev("keyDown", 200);
  repeat.is_a_repeat = true;
  auto up_left = ev("keyUp", 400);  // 10 px left of the display
  up_left.caret_x = 40;
  up_left.caret_y = 100;
  auto up_edge = ev("keyUp", 350);  // exactly on the right and bottom edges
  up_edge.caret_x = 1050;
  up_edge.caret_y = 600;
  auto up_early = ev("keyUp", 150);
  up_early.caret_x = 60;
  up_early.caret_y = 0;
  f.keys = {down, repeat, up_left, up_edge, up_early};

  InputLog log = f.build();
  // Key downs keep file order, 300 - 100 before 200 - 100. The carets below come out by time
  // instead: 50 before 250, though up_edge stands first in the list.
  EXPECT_EQ(log.key_down_times, (std::vector<double>{200, 100}));
  ASSERT_EQ(log.key_presses.size(), 2u);
  EXPECT_EQ(log.key_presses[0], (KeyPress{{"shift", "command"}, "A", 4u, 200, false}));
  EXPECT_EQ(log.key_presses[1], (KeyPress{{}, std::nullopt, std::nullopt, 100, true}));
  // The right and bottom edges count as inside: 1050 - 50 = 1000 is the full width.
  EXPECT_EQ(log.carets, (std::vector<CaretSpot>{{50, 10, 0}, {250, 1000, 600}}));
  EXPECT_TRUE(log.moves.empty());
}

}  // namespace
}  // namespace cw::engine
