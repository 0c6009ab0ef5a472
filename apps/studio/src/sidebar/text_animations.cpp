/*
 * Keeps the fixed table of animation kinds and draws it as a drop-down whose result counts for one
 * frame. text_animation_kinds looks up the stored kind for the box's face, walks the same table
 * for the menu rows, and returns std::monostate unless a different row was clicked.
 */
#include "sidebar/text_animations.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "cw/ui/drop_down.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace {

// "none" has to stay first: the box falls back on kinds[0] for its face.
constexpr std::array<AnimationKind, 10> kinds{{
    {"none", "None"},
    {"fade", "Fade"},
    {"blur", "Blur"},
    {"words", "Words"},
    {"rise", "Rise"},
    {"zoom", "Zoom"},
    {"slide-left", "Slide left"},
    {"slide-right", "Slide right"},
    {"slide-up", "Slide up"},
    {"slide-down", "Slide down"},
}};

}  // namespace

std::span<const AnimationKind> animation_kinds() {
  return kinds;
}

AnimationChoice text_animation_kinds(ui::Ui& ui, std::string_view choice_id,
                                     const std::optional<project::ClipAnim>& current, bool is_title) {
  const std::string_view kind = current ? std::string_view(current->kind) : std::string_view("none");
  // A stored kind missing from the table shows "None" on the box, yet no row is checked.
  const auto shown =
      std::find_if(kinds.begin(), kinds.end(), [&](const AnimationKind& k) { return k.value == kind; });
  const ui::Palette p = ui::active_palette();
  const std::string face = std::string(shown == kinds.end() ? kinds[0].label : shown->label) + "  \u25be";
  const ui::Response box = ui.button({.text = face,
                                      .text_size = 14,
                                      .text_color = p[ui::Role::text],
                                      .fill = p[ui::Role::surface],
                                      .outline = ui::Stroke{1, p[ui::Role::border]},
                                      .min_size = {std::max(ui.available_size().x - 8, 0.0f), 28}});
  // The id's ending tells entrance from exit: "a1-in" on a title offers Words, "a1-out" does not.
  const bool words_offered = is_title && choice_id.ends_with("in");
  AnimationChoice chosen;
  ui::drop_down(ui, "animation-" + std::string(choice_id), box, [&](ui::Ui& menu) {
    for (const AnimationKind& k : kinds) {
      if (k.value == "words" && !words_offered) continue;
      const bool checked = k.value == kind;
      // The row is drawn first, then a click on the checked one is dropped.
      if (!ui::menu_check_item(menu, checked, k.label).clicked || checked) continue;
      if (k.value == "none") {
        chosen = RemoveAnimation{};
      } else {
        // A new kind keeps the slot's length: an 800 ms fade turned into a zoom stays 800 ms.
        chosen = project::ClipAnim{std::string(k.value),
                                   current ? current->duration_ms : project::ClipAnim::default_duration_ms};
      }
    }
  });
  return chosen;
}

}  // namespace cw::studio
