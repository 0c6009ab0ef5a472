#include "cw/edits/document.hpp"

#include <algorithm>
#include <iterator>

namespace cw::edits {

namespace {

// What a step holds, roughly: one per slice, zoom, layout, mask and
// voice-over (about 200 bytes each).
std::size_t step_items(const project::Project& p) {
  std::size_t n = 1;
  for (const auto& s : p.scenes)
    n += s.slices.size() + s.zooms.size() + s.layouts.size() + s.masks.size() + s.voice_overs.size();
  return n;
}

// Every step is a whole copy of the project: beyond undo_item_budget items
// over all steps the oldest go (the newest always stays), so a project of
// 100,000 slices keeps 10 steps of some 20 MB, not 100 of 2 GB.
void trim(std::vector<project::Project>& steps) {
  if (steps.size() > undo_limit) steps.erase(steps.begin(), steps.end() - undo_limit);
  std::size_t items = 0;
  std::size_t keep = 0;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it, ++keep) {
    items += step_items(*it);
    if (keep > 0 && items > undo_item_budget) break;
  }
  steps.erase(steps.begin(), steps.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

Document::Document() : Document(project::Project{}) {}

Document::Document(project::Project project)
    : owned_(std::make_unique<project::Project>(std::move(project))), project_(owned_.get()) {}

Document Document::over(project::Project& project) {
  return Document(&project);
}

void Document::push_step(project::Project before) {
  history.undo.push_back(std::move(before));
  history.redo.clear();
  trim(history.undo);
}

bool Document::undo() {
  if (history.undo.empty()) return false;
  history.redo.push_back(std::exchange(project(), std::move(history.undo.back())));
  history.undo.pop_back();
  return true;
}

bool Document::redo() {
  if (history.redo.empty()) return false;
  history.undo.push_back(std::exchange(project(), std::move(history.redo.back())));
  history.redo.pop_back();
  return true;
}

Result refused(std::string status) {
  return Result{.stepped = false, .status = std::move(status), .refresh = Refresh::none, .added = {}};
}

namespace detail {

Result finish_commit(Document& doc, project::Project next, project::ProjectResult<void> done,
                     Refresh refresh) {
  if (!done)
    return Result{
        .stepped = false, .status = done.error().to_string(), .refresh = Refresh::none, .added = {}};
  doc.push_step(std::exchange(doc.project(), std::move(next)));
  return Result{.stepped = true,
                .status = {},
                .refresh = refresh == Refresh::none ? Refresh::edit : refresh,
                .added = {}};
}

}  // namespace detail

Result Gesture::release(Document& doc) {
  std::optional<project::Project> before = std::exchange(before_, std::nullopt);
  if (!before || *before == doc.project()) return {};
  doc.push_step(std::move(*before));
  return Result{.stepped = true, .status = {}, .refresh = Refresh::edit, .added = {}};
}

void Gesture::cancel(Document& doc) {
  if (before_) doc.project() = std::move(*before_);
  before_.reset();
}

}  // namespace cw::edits
