// The transitions a cut can take: the choices for a slice (the first one
// fades the video in, later ones hand over at the cut), the clip menu's
// submenu that sets one, and its rows. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

struct TransitionChoice {
  std::optional<std::string> kind;  // none: no transition
  std::string label;
  friend bool operator==(const TransitionChoice&, const TransitionChoice&) = default;
};

// A transition chosen here lasts this long.
inline constexpr double chosen_transition_ms = 500;

// "None", "From black" for the first slice; "Cut", "Crossfade", "Dip to
// black", "Blur" for the others.
std::vector<TransitionChoice> cut_transition_kinds(std::size_t slice_index);

// The choice a stored transition matches: the first without a kind when
// there is none, else the first of its kind; none for an unknown kind.
std::optional<std::size_t> matching_transition(const std::vector<TransitionChoice>& choices,
                                               const std::optional<project::Transition>& current);

// Writes a choice into slice `index` of the first scene with one undo step;
// an index past the slices is ignored (false).
bool choose_transition(Editor& e, std::size_t index, const TransitionChoice& choice, EditorTime now);

// The clip menu's "Fade in" (first clip) or "Transition" submenu.
void transition_submenu(Editor& e, ui::Ui& menu, std::size_t index);
// Its rows, one check row per choice; a click writes the choice and closes the menu.
void transition_kind_menu(std::size_t index, const std::optional<project::Transition>& current, Editor& e,
                          ui::Ui& menu);

}  // namespace cw::studio
