/*
 * Describes how a chapter maps to JSON and gives a scene its typed chapter list, which it reads
 * from the scene's extras under the key cwChapters. The overloads at the end are what the shared
 * list helpers call to turn raw JSON into chapters.
 */
#include "cw/project/chapters.hpp"

#include <utility>

#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"
#include "scene_lists.hpp"

namespace cw::project {

const json::Record<Chapter>& Chapter::record() {
  // Built on the first call and shared by reference afterwards; C++ makes that first
  // initialisation thread-safe.
  static const json::Record<Chapter> r{"Chapter",
                                       {
                                           json::field("id", &Chapter::id),
                                           json::field("title", &Chapter::title),
                                           json::field("sourceMs", &Chapter::source_ms, json::defaulted),
                                           json::field("card", &Chapter::card),
                                       },
                                       {.extras = &Chapter::extras}};
  return r;
}

std::vector<Chapter> Scene::chapters() const {
  // When stored_list gives no value the caller gets an empty list, which looks the same as a
  // stored list with no chapters.
  return detail::stored_list<Chapter>(extras, "cwChapters").value_or(std::vector<Chapter>{});
}

ProjectResult<void> Scene::set_chapters(std::vector<Chapter> chapters, UnreadableList unreadable) {
  return detail::store_list<Chapter>(*this, "cwChapters", std::move(chapters), true, unreadable);
}

// The unnamed Chapter pointer is there for overload resolution; its value is never used.
json::Result<std::vector<Chapter>> detail::read_stored_list(json::Value& list, const Chapter*) {
  return json::deserialize_owned<std::vector<Chapter>>(list);
}

json::Result<std::vector<Chapter>> detail::read_stored_view(const json::Value& list, const Chapter*) {
  return json::deserialize<std::vector<Chapter>>(list);
}

json::Result<std::vector<Chapter>> detail::read_stored_elements(std::span<const json::Value> elements,
                                                                const Chapter*) {
  return read_elements<Chapter>(elements);
}

}  // namespace cw::project
