// The capture plan: from what the user chose to record and the displays and
// windows listed at that moment, the display captured, the part of it, its
// rectangle on the desktop and the recorded picture's pixel size.
// A pure function; any thread.
#pragma once

#include <span>

#include "cw/platform/displays.hpp"
#include "cw/platform/windows.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/options.hpp"

namespace cw::recording {

// Reads only `options.target`. An area or window is clipped to its display
// and kept inside it: the 2-point minimum and the rounding never place the
// captured rectangle past the display's edge (the capture would refuse it).
// Failures are `InvalidConfig`: "unknown display N", "unknown window N",
// "no display", "capture area is outside the display", and the texts for
// targets that are not planned (portal windows, devices).
Result<DisplayPlan> plan_capture(const RecorderOptions& options,
                                 std::span<const platform::DisplayInfo> displays,
                                 std::span<const platform::WindowInfo> windows);

}  // namespace cw::recording
