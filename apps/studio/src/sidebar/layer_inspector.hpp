// The sidebar's inspector of the selected overlay-layer item: a title's
// words and style, an overlay's placement, what happens behind it, its
// animations, its length, pinning and deletion. Every control reads the
// item as the frame began and writes through the editor's undo step (one
// per choice, per slider gesture, per spell of typing).
//
// UI thread, inside the sidebar's frame.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

struct LayerOption {
  std::string_view value;
  std::string_view label;
};

// The choice rows' options, in display order.
std::span<const LayerOption> font_options();
std::span<const LayerOption> text_colour_options();
std::span<const LayerOption> accent_colour_options();
std::span<const LayerOption> align_options();
std::span<const LayerOption> placement_options();
std::span<const LayerOption> corner_options();

// A heading and a segmented choice of two to five options; the highlighted
// one is the first whose value equals `current` exactly (else the first).
// The value of a newly chosen option; choosing the highlighted one gives none.
std::optional<std::string> layer_choice_row(ui::Ui& ui, std::string_view label,
                                            std::span<const LayerOption> options, std::string_view current);

// The position row's highlighted option (0 Top, 1 Middle, 2 Bottom) for a
// title's y: the first lying strictly within 0.02 of it; none otherwise.
std::optional<std::size_t> title_position_choice(double y);

// Draws the inspector when a layer item is selected; a selected id that no
// clip has any more is cleared.
void layer_inspector(Editor& e, ui::Ui& ui);

// A text value of a clip's extras; none when absent, empty or not a text.
std::optional<std::string> clip_extra_text(const project::Clip& c, std::string_view key);

}  // namespace cw::studio
