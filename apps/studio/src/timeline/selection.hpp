// What the user has selected in the editor: at most one item of each kind.
// The timeline, the preview, the sidebar and the editor's commands read and
// write this one record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cw::studio {

struct Selection {
  std::optional<std::uint64_t> clip;  // slice index
  std::optional<std::string> zoom;
  std::optional<std::string> mask;
  std::optional<std::string> audio_clip;
  std::optional<std::string> voice_over;
  std::optional<std::string> music_clip;
  std::optional<std::string> layer_item;
  std::optional<std::string> chapter;
  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace cw::studio
