// The audio lanes of a scene: the recording's own sound as timeline parts,
// the voice-over takes and music placed on the timeline, and the lane view
// that shows all three as AudioClip records.
//
// All of them work on the project's first scene, with the project's audio
// settings and the Timeline built from that scene's slices. The reading
// functions return new lists; pack_audio_lanes, move_audio_item_to_layer,
// store_audio_lanes and split_voice_over_at change the scene in place. A
// stored list that cannot be read counts as absent and is never written over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/project/audio_clips.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/config.hpp"
#include "cw/project/music.hpp"
#include "cw/project/scene.hpp"

namespace cw::engine {

// Which recorded sound.
enum class AudioChannel : std::uint8_t { microphone = 0, system_audio = 1, external_device = 2 };

// One playable part of the recording's own sound on the timeline.
struct LaneItem {
  std::string id;  // the slice's or the audio clip's
  double timeline_start_ms = 0;
  double timeline_end_ms = 0;
  double source_start_ms = 0;
  double source_end_ms = 0;
  double rate = 1;  // recording ms per timeline ms
  double volume = 1;
  double boost_db = 0;  // 0 to 24
  std::uint32_t layer = 0;
  AudioChannel channel = AudioChannel::microphone;
  bool muted = false;

  friend bool operator==(const LaneItem&, const LaneItem&) = default;
};

// One voice-over take as placed on the timeline.
struct PlacedVoiceOver {
  std::string id;
  std::string file_name;
  double timeline_start_ms = 0;
  double timeline_end_ms = 0;  // cut at the end of the timeline
  double file_offset_ms = 0;
  double volume = 1;
  double boost_db = 0;
  std::uint32_t layer = 0;
  bool disabled = false;

  friend bool operator==(const PlacedVoiceOver&, const PlacedVoiceOver&) = default;
};

// The slowest speed a detached audio clip plays at; lower or missing speeds
// count as this one, so every clip has a finite length.
using project::min_audio_speed;

// The timeline length of a lane record: its recording length over its speed.
double lane_span_ms(const project::AudioClip& clip);

// The recording's sound, per requested channel: from the stored audio clips
// when the scene has them (even none), else one part per recording slice
// and channel.
// A stored list that does not read counts as none here.
std::vector<LaneItem> recording_audio_parts(const project::Scene& scene,
                                            std::span<const AudioChannel> channels,
                                            const project::AudioConfig& audio);
// The same from lists parsed before (Scene::read_lists with the audio
// clips), for code that asks every frame.
std::vector<LaneItem> recording_audio_parts(const project::Scene& scene, const project::SceneLists& lists,
                                            std::span<const AudioChannel> channels,
                                            const project::AudioConfig& audio);

// The takes that can be heard, sorted by start (stably).
std::vector<PlacedVoiceOver> placed_voice_overs(const project::Scene& scene, const Timeline& timeline);

// The effective music: none without a background file; else the stored
// clips, or the default clip "music" over the whole timeline.
std::vector<project::MusicClip> music_clips(const project::Scene& scene, const project::AudioConfig& audio,
                                            const Timeline& timeline);
std::vector<project::MusicClip> music_clips(const project::SceneLists& lists,
                                            const project::AudioConfig& audio, const Timeline& timeline);

// The lane view: stored audio clips, then voice-overs ("vo:<id>"), then
// music ("mu:<id>").
std::vector<project::AudioClip> audio_lane_items(const project::Scene& scene,
                                                 const project::AudioConfig& audio, const Timeline& timeline);
std::vector<project::AudioClip> audio_lane_items(const project::Scene& scene,
                                                 const project::SceneLists& lists,
                                                 const project::AudioConfig& audio, const Timeline& timeline);

// The lists the lane functions read: detached audio clips and music clips.
inline constexpr unsigned lane_lists =
    project::SceneLists::audio_clips_list | project::SceneLists::music_clips_list;

// Lanes to show: the highest lane + 1, at least 1.
std::uint32_t lane_count(std::span<const project::AudioClip> records);

// Re-packs the lanes so no two items on a lane overlap and no lane is left
// empty; stores the result when some item changed lane. Returns whether it
// stored anything.
//
// The edits below parse the scene's audio and music clips once; when one of
// them is stored but does not read they fail with `UnreadableList` and
// change nothing.
[[nodiscard]] project::ProjectResult<bool> pack_audio_lanes(project::Scene& scene,
                                                            const project::AudioConfig& audio,
                                                            const Timeline& timeline);
// The same with the scene's lists at hand, as its read_lists gives them now
// (at least the lane lists).
[[nodiscard]] bool pack_audio_lanes(project::Scene& scene, project::SceneLists lists,
                                    const project::AudioConfig& audio, const Timeline& timeline);

// Moves the lane record `id` by `lanes` lanes (placing it in the nearest gap
// there); returns its new lane, or none when it did not move.
[[nodiscard]] project::ProjectResult<std::optional<std::uint32_t>> move_audio_item_to_layer(
    project::Scene& scene, const project::AudioConfig& audio, const Timeline& timeline, std::string_view id,
    std::int64_t lanes);

// Writes the lanes and positions of a lane view back into the scene. The
// default music clip is only stored once it is placed away from where it
// would be anyway, so until then it keeps following the timeline's length.
[[nodiscard]] project::ProjectResult<void> store_audio_lanes(project::Scene& scene,
                                                             const project::AudioConfig& audio,
                                                             const Timeline& timeline,
                                                             std::span<const project::AudioClip> records);

// Splits the placed take `id` at timeline time t (each part keeps at least
// 200 ms); returns the new second take's id.
std::optional<std::string> split_voice_over_at(project::Scene& scene, const Timeline& timeline,
                                               std::string_view id, double timeline_ms);

}  // namespace cw::engine
