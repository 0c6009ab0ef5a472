// Overlay tracks of a scene and the clips on them: titles, pictures and
// videos drawn over the recording. The list is kept under `cwTracks` in the
// scene's extras and reached through Scene::tracks / Scene::set_tracks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"
#include "cw/project/clip_anim.hpp"
#include "cw/project/geometry.hpp"

namespace cw::project {

// Defaults of a title's style that other parts of the program show too.
std::string_view default_subtitle_color();  // "#a1a1aa"
std::string_view default_text_align();      // "left"

// The words of a title and their look. Keeps no unknown keys.
struct TextStyle {
  std::string content{};   // a line feed starts a new line; *words* use the accent colour
  std::string subtitle{};  // empty: none
  std::string font = "sans-serif";
  double size_ratio = 0.06;  // of the video's height
  std::string color = "#ffffff";
  std::string accent_color = "#8ea2ff";
  std::string subtitle_color{default_subtitle_color()};
  std::string align{default_text_align()};
  Point position01{0.06, 0.8};
  bool shadow = false;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
  static const json::Record<TextStyle>& record();
};

// Pins a clip to a moment of the recording, so it moves with it when earlier
// footage is cut.
struct Link {
  double source_ms = 0;

  friend bool operator==(const Link&, const Link&) = default;
  static const json::Record<Link>& record();
};

// One item of an overlay track. Times are milliseconds; nothing is clamped.
struct Clip {
  std::string id{};
  std::optional<std::string> media{};  // id of the scene's MediaItem; absent on a title
  double output_start_ms = 0;
  double source_start_ms = 0;
  double source_end_ms = 0;
  double speed = 1;
  std::optional<double> volume{};
  std::optional<Link> link{};
  std::optional<std::string> placement{};  // "center" when absent, "full", "custom", "pip-tl", ...
  std::optional<Rect> rect01{};
  std::optional<TextStyle> text{};
  std::optional<ClipAnim> anim_in{};
  std::optional<ClipAnim> anim_out{};
  double corner_ratio = 0;
  double shadow = 0;
  double backdrop_blur = 0;
  double backdrop_dim = 0;
  // Unknown keys, among them the program's `cwGroup` and `cwWasGroup`.
  json::Object extras{};

  friend bool operator==(const Clip&, const Clip&) = default;
  static const json::Record<Clip>& record();

  static json::Result<Clip> deserialize(json::Value value);
  static json::Object serialize(const Clip& clip);

  // Puts the clip into the named group (trimmed), or takes it out of its
  // group when the name is absent or blank, remembering the old name under
  // `cwWasGroup` so the group can be restored.
  void set_group(std::optional<std::string_view> name);
  // The text under `cwGroup`, if any.
  [[nodiscard]] std::optional<std::string> group() const;
};

enum class TrackKind { Video, Audio, Captions, Text, Other };

// One overlay lane of a scene.
struct Track {
  std::string id{};
  TrackKind kind = TrackKind::Video;  // an unknown name reads as Other
  std::optional<std::string> role{};  // free text; the program's overlay video tracks carry "overlay"
  bool hidden = false;
  std::vector<Clip> clips{};  // stored order; not sorted here
  json::Object extras{};

  friend bool operator==(const Track&, const Track&) = default;
  static const json::Record<Track>& record();
};

// Reads a stored `cwTracks` value. The whole list or the first error.
json::Result<std::vector<Track>> read_track_list(json::Value value);

// The JSON name of a kind ("video", ..., "other").
std::string_view track_kind_name(TrackKind kind);

}  // namespace cw::project
