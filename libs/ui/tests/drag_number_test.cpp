// The drag number: sideways travel times the speed from the press, held to
// its range, double clicks reported, nothing while disabled; and the grid's
// rows of cells.
#include <gtest/gtest.h>

#include <vector>

#include "cw/ui/drag_number.hpp"
#include "cw/ui/grid.hpp"
#include "cw/ui/harness.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

struct NumberFixture {
  Harness h{{300, 200}};
  double value = 1;
  bool enabled = true;
  std::vector<DragNumberResponse> seen;
  DragNumberLook look{.min = 0, .max = 4, .speed = 0.0025, .decimals = 2, .size = {60, 18}};
  std::function<void(Ui&)> draw = [this](Ui& ui) {
    ui.scope(Layout::top_down(), [&](Ui& u) {
      u.set_enabled(enabled);
      seen.push_back(drag_number(u, value, look));
    });
  };
  // The box's centre, from a frame.
  Vec2 centre() {
    h.frame(draw);
    return seen.back().response.rect.center();
  }
};

TEST(DragNumber, DragsFromThePressShowsTwoDecimalsAndHoldsItsRange) {
  NumberFixture n;
  const Vec2 c = n.centre();
  EXPECT_TRUE(n.h.frame(n.draw).text("1.00"));

  n.h.drag(c, c + Vec2{40, 0}, 4, n.draw);
  EXPECT_DOUBLE_EQ(n.value, 1.1) << "40 points × 0.0025";
  bool started = false, stopped = false, changed = false;
  for (const DragNumberResponse& r : n.seen) {
    started |= r.response.drag_started;
    stopped |= r.response.drag_stopped;
    changed |= r.response.changed;
  }
  EXPECT_TRUE(started && stopped && changed);
  n.h.leave();
  EXPECT_TRUE(n.h.frame(n.draw).text("1.10"));

  // Back and forth within one drag: only the travel since the press counts.
  n.h.drag(c, c - Vec2{2000, 0}, 3, n.draw);
  EXPECT_DOUBLE_EQ(n.value, 0) << "held to the minimum";
  n.value = 3.999;
  n.h.drag(c, c + Vec2{200, 0}, 3, n.draw);
  EXPECT_DOUBLE_EQ(n.value, 4);

  // A click alone is no change.
  n.seen.clear();
  n.h.click(c, n.draw);
  EXPECT_DOUBLE_EQ(n.value, 4);
  for (const DragNumberResponse& r : n.seen) EXPECT_FALSE(r.response.changed);
}

TEST(DragNumber, DoubleClicksAreReportedAndADisabledNumberSensesNothing) {
  NumberFixture n;
  const Vec2 c = n.centre();
  n.seen.clear();
  n.h.double_click(c, n.draw);
  n.h.frame(n.draw);
  bool doubled = false;
  for (const DragNumberResponse& r : n.seen) doubled |= r.double_clicked;
  EXPECT_TRUE(doubled);

  n.enabled = false;
  n.h.advance(2);
  n.seen.clear();
  n.h.double_click(c, n.draw);
  n.h.drag(c, c + Vec2{100, 0}, 3, n.draw);
  EXPECT_DOUBLE_EQ(n.value, 1);
  for (const DragNumberResponse& r : n.seen) {
    EXPECT_FALSE(r.double_clicked);
    EXPECT_FALSE(r.response.changed);
    EXPECT_FALSE(r.response.enabled);
  }
}

// Cells fill rows of the given count; a count of 0 is taken as 1 so the
// rows still end.
TEST(Grid, RowsEndAfterTheirCount) {
  Harness h({600, 400});
  struct Case {
    std::size_t count, per_row;
    std::vector<std::size_t> rows;
  };
  const std::vector<Case> cases = {{13, 6, {6, 6, 1}}, {3, 0, {1, 1, 1}}, {4, 4, {4}}, {0, 6, {}}};
  for (const Case& c : cases) {
    std::vector<Rect> cells;
    h.frame([&](Ui& ui) {
      grid(ui, c.count, c.per_row, {8, 8}, [&](Ui& cell, std::size_t) {
        cells.push_back(cell.allocate_exact_size({20, 20}, Sense::Hover).rect);
      });
    });
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i == 0 || cells[i].min.y > cells[i - 1].min.y) {
        rows.push_back(0);
        if (i > 0) {
          EXPECT_FLOAT_EQ(cells[i].min.y, cells[i - 1].max.y + 8);
        }
      } else {
        EXPECT_FLOAT_EQ(cells[i].min.x, cells[i - 1].max.x + 8);
      }
      ++rows.back();
    }
    EXPECT_EQ(rows, c.rows) << c.count << " in " << c.per_row;
  }
}

}  // namespace
}  // namespace cw::ui
