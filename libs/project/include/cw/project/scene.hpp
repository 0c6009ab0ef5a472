// A scene of a project: its slices, zoom ranges, camera-layout ranges, masks
// and voice-over takes, plus the program's own lists kept in its extras
// (overlay tracks, media items, audio clips, music clips, chapters).
//
// The lists in the extras are reached only through the accessors below: read
// a copy, change it, store the whole list back. They keep no cache and take
// no lock; whoever holds the scene serialises its own use of it.
//
// A stored list that cannot be read (one bad element hides the whole list)
// reads as empty (or absent), but it is never lost by accident: the set_
// accessors leave such a value as it is unless the caller asks, with
// UnreadableList::Replace, to replace it. A stored null holds nothing and is
// replaced freely. Scene::deserialize logs every unreadable list once;
// unreadable_lists() tells the caller which they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/chapters.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/music.hpp"
#include "cw/project/slices.hpp"
#include "cw/project/tracks.hpp"

namespace cw::project {

// One zoom range, in source milliseconds.
struct Zoom {
  std::string id{};
  double zoom = 1;
  std::string type{};  // free text: "follow-click-groups", "manual", ...
  std::optional<Point> manual_target_point{};
  bool is_disabled = false;
  double source_start_ms = 0;
  double source_end_ms = 0;
  bool has_instant_animation = false;
  std::optional<std::string> presentation{};
  std::optional<json::Value> loupe_options{};  // carried unchanged
  json::Object extras{};

  friend bool operator==(const Zoom&, const Zoom&) = default;
  static const json::Record<Zoom>& record();
};

// One camera-layout range. The five settings maps are carried unchanged.
struct Layout {
  std::string id{};
  double source_start_ms = 0;
  double source_end_ms = 0;
  std::uint32_t version = 2;
  std::string
      type{};  // "screen-only", "camera-overlay", "split-screen", "fullscreen-camera", "cutout-camera"
  bool is_disabled = false;
  json::Object camera_overlay{};
  json::Object split_screen{};
  json::Object fullscreen_camera{};
  json::Object screen_only{};
  json::Object cutout_camera{};
  json::Object extras{};

  friend bool operator==(const Layout&, const Layout&) = default;
  static const json::Record<Layout>& record();
};

// One blur or highlight range.
struct Mask {
  std::string id{};
  double source_start_ms = 0;
  double source_end_ms = 0;
  bool is_disabled = false;
  std::string type;  // "sensitive-data" (blur) or "highlight"
  std::vector<Rect> bounds{};
  double blur = 32;
  double highlight_mask_opacity = 0.5;
  json::Object extras{};

  friend bool operator==(const Mask&, const Mask&) = default;
  static const json::Record<Mask>& record();
};

// One voice-over or narration take.
struct VoiceOver {
  std::string id{};
  double source_start_ms = 0;
  double voiceover_duration_ms = 0;
  bool is_disabled = false;
  std::string file_name{};  // as stored; confined to the package by whoever opens it
  double time_scale = 1;
  double volume = 1;
  // Where the take came from, carried unchanged: {"type": "microphone"} or
  // {"type": "kokoro", "voiceId": ...}, plus `cwEnhanced` / `cwOriginal`
  // after an enhancement.
  json::Value source{};
  std::string attach_mode = "first-frame";
  bool hide_recording = true;
  double cw_file_offset_ms = 0;
  std::uint32_t cw_layer = 0;
  double cw_boost_db = 0;
  json::Object extras{};

  friend bool operator==(const VoiceOver&, const VoiceOver&) = default;
  static const json::Record<VoiceOver>& record();

  // Switches the take to an enhanced file, remembering the file it had before
  // any enhancement and the kind of enhancement inside `source`.
  void set_enhanced(std::string new_file_name, std::string_view kind);
  // Goes back to the file before enhancement, if one is remembered.
  void revert_enhancement();
  // The file before any enhancement (`fileName` when not enhanced).
  [[nodiscard]] std::string original_file() const;
  // The kind of enhancement, when the take is enhanced.
  [[nodiscard]] std::optional<std::string> enhancement() const;
  // The local voice a narration take was made with.
  [[nodiscard]] std::optional<std::string> kokoro_voice() const;
};

// What a set_ accessor does with a stored list that cannot be read.
enum class UnreadableList {
  Keep,     // leave it as stored (and log); the new list is not stored
  Replace,  // the caller replaces it on purpose
};

// A program list in a scene's extras that cannot be read.
struct ListProblem {
  std::string key{};  // "cwTracks", "cwMedia", ...
  json::Error error{};
};

// The program lists of a scene, parsed once (Scene::read_lists): the view an
// edit works on, and what code that reads them often (every frame) keeps.
struct SceneLists {
  static constexpr unsigned tracks_list = 1, media_list = 2, audio_clips_list = 4, music_clips_list = 8,
                            chapters_list = 16, all = 31;
  std::vector<Track> tracks{};
  std::vector<MediaItem> media{};
  std::optional<std::vector<AudioClip>> audio_clips{};
  std::optional<std::vector<MusicClip>> music_clips{};
  std::vector<Chapter> chapters{};

  friend bool operator==(const SceneLists&, const SceneLists&) = default;
};

// While one lives on a thread, each Scene::deserialize on that thread keeps
// the program lists its check reads, as the returned scene's
// read_lists(SceneLists::all) gives them; none for a scene whose lists were
// checked ahead or do not all read. One entry per scene read, in order.
class KeptSceneLists {
 public:
  KeptSceneLists();
  ~KeptSceneLists();
  KeptSceneLists(const KeptSceneLists&) = delete;
  KeptSceneLists& operator=(const KeptSceneLists&) = delete;

  [[nodiscard]] std::vector<std::optional<SceneLists>>& scenes() { return scenes_; }
  // The innermost one living on this thread, if any.
  static KeptSceneLists* current();

 private:
  std::vector<std::optional<SceneLists>> scenes_;
  KeptSceneLists* outer_ = nullptr;
};

struct Scene {
  std::string type{};  // free text; "recording" for a scene made from a recording
  std::string id{};
  std::string name{};
  std::uint32_t index = 0;
  std::vector<Zoom> zooms{};
  std::vector<Slice> slices{};
  std::vector<Layout> layouts{};
  std::vector<Mask> masks{};
  std::vector<VoiceOver> voice_overs{};
  json::Object extras{};

  friend bool operator==(const Scene&, const Scene&) = default;
  static const json::Record<Scene>& record();

  // Reads one element of `scenes`; logs program lists that cannot be read.
  static json::Result<Scene> deserialize(json::Value value);
  // Inserts `scenes` into the root map (replacing a value there in place).
  static void serialize(json::Object& root, const std::vector<Scene>& scenes);
  static json::Object serialize(const Scene& scene);

  // Program lists. Each getter parses the stored JSON and
  // gives an empty (or absent) list when it does not read; code that reads
  // them often, and every edit, parses once through read_lists() instead.
  // Each setter stores the list, or, when the stored list does not read and
  // `unreadable` is Keep, keeps the stored text and fails with
  // `UnreadableList` naming it: nothing is lost, and the caller must say so.
  [[nodiscard]] std::vector<Track> tracks() const;
  [[nodiscard]] ProjectResult<void> set_tracks(std::vector<Track> tracks,
                                               UnreadableList unreadable = UnreadableList::Keep);
  // Rewrites only the clips at `changed` (track index, clip index) of a list
  // read from this scene, the others staying as stored: a drag frame moving
  // a few clips of many writes those. The whole list is stored when the
  // stored value is not shaped as `tracks` (track count, clips per track).
  // As with UnreadableList::Replace, the caller must have read the list
  // from this scene.
  void set_track_clips_at(const std::vector<Track>& tracks,
                          std::span<const std::pair<std::size_t, std::size_t>> changed);

  [[nodiscard]] std::vector<MediaItem> media() const;
  [[nodiscard]] ProjectResult<void> set_media(std::vector<MediaItem> media,
                                              UnreadableList unreadable = UnreadableList::Keep);

  // Absent: the sound follows the video; present (even empty): detached.
  [[nodiscard]] std::optional<std::vector<AudioClip>> audio_clips() const;
  [[nodiscard]] ProjectResult<void> set_audio_clips(std::optional<std::vector<AudioClip>> clips,
                                                    UnreadableList unreadable = UnreadableList::Keep);
  // Rewrites only the clips at `changed` of a list read from this scene (so
  // in stored order), the others staying as stored: moving one clip of
  // thousands writes one. The whole list is stored when the stored value is
  // no list of clips.size() elements. As with UnreadableList::Replace, the
  // caller must have read the list from this scene.
  void set_audio_clips_at(const std::vector<AudioClip>& clips, std::span<const std::size_t> changed);

  // Absent: no parts stored; present (even empty): the whole music.
  [[nodiscard]] std::optional<std::vector<MusicClip>> music_clips() const;
  [[nodiscard]] ProjectResult<void> set_music_clips(std::optional<std::vector<MusicClip>> clips,
                                                    UnreadableList unreadable = UnreadableList::Keep);

  [[nodiscard]] std::vector<Chapter> chapters() const;
  [[nodiscard]] ProjectResult<void> set_chapters(std::vector<Chapter> chapters,
                                                 UnreadableList unreadable = UnreadableList::Keep);

  // The lists named in `which` (SceneLists::tracks | ...), each parsed once;
  // the others are left empty. Fails with `UnreadableList` for the first
  // asked list that is stored but does not read.
  [[nodiscard]] ProjectResult<SceneLists> read_lists(unsigned which = SceneLists::all) const;

  // The program lists that are stored but cannot be read, in key order
  // cwTracks, cwMedia, cwAudioClips, cwMusicClips, cwChapters.
  [[nodiscard]] std::vector<ListProblem> unreadable_lists() const;
};

}  // namespace cw::project
