// Reading and storing the program's lists kept in a scene's extras.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "cw/project/scene.hpp"

namespace cw::project::detail {

// The program lists of a scene's extras, in the order they are told.
inline constexpr std::string_view scene_list_keys[] = {"cwTracks", "cwMedia", "cwAudioClips", "cwMusicClips",
                                                       "cwChapters"};

// Why the list stored under scene_list_keys[i] does not read (none when it
// reads, is missing or is null).
std::optional<json::Error> unreadable_stored(std::size_t i, const json::Object& extras);
// The same for a stored list the check may take apart.
std::optional<json::Error> unreadable_stored_copy(std::size_t i, json::Value& copy);
// The same for the elements of a stored list, left where they are; the list
// read goes into `keep` when given.
std::optional<json::Error> unreadable_stored_elements(std::size_t i, std::span<const json::Value> elements,
                                                      SceneLists* keep);
// unreadable_stored, the list read going into `keep` when given.
std::optional<json::Error> unreadable_stored_kept(std::size_t i, const json::Object& extras,
                                                  SceneLists* keep);

// The check of a scene's stored program lists made ahead of
// Scene::deserialize, from the scene's own text: a load checks them while
// it parses the rest. Lists in the order cwTracks, cwMedia, cwAudioClips,
// cwMusicClips, cwChapters.
struct CheckedScene {
  std::optional<std::string> id;                      // the scene's id, when a text
  std::array<std::optional<std::size_t>, 5> lengths;  // of the lists stored as arrays
  std::array<std::optional<json::Error>, 5> errors;   // why a stored list does not read
};

// The checks of the scenes of the project in an envelope's text, in order;
// none when the text does not lead plainly to them (a key given twice, a
// syntax error: the parse of the whole text decides then).
std::optional<std::vector<CheckedScene>> check_scene_lists(std::string_view envelope_text);

// While one lives on a thread, the n-th Scene::deserialize on that thread
// takes its lists' check from the n-th scene that `wait` gives, when that one
// has the same id and list lengths, instead of making it. `wait` may block
// until the checks are made; it is called once, at the first scene.
class CheckedScenes {
 public:
  explicit CheckedScenes(std::function<const std::vector<CheckedScene>*()> wait);
  ~CheckedScenes();
  CheckedScenes(const CheckedScenes&) = delete;
  CheckedScenes& operator=(const CheckedScenes&) = delete;

  // The check made ahead for the next scene read on this thread, if any.
  static const CheckedScene* next();

 private:
  std::function<const std::vector<CheckedScene>*()> wait_;
  const std::vector<CheckedScene>* scenes_ = nullptr;
  bool waited_ = false;
  std::size_t next_ = 0;
  CheckedScenes* outer_ = nullptr;
};

// The list stored under `key`: absent when the key is missing or the value
// cannot be read (one bad element hides the whole list).
// Reads a list of one of the program's kinds, taking `list` apart. Each is
// compiled once, in its kind's own source, rather than in every source that
// reads the scene's lists.
json::Result<std::vector<Track>> read_stored_list(json::Value& list, const Track*);
json::Result<std::vector<MediaItem>> read_stored_list(json::Value& list, const MediaItem*);
json::Result<std::vector<AudioClip>> read_stored_list(json::Value& list, const AudioClip*);
json::Result<std::vector<MusicClip>> read_stored_list(json::Value& list, const MusicClip*);
json::Result<std::vector<Chapter>> read_stored_list(json::Value& list, const Chapter*);
// The same from a stored value left as it is.
json::Result<std::vector<Track>> read_stored_view(const json::Value& list, const Track*);
json::Result<std::vector<MediaItem>> read_stored_view(const json::Value& list, const MediaItem*);
json::Result<std::vector<AudioClip>> read_stored_view(const json::Value& list, const AudioClip*);
json::Result<std::vector<MusicClip>> read_stored_view(const json::Value& list, const MusicClip*);
json::Result<std::vector<Chapter>> read_stored_view(const json::Value& list, const Chapter*);
// The elements of a stored list, left where they are, read as a list of
// that kind, with the error reading the whole list gives.
json::Result<std::vector<Track>> read_stored_elements(std::span<const json::Value> elements, const Track*);
json::Result<std::vector<MediaItem>> read_stored_elements(std::span<const json::Value> elements,
                                                          const MediaItem*);
json::Result<std::vector<AudioClip>> read_stored_elements(std::span<const json::Value> elements,
                                                          const AudioClip*);
json::Result<std::vector<MusicClip>> read_stored_elements(std::span<const json::Value> elements,
                                                          const MusicClip*);
json::Result<std::vector<Chapter>> read_stored_elements(std::span<const json::Value> elements,
                                                        const Chapter*);

// Each kind's read_stored_elements: its elements read one by one as reading
// the list reads them.
template <typename T>
json::Result<std::vector<T>> read_elements(std::span<const json::Value> elements) {
  std::vector<T> list;
  list.reserve(elements.size());
  for (const auto& element : elements) {
    auto item = json::deserialize<T>(element);
    if (!item) return std::unexpected(std::move(item.error()));
    list.push_back(std::move(*item));
  }
  return list;
}

// Reads the stored value as a list of T, leaving it as it is.
template <typename T>
json::Result<std::vector<T>> read_stored(const json::Value& stored) {
  return read_stored_view(stored, static_cast<const T*>(nullptr));
}

template <typename T>
std::optional<std::vector<T>> stored_list(const json::Object& extras, std::string_view key) {
  const json::Value* stored = extras.find(key);
  if (!stored) return std::nullopt;
  auto list = read_stored<T>(*stored);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// Why the value stored under `key` cannot be read. Null holds nothing worth
// keeping and counts as no list.
template <typename T>
std::optional<json::Error> unreadable_list(const json::Object& extras, std::string_view key) {
  const json::Value* stored = extras.find(key);
  if (!stored || stored->is_null()) return std::nullopt;
  auto list = read_stored<T>(*stored);
  if (list) return std::nullopt;
  return std::move(list.error());
}

// The list stored under `key`, parsed once: absent when the key is missing
// or null, `UnreadableList` naming the key when it does not read.
template <typename T>
ProjectResult<std::optional<std::vector<T>>> read_list(const json::Object& extras, std::string_view key) {
  const json::Value* stored = extras.find(key);
  if (!stored || stored->is_null()) return std::nullopt;
  auto list = read_stored<T>(*stored);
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
