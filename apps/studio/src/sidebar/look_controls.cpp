/*
 * Draws one toggle, slider or segmented choice and writes the new value into the project's
 * configuration through a plain function pointer. Toggles and choices commit at once through
 * write_config, while sliders go through slider_edit, which is also given the drag response and
 * the reset flag.
 */
#include "sidebar/look_controls.hpp"

#include <optional>

#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

namespace {

template <class T>
void write_config(Editor& e, const ui::Ui& ui, void (*write)(project::Config&, T), T value) {
  e.apply(edits::commit(e.doc, [&](project::Project& p) { write(p.config, value); }), frame_time(ui));
}

}  // namespace

void config_toggle(Editor& e, ui::Ui& ui, std::string_view label, std::string_view hint, bool value,
                   ConfigBool write) {
  // toggle_row changes the local `value`, so the edit writes the new state.
  if (ui::toggle_row(ui, label, hint, value)) write_config(e, ui, write, value);
}

void config_slider(Editor& e, ui::Ui& ui, std::string_view label, double value, double min, double max,
                   double reset, std::string_view suffix, ConfigNumber write) {
  // With min 0, a reset of -1 passes no default and a reset of 0 passes 0.
  const std::optional<double> def = reset < min ? std::nullopt : std::optional<double>(reset);
  const ui::SliderRowResult s = ui::slider_row(ui, label, value, min, max, def, suffix);
  slider_edit(e, ui, s.response, s.reset, true, [&](project::Project& p) { write(p.config, value); });
}

void config_choice(Editor& e, ui::Ui& ui, std::size_t shown, std::span<const std::string> options,
                   ConfigIndex write) {
  if (const std::optional<std::size_t> picked = ui::segmented_choice(ui, shown, options))
    write_config(e, ui, write, *picked);
}

}  // namespace cw::studio
