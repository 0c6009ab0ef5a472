#include "editor/outside_save.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cw/engine/lanes.hpp"
#include "cw/project/checks.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

namespace {

// A value or its absence (a key one side does not have).
using Slot = const json::Value*;

bool same(Slot a, Slot b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// The "id" texts of an array whose items are all objects with distinct ids.
std::optional<std::vector<std::string_view>> item_ids(const json::Value& array) {
  std::vector<std::string_view> ids;
  std::unordered_set<std::string_view> seen;
  for (const json::Value& item : array.as_array()) {
    const json::Value* id = item.is_object() ? item.get("id") : nullptr;
    if (id == nullptr || !id->is_string() || !seen.insert(id->as_string()).second) return std::nullopt;
    ids.push_back(id->as_string());
  }
  return ids;
}

class Merger {
 public:
  std::size_t conflicts = 0;

  // The merged value; none when it is absent from the merge.
  std::optional<json::Value> slot(Slot base, Slot ours, Slot theirs) {
    if (same(ours, theirs) || same(base, theirs)) return ours ? std::optional(*ours) : std::nullopt;
    if (same(base, ours)) return theirs ? std::optional(*theirs) : std::nullopt;
    if (base != nullptr && ours != nullptr && theirs != nullptr) {
      if (base->is_object() && ours->is_object() && theirs->is_object())
        return objects(*base, *ours, *theirs);
      if (base->is_array() && ours->is_array() && theirs->is_array())
        if (auto merged = arrays(*base, *ours, *theirs)) return merged;
    }
    ++conflicts;
    return ours ? std::optional(*ours) : std::nullopt;
  }

 private:
  json::Value objects(const json::Value& base, const json::Value& ours, const json::Value& theirs) {
    const json::Object& b = base.as_object();
    const json::Object& o = ours.as_object();
    json::Object out;
    // Their keys in their order, then the keys only we have.
    for (const auto& [key, value] : theirs.as_object())
      if (auto merged = slot(b.find(key), o.find(key), &value)) out.push_back(key, std::move(*merged));
    for (const auto& [key, value] : o)
      if (!theirs.as_object().contains(key))
        if (auto merged = slot(b.find(key), &value, nullptr)) out.push_back(key, std::move(*merged));
    return out;
  }

  // Items by id: their order, with the items only we added placed after
  // the item before them in ours. None for arrays of other items.
  std::optional<json::Value> arrays(const json::Value& base, const json::Value& ours,
                                    const json::Value& theirs) {
    const auto b_ids = item_ids(base);
    const auto o_ids = item_ids(ours);
    const auto t_ids = item_ids(theirs);
    if (!b_ids || !o_ids || !t_ids) return std::nullopt;
    auto index = [](const json::Value& array, const std::vector<std::string_view>& ids) {
      std::unordered_map<std::string_view, const json::Value*> by_id;
      for (std::size_t i = 0; i < ids.size(); ++i) by_id.emplace(ids[i], &array.as_array()[i]);
      return by_id;
    };
    const auto b = index(base, *b_ids);
    const auto o = index(ours, *o_ids);
    const auto t = index(theirs, *t_ids);
    auto at = [](const auto& by_id, std::string_view id) -> Slot {
      const auto it = by_id.find(id);
      return it == by_id.end() ? nullptr : it->second;
    };
    std::vector<std::pair<std::string_view, json::Value>> out;
    for (std::string_view id : *t_ids)
      if (auto merged = slot(at(b, id), at(o, id), at(t, id))) out.emplace_back(id, std::move(*merged));
    for (std::size_t i = 0; i < o_ids->size(); ++i) {
      const std::string_view id = (*o_ids)[i];
      if (t.contains(id)) continue;
      auto merged = slot(at(b, id), at(o, id), nullptr);
      if (!merged) continue;
      // After the nearest item before it in ours that the merge holds.
      auto where = out.begin();
      for (std::size_t j = i; j-- > 0;) {
        auto held = std::ranges::find_if(out, [&](const auto& e) { return e.first == (*o_ids)[j]; });
        if (held != out.end()) {
          where = held + 1;
          break;
        }
      }
      out.emplace(where, id, std::move(*merged));
    }
    json::Array items;
    items.reserve(out.size());
    for (auto& [id, value] : out) items.push_back(std::move(value));
    return json::Value(std::move(items));
  }
};

// The save times, which the merge takes from the file.
constexpr std::string_view save_time_keys[] = {"updatedAt", "lastSavedAt"};

std::expected<json::Value, std::string> merge_form(const project::Project& project) {
  auto form = project::Project::serialize(project);
  if (!form) return std::unexpected(form.error().to_string());
  return json::Value(std::move(*form));
}

// Whether the preview's sound must be decoded again for `next`.
bool audio_changed(const project::Project& now, const project::Project& next) {
  if (now.scenes.empty() || next.scenes.empty()) return true;
  const auto& a = now.scenes.front();
  const auto& b = next.scenes.front();
  return !(now.config.audio == next.config.audio && a.voice_overs == b.voice_overs && a.extras == b.extras);
}

// Lanes re-packed as opening leaves a project, so that equal projects compare equal.
void pack_lanes(project::Project& p) {
  if (p.scenes.empty()) return;
  const engine::Timeline timeline(p.scenes.front().slices);
  (void)engine::pack_audio_lanes(p.scenes.front(), p.config.audio, timeline);
}

// Makes `next` the editor's project, `steps` first pushed as undo steps in order.
void show(Editor& e, std::vector<project::Project> steps, project::Project next, EditorTime now) {
  const bool reload_audio = audio_changed(e.project(), next);
  for (project::Project& step : steps) e.doc.push_step(std::move(step));
  e.project() = std::move(next);
  e.after_edit(now);
  if (reload_audio && e.preview_audio)
    e.preview_audio->reload(PreviewProject{e.project(), *e.session, e.session->folder()});
  e.preview_stale = true;
}

}  // namespace

JsonMerge merge_json(const json::Value& base, const json::Value& ours, const json::Value& theirs) {
  Merger merger;
  std::optional<json::Value> merged = merger.slot(&base, &ours, &theirs);
  return {merged ? std::move(*merged) : json::Value(), merger.conflicts};
}

std::expected<ProjectMerge, std::string> merge_projects(const project::Project& base,
                                                        const project::Project& ours,
                                                        const project::Project& theirs) {
  auto b = merge_form(base);
  auto o = merge_form(ours);
  auto t = merge_form(theirs);
  for (const auto* form : {&b, &o, &t})
    if (!*form) return std::unexpected(form->error());
  for (std::string_view key : save_time_keys)
    if (const json::Value* file = t->get(key))
      for (auto* form : {&b, &o}) (*form)->as_object().insert(std::string(key), *file);
  JsonMerge merged = merge_json(*b, *o, *t);
  auto project = project::Project::deserialize(std::move(merged.value));
  if (!project) return std::unexpected(project.error().to_string());
  project->last_saved_at = theirs.last_saved_at;
  project->updated_at = std::max(ours.updated_at, theirs.updated_at);
  // Nothing neither side held alone: the merge holds no time or file name
  // the project may not.
  if (auto problem = project::new_edit_problem(theirs, *project)) return std::unexpected(std::move(*problem));
  return ProjectMerge{std::move(*project), merged.conflicts};
}

void take_outside_save(Editor& e, project::Project theirs, EditorTime now) {
  project::Project& current = e.project();
  if (const json::Value* kept = current.data.find(playback_position_key))
    theirs.data.insert(std::string(playback_position_key), *kept);
  pack_lanes(theirs);
  if (!e.dirty) {
    e.disk_project = theirs;
    if (theirs == current) return;
    show(e, {current}, std::move(theirs), now);
    e.dirty = false;
    e.last_edit_at.reset();
    spdlog::info("{} changed on disk: reloaded", e.folder.string());
    e.set_status(with_platform_keys("Updated from disk \u00b7 \u2318Z undoes it"), now);
    return;
  }
  auto merged = merge_projects(e.disk_project, current, theirs);
  if (!merged) {
    // The outside save is not written over: it is shown, and our version
    // is the undo step before it.
    spdlog::error("{}: the outside save could not be merged: {}", e.folder.string(), merged.error());
    e.disk_project = theirs;
    show(e, {current}, std::move(theirs), now);
    e.dirty = false;
    e.last_edit_at.reset();
    e.set_status(with_platform_keys("Updated from disk; \u2318Z brings your edits back"), now);
    return;
  }
  pack_lanes(merged->project);
  e.disk_project = theirs;
  if (merged->project == theirs) {
    // Our edits were in it already.
    show(e, {current}, std::move(theirs), now);
    e.dirty = false;
    e.last_edit_at.reset();
    e.set_status(with_platform_keys("Updated from disk \u00b7 \u2318Z undoes it"), now);
    return;
  }
  // Undo leads to the outside save as it came, then to our own version.
  show(e, {current, theirs}, std::move(merged->project), now);
  e.dirty = true;
  e.last_edit_at = now;
  spdlog::info("{} changed on disk: merged under {} unsaved edit conflict(s)", e.folder.string(),
               merged->conflicts);
  // Short enough for the top bar; where both sides changed a value, ours
  // stays and the undo steps lead to theirs.
  e.set_status(merged->conflicts == 0
                   ? with_platform_keys("Merged the change on disk \u00b7 \u2318Z undoes it")
                   : std::string("Merged the change on disk; clashes kept yours"),
               now);
}

}  // namespace cw::studio
