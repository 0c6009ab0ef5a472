// A scene's detached recorded sound: stretches of the recorded audio streams
// placed on audio lanes, kept under `cwAudioClips` in the scene's extras.
// Absent means the sound follows the video slices; present (even empty)
// means these clips are the scene's whole recorded sound.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

enum class AudioClipTrack { Microphone, SystemAudio };

struct AudioClip {
  std::string id{};
  AudioClipTrack track = AudioClipTrack::Microphone;
  double output_start_ms = 0;
  double source_start_ms = 0;
  double source_end_ms = 0;
  double speed = 1;
  double volume = 1;
  bool muted = false;
  std::uint32_t layer = 0;
  std::optional<double> cw_boost_db{};  // absent: users apply their default boost

  friend bool operator==(const AudioClip&, const AudioClip&) = default;
  static const json::Record<AudioClip>& record();
};

}  // namespace cw::project
