// The two rows every audio menu shares: detach and relink the recording's sound.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cw/edits/document.hpp"
#include "cw/project/audio_lanes.hpp"
#include "timeline/host.hpp"

namespace cw::studio {

// One detached clip per recording slice and recorded channel, with one undo
// step and `status` shown.
inline void detach_recorded_audio(TimelineHost& host, const RecordedAudio& audio, std::string status) {
  std::vector<project::AudioClipTrack> tracks;
  if (audio.microphone) tracks.push_back(project::AudioClipTrack::Microphone);
  if (audio.system_audio) tracks.push_back(project::AudioClipTrack::SystemAudio);
  if (host.apply(edits::commit(host.document(), [&](project::Project& p) {
        project::Scene& scene = p.scenes.front();
        return scene.set_audio_clips(project::detach_audio_clips(scene, tracks));
      })))
    host.set_status(std::move(status));
}

// The sound follows the video again: the detached clips go, with one undo step.
inline void relink_recorded_audio(TimelineHost& host) {
  host.selection().audio_clip.reset();
  // Relinking drops the stored list on purpose, even one that does not
  // read; the undo step keeps it as it was.
  host.apply(edits::commit(host.document(), [](project::Project& p) {
    return p.scenes.front().set_audio_clips(std::nullopt, project::UnreadableList::Replace);
  }));
}

}  // namespace cw::studio
