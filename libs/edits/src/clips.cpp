/*
 * Deletes and splits the first scene's slices and sets the transition at a cut, with each change
 * made through one commit.
 */
#include "cw/edits/clips.hpp"

#include <string>
#include <utility>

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
    // An index past the end changes nothing and is not refused. A transition already on the slice
    // is replaced.
    if (index < slices.size()) slices[index].cw_transition = project::Transition{std::string(kind), 500};
  });
}

Result split_clip_at(Document& doc, double t) {
  if (doc.project().scenes.empty()) return {};
  // Tried on the current slices first: a real split makes the list longer, say from 3 to 4, so an
  // equal size means that t cut nothing and no commit is started.
  auto split = engine::split_slice_at(doc.project().scenes.front().slices, t);
  if (split.size() == doc.project().scenes.front().slices.size())
    return refused("Move the playhead inside a clip to split it");
  Result r = commit(doc, [&](project::Project& p) { p.scenes.front().slices = std::move(split); });
  if (r.stepped) r.status = "Split";
  return r;
}

}  // namespace cw::edits
