// The "Boost" chips of one audio item: a gain in dB with a limiter, applied
// by the mixer and the export. The control only chooses; the caller stores
// the value and reloads the preview's sound. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "cw/studio/panels.hpp"

namespace cw::studio {

inline constexpr std::array<double, 4> kBoostSteps{0, 6, 12, 18};

// The chip shown selected for a stored boost: the first step within 0.5 dB.
std::optional<std::size_t> boost_chip_for(double current_db);

}  // namespace cw::studio
