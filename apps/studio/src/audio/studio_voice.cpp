/*
 * Runs one cloud-voice deletion at a time on a worker: the start fills the job slot, and the poll
 * turns its message or its loss into the error, then empties the slot.
 */
#include "audio/studio_voice.hpp"

namespace cw::studio {

void start_studio_voice_removal(StudioVoiceJob& state, std::shared_ptr<services::VoiceCatalog> catalog,
                                const Spawner& spawn) {
  if (state.job) return;
  auto started = start_voice_job<services::CloudVoiceMsg>(
      spawn, "studio-voice",
      [catalog = std::move(catalog)](Sender<services::CloudVoiceMsg> tx, const Progress&) {
        (void)tx.send({catalog->delete_studio_voice()});
      });
  state.error.reset();
  if (!started) {
    state.error = started.error();
    return;
  }
  state.job = std::move(*started);
}

void poll_studio_voice_job(StudioVoiceJob& state) {
  if (!state.job) return;
  // The message is tried before loss, so a worker that answered and ended still counts as
  // answered.
  if (auto msg = state.job->try_take()) {
    state.error = std::move(msg->failure);
  } else if (state.job->lost()) {
    state.error = std::string(kStudioVoiceEndedUnanswered);
  } else {
    return;
  }
  state.job.reset();
}

}  // namespace cw::studio
