/*
 * Keeps the undo and redo history as whole copies of the project. A finished commit swaps the
 * changed project in and pushes the one it replaced, and a gesture pushes the snapshot it held
 * once the live changes are over. Both go through push_step, which also drops the redo steps and
 * trims the history by count and by estimated memory. Undo and redo swap the current project with
 * the last entry of one list and put the displaced one on the other.
 */
#include "cw/edits/document.hpp"

#include <algorithm>
#include <iterator>

namespace cw::edits {

namespace {

// A text's bytes beyond its own object (short ones live inside it).
std::size_t text_bytes(const std::string& s) {
  // The extra byte is the closing null: a capacity of 30 counts as 31, one of 15 as none.
  return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

// Declared ahead because values and objects call each other for nested data.
std::size_t json_bytes(const json::Object& o);

std::size_t json_bytes(const json::Value& v) {
  if (v.is_string()) return text_bytes(v.as_string());
  if (v.is_object()) return json_bytes(v.as_object());
  if (!v.is_array()) return 0;
  const json::Array& a = v.as_array();
  // Capacity rather than size, as reserved but unused room takes memory too. Numbers, booleans and
  // null add nothing beyond their own slot.
  std::size_t n = a.capacity() * sizeof(json::Value);
  for (const json::Value& e : a) n += json_bytes(e);
  return n;
}

std::size_t json_bytes(const json::Object& o) {
  std::size_t n = o.size() * sizeof(json::Object::Entry);
  for (const auto& [key, value] : o) n += text_bytes(key) + json_bytes(value);
  return n;
}

// The items of one of a scene's lists: each record, its id and its stored JSON.
template <class Item>
std::size_t items_bytes(const std::vector<Item>& items) {
  std::size_t n = items.capacity() * sizeof(Item);
  for (const Item& item : items) n += text_bytes(item.id) + json_bytes(item.extras);
  return n;
}

// Every step is a whole copy of the project: beyond undo_byte_budget over
// all steps the oldest go (the newest always stays), so a project of
// 100,000 slices keeps a few steps of some 20 MB, not 100 of 2 GB.
void trim(std::vector<project::Project>& steps) {
  // The count limit comes first, so that the byte estimate below walks a bounded number of steps.
  if (steps.size() > undo_limit) steps.erase(steps.begin(), steps.end() - undo_limit);
  std::size_t bytes = 0;
  std::size_t keep = 0;
  // Walks from the newest step back. With three steps of 60 % of the budget each, the second
  // brings the sum to 120 % and stops the loop before `keep` grows, so one step stays.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it, ++keep) {
    bytes += undo_step_bytes(*it);
    if (keep > 0 && bytes > undo_byte_budget) break;
  }
  steps.erase(steps.begin(), steps.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

// An estimate: it counts the records, their ids and the stored JSON, not every allocation. A new
// large list in a scene has to be added here, or trim will keep more than the budget intends.
std::size_t undo_step_bytes(const project::Project& p) {
  std::size_t n = sizeof(project::Project) + json_bytes(p.data) + json_bytes(p.extras);
  n += p.scenes.capacity() * sizeof(project::Scene);
  for (const auto& s : p.scenes)
    n += items_bytes(s.slices) + items_bytes(s.zooms) + items_bytes(s.layouts) + items_bytes(s.masks) +
         items_bytes(s.voice_overs) + json_bytes(s.extras);
  return n;
}

Document::Document() : Document(project::Project{}) {}

Document::Document(project::Project project)
    : owned_(std::make_unique<project::Project>(std::move(project))), project_(owned_.get()) {}

Document Document::over(project::Project& project) {
  return Document(&project);
}

// Takes the state before the change, once the new one is in place. The redo steps led on from a
// state that has now been replaced, so they go.
void Document::push_step(project::Project before) {
  history.undo.push_back(std::move(before));
  history.redo.clear();
  trim(history.undo);
}

// With undo steps A, B and the project at C, this leaves A to undo, B as the project and C to
// redo.
bool Document::undo() {
  if (history.undo.empty()) return false;
  history.redo.push_back(std::exchange(project(), std::move(history.undo.back())));
  history.undo.pop_back();
  return true;
}

// Pushes onto the undo list directly, because push_step would clear the redo steps still to come.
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

// On an error `next` is simply dropped, so a change may fail halfway without harming the current
// project. A step that asks for no refresh still gets the edit refresh.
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

// The snapshot is taken out first, so a second release does nothing. A gesture that ends where it
// began compares equal and leaves no step.
Result Gesture::release(Document& doc) {
  std::optional<project::Project> before = std::exchange(before_, std::nullopt);
  if (!before || *before == doc.project()) return {};
  doc.push_step(std::move(*before));
  return Result{.stepped = true, .status = {}, .refresh = Refresh::edit, .added = {}};
}

// Puts the snapshot back without touching the history; with no gesture under way it does nothing.
void Gesture::cancel(Document& doc) {
  if (before_) doc.project() = std::move(*before_);
  before_.reset();
}

}  // namespace cw::edits
