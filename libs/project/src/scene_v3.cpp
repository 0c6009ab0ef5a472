/*
 * Describes the version 3 scene to the JSON layer, tying each stored key to a struct member, and
 * reads a whole array of such scenes through that description. The key strings are the stored
 * format, so a member can be renamed freely but its key cannot.
 */
#include "cw/project/scene_v3.hpp"

#include "cw/core/records.hpp"

namespace cw::project {

const json::Record<V3Scene>& V3Scene::record() {
  // Errors name the record as the current scene does.
  static const json::Record<V3Scene> r{
      "Scene",
      {
          json::field("id", &V3Scene::id),
          json::field("name", &V3Scene::name),
          json::field("type", &V3Scene::type),
          json::field("sessionIndex", &V3Scene::session_index, json::defaulted),
          json::field("zoomRanges", &V3Scene::zoom_ranges, json::defaulted),
          json::field("slices", &V3Scene::slices, json::defaulted),
          json::field("layouts", &V3Scene::layouts),
          json::field("cameraModes", &V3Scene::camera_modes),
          json::field("masks", &V3Scene::masks, json::defaulted),
          json::field("resolvedTypingSpeedIncreaseSuggestions",
                      &V3Scene::resolved_typing_speed_increase_suggestions, json::defaulted),
          json::field("voiceOvers", &V3Scene::voice_overs, json::defaulted),
      },
      {.extras = &V3Scene::extras}};
  return r;
}

// Takes the value as its own, so a caller that moves its scenes in saves a copy.
json::Result<std::vector<V3Scene>> deserialize_v3_scene(json::Value scenes) {
  return json::deserialize_owned<std::vector<V3Scene>>(scenes);
}

}  // namespace cw::project
