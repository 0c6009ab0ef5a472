// Reading and storing the program's lists kept in a scene's extras.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"

namespace cw::project::detail {

// The list stored under `key`: absent when the key is missing or the value
// cannot be read (one bad element hides the whole list).
template <typename T>
std::optional<std::vector<T>> stored_list(const json::Object& extras, std::string_view key) {
  const json::Value* stored = extras.find(key);
  if (!stored) return std::nullopt;
  auto list = json::deserialize<std::vector<T>>(*stored);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// Why the value stored under `key` cannot be read. Null holds nothing worth
// keeping and counts as no list.
template <typename T>
std::optional<json::Error> unreadable_list(const json::Object& extras, std::string_view key) {
  const json::Value* stored = extras.find(key);
  if (!stored || stored->is_null()) return std::nullopt;
  auto list = json::deserialize<std::vector<T>>(*stored);
  if (list) return std::nullopt;
  return std::move(list.error());
}

// The list stored under `key`, parsed once: absent when the key is missing
// or null, `UnreadableList` naming the key when it does not read.
template <typename T>
ProjectResult<std::optional<std::vector<T>>> read_list(const json::Object& extras, std::string_view key) {
  const json::Value* stored = extras.find(key);
  if (!stored || stored->is_null()) return std::nullopt;
  auto list = json::deserialize<std::vector<T>>(*stored);
  if (!list)
    return std::unexpected(
        ProjectError(ProjectError::UnreadableList{std::string(key), std::move(list.error())}));
  return std::optional(std::move(*list));
}

// Stores the list under `key` (replacing in place, else appending), or
// removes the key for an absent list (and for an empty one when
// `remove_when_empty`). A stored value that cannot be read is kept unless the
// caller replaces it on purpose: a caller that read it as empty and stores its
// edit back would otherwise wipe data it never saw. Keeping it fails with
// `UnreadableList`, so that the caller reports the edit as not made.
template <typename T>
ProjectResult<void> store_list(Scene& scene, std::string_view key, std::optional<std::vector<T>> list,
                               bool remove_when_empty, UnreadableList unreadable) {
  if (unreadable == UnreadableList::Keep) {
    if (auto error = unreadable_list<T>(scene.extras, key)) {
      log::warn("scene {}: {} cannot be read ({}); keeping the stored value, the new list is not stored",
                scene.id, key, error->to_string());
      return std::unexpected(ProjectError(ProjectError::UnreadableList{std::string(key), std::move(*error)}));
    }
  }
  if (!list || (remove_when_empty && list->empty())) {
    scene.extras.swap_remove(key);
    return {};
  }
  scene.extras.insert(std::string(key), json::serialize(*list));
  return {};
}

}  // namespace cw::project::detail
