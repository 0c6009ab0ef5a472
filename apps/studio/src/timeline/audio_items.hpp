// What the audio lane painters, drags and menus share: the first scene's
// lane view over the host's segments, and lookups in it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cw/engine/lanes.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {

inline engine::Timeline host_timeline(const TimelineHost& host) {
  return engine::Timeline(std::vector<engine::ClipSegment>(host.segments().begin(), host.segments().end()));
}

// Every item on the audio lanes (detached clips, "vo:" takes, "mu:" music).
inline std::vector<project::AudioClip> host_lane_items(const TimelineHost& host,
                                                       const engine::Timeline& timeline) {
  const project::Project& p = host.project();
  return engine::audio_lane_items(p.scenes.front(), p.config.audio, timeline);
}

inline const project::AudioClip* find_lane_item(std::span<const project::AudioClip> items,
                                                std::string_view key) {
  for (const project::AudioClip& i : items)
    if (i.id == key) return &i;
  return nullptr;
}

// The recorded channels in channel order, as lane channels and as tracks.
inline std::vector<engine::AudioChannel> recorded_channels(const RecordedAudio& audio) {
  std::vector<engine::AudioChannel> out;
  if (audio.microphone) out.push_back(engine::AudioChannel::microphone);
  if (audio.system_audio) out.push_back(engine::AudioChannel::system_audio);
  return out;
}
inline std::vector<project::AudioClipTrack> recorded_tracks(const RecordedAudio& audio) {
  std::vector<project::AudioClipTrack> out;
  if (audio.microphone) out.push_back(project::AudioClipTrack::Microphone);
  if (audio.system_audio) out.push_back(project::AudioClipTrack::SystemAudio);
  return out;
}

// The lane under a pointer y, limited to 0 … `last`.
inline std::uint32_t lane_under(float y, float lanes_top, std::uint32_t last, std::uint32_t if_unknown) {
  if (std::isnan(y)) return if_unknown;
  const float lane = std::floor((y - lanes_top) / kAudioLanePitch);
  if (!(lane > 0)) return 0;
  return std::min(static_cast<std::uint32_t>(std::min(lane, 1e6f)), last);
}

inline constexpr std::string_view kVoicePrefix = "vo:";
inline constexpr std::string_view kMusicPrefix = "mu:";

}  // namespace cw::studio
