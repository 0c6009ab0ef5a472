/*
 * Maps AudioClip to and from JSON and gives a scene access to its clips, which are kept as a JSON
 * array under `cwAudioClips` in the scene's extras. The accessors hand most of the work to shared
 * list templates, while the overloads at the end read AudioClip lists. Reading, replacing and
 * patching name the same key, so it has to change in all three together.
 */
#include "cw/project/audio_clips.hpp"

#include <utility>

#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"
#include "scene_lists.hpp"

// Has to stand before the record below, whose `track` field uses these texts: a specialisation
// must be declared before its first use.
template <>
struct cw::json::EnumTexts<cw::project::AudioClipTrack> {
  static constexpr std::array values{
      std::pair{cw::project::AudioClipTrack::Microphone, std::string_view("microphone")},
      std::pair{cw::project::AudioClipTrack::SystemAudio, std::string_view("systemAudio")}};
};

namespace cw::project {

const json::Record<AudioClip>& AudioClip::record() {
  static const json::Record<AudioClip> r{"AudioClip",
                                         {
                                             json::field("id", &AudioClip::id),
                                             json::field("track", &AudioClip::track),
                                             json::field("outputStartMs", &AudioClip::output_start_ms),
                                             json::field("sourceStartMs", &AudioClip::source_start_ms),
                                             json::field("sourceEndMs", &AudioClip::source_end_ms),
                                             json::field("speed", &AudioClip::speed, json::defaulted),
                                             json::field("volume", &AudioClip::volume, json::defaulted),
                                             json::field("muted", &AudioClip::muted, json::defaulted),
                                             json::field("layer", &AudioClip::layer, json::defaulted),
                                             json::field("cwBoostDb", &AudioClip::cw_boost_db),
                                         },
                                         {.array_form = true}};
  return r;
}

std::optional<std::vector<AudioClip>> Scene::audio_clips() const {
  return detail::stored_list<AudioClip>(extras, "cwAudioClips");
}

ProjectResult<void> Scene::set_audio_clips(std::optional<std::vector<AudioClip>> clips,
                                           UnreadableList unreadable) {
  return detail::store_list<AudioClip>(*this, "cwAudioClips", std::move(clips), false, unreadable);
}

// Serialises only the clips named in `changed`; the JSON of the other elements stays as stored.
void Scene::set_audio_clips_at(const std::vector<AudioClip>& clips, std::span<const std::size_t> changed) {
  json::Value* stored = extras.find("cwAudioClips");
  // Patching by index needs one stored element per clip. With 3 stored and 4 clips, for example,
  // the whole list is replaced and `changed` is ignored.
  if (!stored || !stored->is_array() || stored->as_array().size() != clips.size()) {
    (void)set_audio_clips(clips, UnreadableList::Replace);
    return;
  }
  json::Array& list = stored->as_array();
  for (std::size_t i : changed)
    if (i < clips.size()) list[i] = json::serialize(clips[i]);
}

// The unnamed pointer is not read; its type alone selects the AudioClip overload, here and in the
// two readers below.
json::Result<std::vector<AudioClip>> detail::read_stored_list(json::Value& list, const AudioClip*) {
  return json::deserialize_owned<std::vector<AudioClip>>(list);
}

json::Result<std::vector<AudioClip>> detail::read_stored_view(const json::Value& list, const AudioClip*) {
  return json::deserialize<std::vector<AudioClip>>(list);
}

json::Result<std::vector<AudioClip>> detail::read_stored_elements(std::span<const json::Value> elements,
                                                                  const AudioClip*) {
  return read_elements<AudioClip>(elements);
}

}  // namespace cw::project
