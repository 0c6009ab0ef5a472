/*
 * Lays out cells row by row through nested scopes, a column holding lines of top-down cells.
 */
#include "cw/ui/grid.hpp"

#include <algorithm>

namespace cw::ui {

void grid(Ui& ui, std::size_t count, std::size_t per_row, Vec2 spacing,
          FunctionRef<void(Ui&, std::size_t)> cell) {
  // With 0 per row, first would never advance in the loop below.
  per_row = std::max<std::size_t>(per_row, 1);
  if (count == 0) return;
  ui.scope(Layout::top_down(), [&](Ui& body) {
    // Rows `spacing.y` apart, not that on top of the usual item spacing.
    body.set_item_spacing_y(spacing.y);
    for (std::size_t first = 0; first < count; first += per_row) {
      body.scope(Layout::left_to_right(Align::Min), [&](Ui& row) {
        row.set_item_spacing_x(spacing.x);
        // The last row may be short: 7 cells at 3 per row give 3, 3 and 1.
        for (std::size_t i = first; i < std::min(count, first + per_row); ++i)
          row.scope(Layout::top_down(), [&](Ui& c) { cell(c, i); });
      });
    }
  });
}

}  // namespace cw::ui
