// The first scene's recording clips (slices): deleting one and the
// transition at a cut. Each command takes one undo step.
#pragma once

#include <cstddef>
#include <string_view>

#include "cw/edits/document.hpp"

namespace cw::edits {

// The slice at `index` goes (an index past the end removes nothing).
Result delete_clip(Document& doc, std::size_t index);

// The slice at `index` gets a transition of `kind` lasting 500 ms, replacing
// any it had; another index changes nothing.
Result set_cut_transition(Document& doc, std::string_view kind, std::size_t index);

}  // namespace cw::edits
