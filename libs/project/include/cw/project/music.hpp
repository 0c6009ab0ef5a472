// The parts of a scene's background music, kept under `cwMusicClips` in the
// scene's extras. Absent means no parts were ever stored (users show one
// default part when the settings name a music file); present (even empty)
// means these parts are the scene's whole music.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct MusicClip {
  std::string id{};
  double output_start_ms = 0;
  double duration_ms = 0;
  double file_offset_ms = 0;
  std::uint32_t layer = 0;
  double fade_in_ms = 1000;
  double fade_out_ms = 1000;
  // As stored; absent: the background-music file of the audio settings.
  std::optional<std::string> file_name{};
  std::optional<double> volume{};  // absent: the settings' music volume
  bool muted = false;

  friend bool operator==(const MusicClip&, const MusicClip&) = default;
  static const json::Record<MusicClip>& record();
};

}  // namespace cw::project
