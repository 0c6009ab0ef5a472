// The program's lists kept in a scene's extras: their checks (also made
// ahead, from the text of a project being loaded) and their reading.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "scene_lists.hpp"

namespace cw::project {

namespace detail {

namespace {

// Why a list does not read as the list type under scene_list_keys[i]; `read`
// reads a std::vector of that type.
template <typename F>
std::optional<json::Error> list_error(std::size_t i, F&& read) {
  // The null pointer carries only the element type: `read` deduces T from it and must not
  // dereference it. The cases follow the order of scene_list_keys, so i = 2 is "cwAudioClips" and
  // picks AudioClip. Any index from 4 up falls to Chapter, so a key added to that array needs its
  // own case here.
  switch (i) {
    case 0:
      return read(static_cast<const Track*>(nullptr));
    case 1:
      return read(static_cast<const MediaItem*>(nullptr));
    case 2:
      return read(static_cast<const AudioClip*>(nullptr));
    case 3:
      return read(static_cast<const MusicClip*>(nullptr));
    default:
      return read(static_cast<const Chapter*>(nullptr));
  }
}

}  // namespace

std::optional<json::Error> unreadable_stored(std::size_t i, const json::Object& extras) {
  return list_error(i, [&]<typename T>(const T*) { return unreadable_list<T>(extras, scene_list_keys[i]); });
}

std::optional<json::Error> unreadable_stored_copy(std::size_t i, json::Value& copy) {
  return list_error(i, [&]<typename T>(const T* kind) -> std::optional<json::Error> {
    auto list = read_stored_list(copy, kind);
    if (list) return std::nullopt;
    return std::move(list.error());
  });
}

namespace {
// The element type alone picks the keep_list overload, so the generic lambda in
// unreadable_stored_elements can store its list without knowing which member it belongs to.
void keep_list(SceneLists& lists, std::vector<Track> list) {
  lists.tracks = std::move(list);
}
void keep_list(SceneLists& lists, std::vector<MediaItem> list) {
  lists.media = std::move(list);
}
void keep_list(SceneLists& lists, std::vector<AudioClip> list) {
  lists.audio_clips = std::move(list);
}
void keep_list(SceneLists& lists, std::vector<MusicClip> list) {
  lists.music_clips = std::move(list);
}
void keep_list(SceneLists& lists, std::vector<Chapter> list) {
  lists.chapters = std::move(list);
}
}  // namespace

std::optional<json::Error> unreadable_stored_elements(std::size_t i, std::span<const json::Value> elements,
                                                      SceneLists* keep) {
  return list_error(i, [&]<typename T>(const T* kind) -> std::optional<json::Error> {
    auto list = read_stored_elements(elements, kind);
    if (!list) return std::move(list.error());
    // Reached only once the whole list has read, so a failing list leaves its member of `keep` as
    // it was.
    if (keep) keep_list(*keep, std::move(*list));
    return std::nullopt;
  });
}

std::optional<json::Error> unreadable_stored_kept(std::size_t i, const json::Object& extras,
                                                  SceneLists* keep) {
  const json::Value* stored = extras.find(scene_list_keys[i]);
  // Only an array has elements to read in place. For a missing, null or other value
  // unreadable_stored decides, and `keep` stays untouched.
  if (keep && stored && stored->is_array()) return unreadable_stored_elements(i, stored->as_array(), keep);
  return unreadable_stored(i, extras);
}

namespace {
// The innermost CheckedScenes alive on this thread. Constructor and destructor push and pop it
// through outer_, so nested ones must end in reverse order, on the thread that made them.
thread_local CheckedScenes* current_checked_scenes = nullptr;
thread_local KeptSceneLists* current_kept_lists = nullptr;
}  // namespace

CheckedScenes::CheckedScenes(std::function<const std::vector<CheckedScene>*()> wait)
    : wait_(std::move(wait)), outer_(current_checked_scenes) {
  current_checked_scenes = this;
}

CheckedScenes::~CheckedScenes() {
  current_checked_scenes = outer_;
}

const CheckedScene* CheckedScenes::next() {
  CheckedScenes* feed = current_checked_scenes;
  if (!feed) return nullptr;
  // waited_ is set apart from scenes_ because `wait_` may give null: that answer also counts as
  // final and is not asked for again.
  if (!feed->waited_) {
    feed->waited_ = true;
    feed->scenes_ = feed->wait_();
  }
  // The count moves on even when no check is returned, which keeps the n-th call matched to the
  // n-th scene. With two checked scenes the calls get indexes 0 and 1, and a third gets null. The
  // pointer leads into the vector `wait_` gave, which must outlive its use.
  std::size_t n = feed->next_++;
  if (!feed->scenes_ || n >= feed->scenes_->size()) return nullptr;
  return &(*feed->scenes_)[n];
}

// Walks the text forward with one reader: through the envelope to the project, to its scenes, then
// key by key through each scene, parsing only the id and the program's lists and skipping the
// rest. Giving up drops the checks of all scenes, not just the current one, since they are matched
// by position.
std::optional<std::vector<CheckedScene>> check_scene_lists(std::string_view envelope_text) {
  json::TextReader r(envelope_text);
  std::string key;
  // Positions the reader at the value of `wanted` in the object it is at;
  // false when the object does not hold it once (or does not read).
  auto enter_key = [&](std::string_view wanted) -> bool {
    if (r.peek() != '{' || !r.enter_object()) return false;
    for (;;) {
      auto more = r.next_key(key);
      if (!more || !*more) return false;
      if (key == wanted) return true;
      if (!r.skip_value()) return false;
    }
  };
  // The envelope: {"json": <project>, ...} or its array form [<project>, ...].
  if (r.peek() == '[') {
    if (!r.enter_array()) return std::nullopt;
    // The project is the first element of the array form. In [{"scenes": []}] the reader now
    // stands at the inner object, where the search for "scenes" starts.
    auto element = r.next_element();
    if (!element || !*element) return std::nullopt;
  } else if (!enter_key("json")) {
    return std::nullopt;
  }
  if (!enter_key("scenes") || r.peek() != '[' || !r.enter_array()) return std::nullopt;
  std::vector<CheckedScene> out;
  for (;;) {
    auto element = r.next_element();
    // No result means the text does not read; a false result is the plain end of the array. The
    // key loop below makes the same distinction.
    if (!element) return std::nullopt;
    if (!*element) break;
    if (r.peek() != '{') return std::nullopt;  // not a scene: the read fails anyway
    if (!r.enter_object()) return std::nullopt;
    CheckedScene scene;
    std::array<bool, std::size(scene_list_keys)> seen{};
    bool seen_id = false;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return std::nullopt;
      if (!*more) break;
      auto list = std::find(std::begin(scene_list_keys), std::end(scene_list_keys), key);
      if (list != std::end(scene_list_keys)) {
        std::size_t i = static_cast<std::size_t>(list - std::begin(scene_list_keys));
        if (seen[i]) return std::nullopt;
        seen[i] = true;
        auto value = r.parse_value();
        if (!value) return std::nullopt;
        // The length is taken first, because the check on the next line may take the value apart.
        // A null list leaves both length and error absent.
        if (value->is_array()) scene.lengths[i] = value->as_array().size();
        if (!value->is_null()) scene.errors[i] = unreadable_stored_copy(i, *value);
      } else if (key == "id") {
        if (seen_id) return std::nullopt;
        seen_id = true;
        auto value = r.parse_value();
        if (!value) return std::nullopt;
        if (value->is_string()) scene.id = std::move(value->as_string());
      } else if (!r.skip_value()) {
        return std::nullopt;
      }
    }
    out.push_back(std::move(scene));
  }
  return out;
}

}  // namespace detail

// Keeps the same per-thread stack as CheckedScenes: the newest object is current, and its
// destructor brings back the one before it.
KeptSceneLists::KeptSceneLists() : outer_(detail::current_kept_lists) {
  detail::current_kept_lists = this;
}

KeptSceneLists::~KeptSceneLists() {
  detail::current_kept_lists = outer_;
}

KeptSceneLists* KeptSceneLists::current() {
  return detail::current_kept_lists;
}

// `which` is a mask of the SceneLists bits; a list whose bit is not set stays at its default and
// is not parsed. Reading stops at the first list that fails, and the lists already read are
// dropped with it.
ProjectResult<SceneLists> Scene::read_lists(unsigned which) const {
  SceneLists lists;
  auto take = [&]<typename T>(unsigned bit, std::string_view key, auto& into) -> ProjectResult<void> {
    if ((which & bit) == 0) return {};
    auto list = detail::read_list<T>(extras, key);
    if (!list) return std::unexpected(std::move(list.error()));
    // An optional member keeps the difference between an absent list and an empty one; a plain
    // vector gets an empty list for both.
    if constexpr (requires { into.has_value(); })
      into = std::move(*list);
    else
      into = std::move(*list).value_or(std::vector<T>{});
    return {};
  };
  if (auto ok = take.operator()<Track>(SceneLists::tracks_list, "cwTracks", lists.tracks); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = take.operator()<MediaItem>(SceneLists::media_list, "cwMedia", lists.media); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = take.operator()<AudioClip>(SceneLists::audio_clips_list, "cwAudioClips", lists.audio_clips);
      !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = take.operator()<MusicClip>(SceneLists::music_clips_list, "cwMusicClips", lists.music_clips);
      !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = take.operator()<Chapter>(SceneLists::chapters_list, "cwChapters", lists.chapters); !ok)
    return std::unexpected(std::move(ok.error()));
  return lists;
}

// Unlike read_lists, goes on after a failure, so the result names every unreadable list in key
// order.
std::vector<ListProblem> Scene::unreadable_lists() const {
  std::vector<ListProblem> out;
  for (std::size_t i = 0; i < std::size(detail::scene_list_keys); ++i)
    if (auto error = detail::unreadable_stored(i, extras))
      out.push_back({std::string(detail::scene_list_keys[i]), std::move(*error)});
  return out;
}

}  // namespace cw::project
