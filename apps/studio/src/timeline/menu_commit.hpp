// How a timeline menu row changes the project, and the two rows every audio
// menu shares (detach and relink the recording's sound).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cw/project/audio_lanes.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {

// Makes the change on a copy; when it holds, one undo step, the copy becomes
// the project, and the after-edit bookkeeping runs. A change refused (a
// stored list that cannot be read) changes nothing and shows why.
template <class Change>
bool commit(TimelineHost& host, Change&& change) {
  project::Project next = host.project();
  if (next.scenes.empty()) return false;
  project::ProjectResult<void> done = change(next);
  if (!done) {
    host.set_status(done.error().to_string());
    return false;
  }
  host.push_undo();
  host.project_for_edit() = std::move(next);
  host.after_edit();
  return true;
}

// One detached clip per recording slice and recorded channel, with one undo
// step and `status` shown.
inline void detach_recorded_audio(TimelineHost& host, const RecordedAudio& audio, std::string status) {
  std::vector<project::AudioClipTrack> tracks;
  if (audio.microphone) tracks.push_back(project::AudioClipTrack::Microphone);
  if (audio.system_audio) tracks.push_back(project::AudioClipTrack::SystemAudio);
  if (commit(host, [&](project::Project& p) {
        project::Scene& scene = p.scenes.front();
        return scene.set_audio_clips(project::detach_audio_clips(scene, tracks));
      }))
    host.set_status(std::move(status));
}

// The sound follows the video again: the detached clips go, with one undo step.
inline void relink_recorded_audio(TimelineHost& host) {
  host.selection().audio_clip.reset();
  // Relinking drops the stored list on purpose, even one that does not
  // read; the undo step keeps it as it was.
  commit(host, [](project::Project& p) {
    return p.scenes.front().set_audio_clips(std::nullopt, project::UnreadableList::Replace);
  });
}

}  // namespace cw::studio
