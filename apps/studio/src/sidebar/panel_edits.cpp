/*
 * Converts a stored setting to display units for a slider row, and back again when the row's
 * change is written.
 */
#include "sidebar/panel_edits.hpp"

#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

void slider_setting(Editor& e, ui::Ui& ui, std::string_view label, double stored, double min, double max,
                    double default_value, std::string_view suffix, double scale,
                    ui::FunctionRef<void(project::Project&, double)> write) {
  // min, max and default_value are in shown units: with a scale of 100, a stored 0.25 shows as 25
  // and is written back as 25 / 100.
  double shown = stored * scale;
  const ui::SliderRowResult r = ui::slider_row(ui, label, shown, min, max, default_value, suffix);
  slider_edit(e, ui, r.response, r.reset, true, [&](project::Project& p) { write(p, shown / scale); });
}

}  // namespace cw::studio
