/*
 * Describes how a MusicClip is stored as JSON and keeps a scene's clips as a list under the
 * "cwMusicClips" key of its extras. Scene reads and replaces that list through the shared list
 * helpers, which know nothing of music themselves beyond the type they are given. The detail
 * functions at the end decode such lists for this element type.
 */
#include "cw/project/music.hpp"

#include <utility>

#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"
#include "scene_lists.hpp"

namespace cw::project {

// Built once, on the first call, and shared by reference after that. `muted` is not written while
// it has its default value.
const json::Record<MusicClip>& MusicClip::record() {
  static const json::Record<MusicClip> r{
      "MusicClip",
      {
          json::field("id", &MusicClip::id),
          json::field("outputStartMs", &MusicClip::output_start_ms),
          json::field("durationMs", &MusicClip::duration_ms),
          json::field("fileOffsetMs", &MusicClip::file_offset_ms, json::defaulted),
          json::field("layer", &MusicClip::layer, json::defaulted),
          json::field("fadeInMs", &MusicClip::fade_in_ms, json::defaulted),
          json::field("fadeOutMs", &MusicClip::fade_out_ms, json::defaulted),
          json::field("fileName", &MusicClip::file_name),
          json::field("volume", &MusicClip::volume),
          json::field("muted", &MusicClip::muted,
                      json::FieldOpts{json::Mode::Defaulted, json::Write::OmitIfDefault}),
      },
      {.array_form = true}};
  return r;
}

std::optional<std::vector<MusicClip>> Scene::music_clips() const {
  return detail::stored_list<MusicClip>(extras, "cwMusicClips");
}

// The key has to match the one in music_clips(), or a stored list would not be found again.
ProjectResult<void> Scene::set_music_clips(std::optional<std::vector<MusicClip>> clips,
                                           UnreadableList unreadable) {
  return detail::store_list<MusicClip>(*this, "cwMusicClips", std::move(clips), false, unreadable);
}

// The unnamed pointer is never read; its type alone picks the overload.
json::Result<std::vector<MusicClip>> detail::read_stored_list(json::Value& list, const MusicClip*) {
  return json::deserialize_owned<std::vector<MusicClip>>(list);
}

json::Result<std::vector<MusicClip>> detail::read_stored_view(const json::Value& list, const MusicClip*) {
  return json::deserialize<std::vector<MusicClip>>(list);
}

json::Result<std::vector<MusicClip>> detail::read_stored_elements(std::span<const json::Value> elements,
                                                                  const MusicClip*) {
  return read_elements<MusicClip>(elements);
}

}  // namespace cw::project
