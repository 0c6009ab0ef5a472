#include "cw/edits/clips.hpp"

#include <string>

#include "cw/engine/slices.hpp"

namespace cw::edits {

Result delete_clip(Document& doc, std::size_t index) {
  return commit(doc, [&](project::Project& p) {
    auto& slices = p.scenes.front().slices;
    slices = engine::remove_slice(slices, index);
  });
}

Result set_cut_transition(Document& doc, std::string_view kind, std::size_t index) {
  return commit(doc, [&](project::Project& p) {
    auto& slices = p.scenes.front().slices;
    if (index < slices.size()) slices[index].cw_transition = project::Transition{std::string(kind), 500};
  });
}

}  // namespace cw::edits
