// The operations the editor lends the assistant's tools for one request:
// its files, services and frame grabs. Every operation answers a value or a
// one-line error text that the calling tool passes on unchanged; none edits
// the project document itself (files go into the package's `assets` or
// `media` folder and the tool changes its project copy). Called on the
// assistant's worker thread; an implementation guards its own result lists.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/project.hpp"

namespace cw::agent {

template <typename T>
using HostResult = std::expected<T, std::string>;

// How much the screen moves in a span: 0 still, 1 small, 2 large.
enum class MotionLevel : std::uint8_t { Still = 0, Small = 1, Large = 2 };

// One span of the screen recording, in recording milliseconds.
struct MotionSegment {
  double start_ms = 0;
  double end_ms = 0;
  MotionLevel level = MotionLevel::Still;
  friend bool operator==(const MotionSegment&, const MotionSegment&) = default;
};

// A narration take written into the project's voiceovers folder.
struct SpokenTake {
  std::string file_name;  // without its folder
  double duration_ms = 0;
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The asset catalogue (a copy).
  [[nodiscard]] virtual json::Value catalogue() const = 0;
  // The catalogue with the voice service's own list in it, for a voice the
  // catalogue lacks: a host whose cloud voices come from a service that has
  // not answered yet waits for it (bounded by that call's limit). The
  // error: "Could not get the list of voices: …". This default, for hosts
  // without such a list, is catalogue().
  [[nodiscard]] virtual HostResult<json::Value> catalogue_with_voice_list() const { return catalogue(); }
  virtual HostResult<void> apply_preset(std::string_view name, project::Project& project) const = 0;
  [[nodiscard]] virtual HostResult<json::Value> search_photos(std::string_view query) const = 0;
  [[nodiscard]] virtual HostResult<json::Value> use_photo(std::string_view id) const = 0;
  [[nodiscard]] virtual HostResult<json::Value> search_music(std::string_view query,
                                                             bool instrumental_only) const = 0;
  [[nodiscard]] virtual HostResult<json::Value> use_music(std::string_view id) const = 0;
  [[nodiscard]] virtual HostResult<json::Value> favorite_music(std::string_view track,
                                                               bool favorite) const = 0;
  // The saved audio file's name.
  [[nodiscard]] virtual HostResult<std::string> import_music_link(std::string_view link) const = 0;
  // The name of the copy in the project's assets folder.
  [[nodiscard]] virtual HostResult<std::string> import_file(std::string_view path) const = 0;
  // The same for a file to be used as `use_as` ("background", "music",
  // "camera_look"): a host that can tell a file's kind from its content
  // refuses one that is not of that kind, before anything is copied. This
  // default, for hosts that cannot, is import_file.
  [[nodiscard]] virtual HostResult<std::string> import_file_as(std::string_view path,
                                                               std::string_view use_as) const {
    (void)use_as;
    return import_file(path);
  }
  [[nodiscard]] virtual HostResult<std::vector<MotionSegment>> motion() const = 0;
  // One JPEG per time of the screen recording, in the same order.
  [[nodiscard]] virtual HostResult<std::vector<std::vector<std::uint8_t>>> frame_at(
      const std::vector<double>& times_ms) const = 0;
  // An image or video copied into the project's media folder.
  [[nodiscard]] virtual HostResult<project::MediaItem> import_overlay_file(std::string_view path) const = 0;
  // The artwork drawn as an image into the project's media folder.
  [[nodiscard]] virtual HostResult<project::MediaItem> import_svg_overlay(std::string_view svg) const = 0;
  [[nodiscard]] virtual HostResult<SpokenTake> speak(std::string_view script, std::string_view voice,
                                                     double speed,
                                                     std::optional<std::string_view> language) const = 0;
};

}  // namespace cw::agent
