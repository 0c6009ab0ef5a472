/*
 * Offers a clip's boost as a row of fixed steps and returns the step clicked, if any; storing it
 * is left to the caller.
 */
#include "sidebar/sound/boost_control.hpp"

#include <cmath>
#include <string>

#include "cw/ui/widgets.hpp"

namespace cw::studio {

std::optional<std::size_t> boost_chip_for(double current_db) {
  // The match is strict: a step of 6 takes 5.6 and 6.4 but not 6.5, which selects no chip.
  for (std::size_t i = 0; i < kBoostSteps.size(); ++i)
    if (std::abs(current_db - kBoostSteps[i]) < 0.5) return i;
  return std::nullopt;
}

std::optional<double> boost_control(ui::Ui& ui, double current_db) {
  static const std::array<std::string, 4> labels{"Off", "+6 dB", "+12 dB", "+18 dB"};
  ui::field_heading(ui, "Boost");
  // Past the end: no chip selected, so every chip reports its click.
  const std::size_t selected = boost_chip_for(current_db).value_or(labels.size());
  std::optional<double> out;
  // Labels and kBoostSteps share this index, so they must keep the same order and length.
  if (const auto chosen = ui::choice_chips(ui, selected, labels)) out = kBoostSteps[*chosen];
  ui::hint_label(
      ui,
      "Raises this clip only, with a limiter so loud words do not clip; other clips keep their own "
      "level. Try +6 dB first; the volume slider is for fine tuning. Applied in preview and export.");
  return out;
}

}  // namespace cw::studio
