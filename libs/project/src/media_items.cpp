/*
 * Keeps a scene's media list as JSON under the "cwMedia" key of the scene's extras and converts it
 * to and from typed items. MediaItem::record gives the JSON shape of one item, and the enum table
 * gives the text for its kind. Scene::media and Scene::set_media go through the detail list
 * helpers, and the overloads at the end turn a whole list or separate elements into MediaItem
 * values.
 */
#include "cw/project/media_items.hpp"

#include <utility>

#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"
#include "scene_lists.hpp"

template <>
struct cw::json::EnumTexts<cw::project::MediaKind> {
  // These texts are what a document holds for the kind, so changing one changes the stored format.
  static constexpr std::array values{std::pair{cw::project::MediaKind::Video, std::string_view("video")},
                                     std::pair{cw::project::MediaKind::Image, std::string_view("image")},
                                     std::pair{cw::project::MediaKind::Audio, std::string_view("audio")}};
};

namespace cw::project {

const json::Record<MediaItem>& MediaItem::record() {
  // Built on the first call and shared by later ones; the reference stays valid until the program
  // ends.
  static const json::Record<MediaItem> r{"MediaItem",
                                         {
                                             json::field("id", &MediaItem::id),
                                             json::field("path", &MediaItem::path),
                                             json::field("kind", &MediaItem::kind),
                                             json::field("durationMs", &MediaItem::duration_ms),
                                             json::field("hasAudio", &MediaItem::has_audio, json::defaulted),
                                             json::field("alpha", &MediaItem::alpha, json::defaulted),
                                             json::field("origin", &MediaItem::origin, json::defaulted),
                                         },
                                         {.extras = &MediaItem::extras}};
  return r;
}

std::vector<MediaItem> Scene::media() const {
  // When the helper yields no list the result is empty, so a caller cannot tell that case from a
  // stored empty list.
  return detail::stored_list<MediaItem>(extras, "cwMedia").value_or(std::vector<MediaItem>{});
}

ProjectResult<void> Scene::set_media(std::vector<MediaItem> media, UnreadableList unreadable) {
  return detail::store_list<MediaItem>(*this, "cwMedia", std::move(media), true, unreadable);
}

// The unnamed pointer is never read: its type alone selects the overload for MediaItem.
json::Result<std::vector<MediaItem>> detail::read_stored_list(json::Value& list, const MediaItem*) {
  return json::deserialize_owned<std::vector<MediaItem>>(list);
}

json::Result<std::vector<MediaItem>> detail::read_stored_view(const json::Value& list, const MediaItem*) {
  return json::deserialize<std::vector<MediaItem>>(list);
}

json::Result<std::vector<MediaItem>> detail::read_stored_elements(std::span<const json::Value> elements,
                                                                  const MediaItem*) {
  return read_elements<MediaItem>(elements);
}

}  // namespace cw::project
