// The first scene's recording clips (slices): deleting one, cutting one in
// two and the transition at a cut. Each command takes one undo step, but a
// cut where there is nothing to cut.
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

// Cuts the recording clip under timeline time `t` in two, "Split"; on a cut
// or a title card no step and "Move the playhead inside a clip to split it".
Result split_clip_at(Document& doc, double t);

}  // namespace cw::edits
