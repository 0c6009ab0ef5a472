// The entrance and exit animations a layer item may have, and the drop-down
// that offers them. The box only reports the choice; the caller stores it.
// UI thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "cw/project/clip_anim.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

struct AnimationKind {
  std::string_view value;  // stored as `kind`; "none" is never stored
  std::string_view label;
};
// In the order the box lists them.
std::span<const AnimationKind> animation_kinds();

// The box's choice this frame: none, the animation removed, or a new one.
struct RemoveAnimation {
  friend bool operator==(RemoveAnimation, RemoveAnimation) = default;
};
using AnimationChoice = std::variant<std::monostate, RemoveAnimation, project::ClipAnim>;

// A drop-down under `choice_id` (the item id and "-in" or "-out") over the
// slot's animation. "Words" is offered only for a title's entrance.
AnimationChoice text_animation_kinds(ui::Ui& ui, std::string_view choice_id,
                                     const std::optional<project::ClipAnim>& current, bool is_title);

}  // namespace cw::studio
