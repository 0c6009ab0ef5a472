// A float slider on a logarithmic scale and without a number beside it: the
// rail's fraction t stands for min × (max ÷ min)^t, so every doubling takes
// the same length (a zoom control).
//
// Threads: the UI thread.
#pragma once

#include "cw/ui/layout.hpp"

namespace cw::ui {

// Edits `value` (clamped into min … max, 0 < min < max) with a rail `width`
// points wide and one interactive row high; `changed` is set in the frame
// the value moved. A press or a drag puts the value under the pointer.
Response log_slider(Ui& ui, float& value, float min, float max, float width);

// The value at fraction t of the rail, and the fraction of a value (clamped).
float log_slider_value(float min, float max, float t);
float log_slider_fraction(float min, float max, float value);

}  // namespace cw::ui
