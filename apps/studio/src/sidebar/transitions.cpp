/*
 * Offers a slice's transitions as menu rows and writes the clicked one into the project.
 * transition_submenu reads the stored transition and hands it to transition_kind_menu, which
 * builds the rows, checks the matching one and passes a click on to choose_transition, where the
 * change is committed.
 */
#include "sidebar/transitions.hpp"

#include "cw/ui/context_menu.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

// The first slice has no cut before it, so the blends are left out and the same "fade-black" kind
// gets another label.
std::vector<TransitionChoice> cut_transition_kinds(std::size_t slice_index) {
  if (slice_index == 0) return {{std::nullopt, "None"}, {"fade-black", "From black"}};
  return {
      {std::nullopt, "Cut"}, {"crossfade", "Crossfade"}, {"fade-black", "Dip to black"}, {"blur", "Blur"}};
}

std::optional<std::size_t> matching_transition(const std::vector<TransitionChoice>& choices,
                                               const std::optional<project::Transition>& current) {
  // Only the kind is compared: a stored crossfade of 800 ms still checks "Crossfade".
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (current ? choices[i].kind == current->kind : !choices[i].kind) return i;
  return std::nullopt;
}

bool choose_transition(Editor& e, std::size_t index, const TransitionChoice& choice, EditorTime now) {
  // The menu may outlive the slice it was opened on: such a click is ignored.
  if (e.project().scenes.empty() || index >= e.project().scenes.front().slices.size()) return false;
  return e.apply(
      edits::commit(e.doc,
                    [&](project::Project& p) -> project::ProjectResult<void> {
                      // Looked up again in `p`, the project the edit works on; the index was
                      // checked against the editor's project above.
                      project::Slice& slice = p.scenes.front().slices[index];
                      if (choice.kind)
                        slice.cw_transition = project::Transition{*choice.kind, chosen_transition_ms};
                      else
                        slice.cw_transition.reset();
                      return {};
                    }),
      now);
}

void transition_submenu(Editor& e, ui::Ui& menu, std::size_t index) {
  std::optional<project::Transition> current;
  const auto& scenes = e.project().scenes;
  if (!scenes.empty() && index < scenes.front().slices.size())
    current = scenes.front().slices[index].cw_transition;
  ui::submenu(menu, index == 0 ? "Fade in" : "Transition",
              [&](ui::Ui& sub) { transition_kind_menu(index, current, e, sub); });
}

void transition_kind_menu(std::size_t index, const std::optional<project::Transition>& current, Editor& e,
                          ui::Ui& menu) {
  const std::vector<TransitionChoice> choices = cut_transition_kinds(index);
  const std::optional<std::size_t> checked = matching_transition(choices, current);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // An empty `checked` equals no index, so an unknown stored kind leaves all rows unchecked.
    if (!ui::menu_check_item(menu, checked == i, choices[i].label).clicked) continue;
    choose_transition(e, index, choices[i], frame_time(menu));
    ui::close_menu(menu);
  }
}

}  // namespace cw::studio
