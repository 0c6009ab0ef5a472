// A number changed by dragging sideways across it, which also reports
// double clicks (callers reset the number on one). UI thread only.
#pragma once

#include "cw/ui/layout.hpp"

namespace cw::ui {

struct DragNumberLook {
  double min = 0;
  double max = 1;
  double speed = 0.01;  // change per point of sideways movement
  int decimals = 2;
  float text_size = 13;
  Vec2 size{56, 18};
};

struct DragNumberResponse {
  // `changed` when the drag moved the value; the drag's first, middle and
  // last frames as a slider's.
  Response response;
  bool double_clicked = false;  // the second press of a double click on it
};

// Draws `value` (held to min … max) with exactly `decimals` decimals in a
// box of `size`. A drag moves it by the pointer's sideways travel since the
// press times `speed`; a click alone changes nothing.
DragNumberResponse drag_number(Ui& ui, double& value, const DragNumberLook& look);

}  // namespace cw::ui
