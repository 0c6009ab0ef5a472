// Cells in rows of a fixed count, left to right, with fixed spacing. UI
// thread only.
#pragma once

#include <cstddef>

#include "cw/ui/ui.hpp"

namespace cw::ui {

// `cell` draws cell i (0 … count − 1) in its own Ui; `per_row` cells a row
// (at least 1), `spacing` points between cells both ways.
void grid(Ui& ui, std::size_t count, std::size_t per_row, Vec2 spacing,
          FunctionRef<void(Ui&, std::size_t)> cell);

}  // namespace cw::ui
