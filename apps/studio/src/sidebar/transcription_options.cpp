/*
 * Draws two headed fields in one column that write straight into the caller's variables.
 */
#include "sidebar/transcription_options.hpp"

#include <array>

#include "cw/ui/widgets.hpp"

namespace cw::studio {

void transcription_options(bool enabled, std::uint8_t& model, std::string& language, ui::Ui& ui) {
  static const std::array<std::string, 2> models = {"Base (142 MB)", "Small (466 MB)"};
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& block) {
    block.set_enabled(enabled);
    ui::field_heading(block, "AI model");
    // The pick comes back as a position in `models`, so the labels' order must match the stored
    // model numbers.
    if (const std::optional<std::size_t> picked = ui::segmented_choice(block, model, models))
      model = static_cast<std::uint8_t>(*picked);
    ui::field_heading(block, "Language");
    ui::text_field(block, language, "Detect automatically (or en, de, fr \u2026)");
  });
}

}  // namespace cw::studio
