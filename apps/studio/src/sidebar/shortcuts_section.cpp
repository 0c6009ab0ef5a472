/*
 * Draws the shortcuts settings in three steps: a heading, a line that counts the session's labels,
 * and the controls that write to the project's captions config. Recorded key presses decide both
 * the text and whether the controls respond.
 */
#include "sidebar/shortcuts_section.hpp"

#include <fmt/format.h>

#include "cw/ui/widgets.hpp"
#include "sidebar/look_controls.hpp"

namespace cw::studio {

// Zero here means that keys were pressed but gave no label; shortcuts_section words the case of no
// key presses itself.
std::string shortcuts_summary(std::size_t labels) {
  if (labels == 0) return "No shortcuts to show: turn on single keys to show plain key presses.";
  if (labels == 1) return "1 shortcut in this recording.";
  return fmt::format("{} shortcuts in this recording.", labels);
}

void shortcuts_section(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Keyboard Shortcuts");
  // The count is the session's, derived again by every refresh after an edit.
  const bool any_keys = !e.session->input_log.key_presses.empty();
  ui::hint_label(ui, any_keys ? shortcuts_summary(e.session->shortcut_labels.labels.size())
                              : std::string("No keyboard shortcuts during recording"));
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& controls) {
    // Without key presses the controls are still drawn, but disabled.
    controls.set_enabled(any_keys);
    const project::CaptionsConfig& c = e.project().config.captions;
    config_toggle(e, controls, "Show shortcuts", "Show pressed shortcut labels in the video.",
                  c.enable_shortcuts,
                  [](project::Config& cfg, bool v) { cfg.captions.enable_shortcuts = v; });
    // The project is read again rather than through `c`, as the toggle above may have just applied
    // an edit.
    config_slider(e, controls, "Shortcut labels size", e.project().config.captions.shortcuts_size_ratio, 0.05,
                  0.2, 0.1, "",
                  [](project::Config& cfg, double v) { cfg.captions.shortcuts_size_ratio = v; });
    config_toggle(e, controls, "Show single key shortcuts", "",
                  e.project().config.captions.show_shortcuts_with_single_letters,
                  [](project::Config& cfg, bool v) { cfg.captions.show_shortcuts_with_single_letters = v; });
  });
}

}  // namespace cw::studio
