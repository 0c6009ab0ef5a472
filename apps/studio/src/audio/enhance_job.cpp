/*
 * Runs the enhancement of one voice-over take as a background job and gathers its messages on
 * later polls. EnhanceJob carries the state between the two functions: while its job is set a
 * second start does nothing, and the poll that finds the job ended clears it, which allows the
 * next start.
 */
#include "audio/enhance_job.hpp"

#include "cw/edits/voice_overs.hpp"

namespace cw::studio {

void start_enhancement(EnhanceJob& job, const project::Project& project,
                       const std::filesystem::path& project_folder, const std::string& take_id,
                       std::optional<std::string> voice, std::shared_ptr<services::VoiceCatalog> catalog,
                       const Spawner& spawn) {
  const project::VoiceOver* take = edits::find_take(project, take_id);
  if (!take || job.job) return;
  std::string source = take->original_file();  // never an earlier result
  // The voice is copied into the work, not moved, because it is stored in the job record further
  // down.
  auto started = start_voice_job<EnhanceMsg>(
      spawn, "enhance",
      [catalog = std::move(catalog), folder = project_folder, source = std::move(source),
       file = take->file_name, voice](Sender<EnhanceMsg> tx, const Progress& progress) mutable {
        catalog->enhance_voice_over(std::move(tx), std::move(folder), std::move(source), std::move(file),
                                    std::move(voice), progress);
      },
      [](const EnhanceMsg& m) { return !std::holds_alternative<EnhanceMsg::Progress>(m.value); });
  // On failure only the error is set, tied to the take that was asked for; the other fields change
  // once a job really runs.
  if (!started) {
    job.error = std::pair(take_id, started.error());
    return;
  }
  job.job = std::move(*started);
  job.take = take_id;
  job.voice = std::move(voice);
  job.progress = {};
  job.error.reset();
}

std::optional<EnhanceDone> poll_enhance_job(EnhanceJob& job) {
  if (!job.job) return std::nullopt;
  std::optional<EnhanceDone> done;
  auto fail = [&](std::string text) {
    job.error = std::pair(job.take.value_or(std::string()), std::move(text));
  };
  while (auto msg = job.job->try_take()) {
    if (auto* p = std::get_if<EnhanceMsg::Progress>(&msg->value)) {
      job.progress = {true, p->part, p->parts};
    } else if (auto* f = std::get_if<EnhanceMsg::Failed>(&msg->value)) {
      // A cancelled job ends quietly, with no error recorded.
      if (f->text != "cancelled") fail(std::move(f->text));
    } else if (auto* d = std::get_if<EnhanceMsg::Done>(&msg->value)) {
      done = EnhanceDone{std::move(d->take_file), std::move(d->new_file), std::move(d->kind)};
    }
  }
  // Must come before the clearing below, as fail reads the take's id from the job. The error
  // itself is not cleared there, so it outlasts the job until another one starts.
  if (job.job->lost()) fail(std::string(kEnhanceEndedUnanswered));
  if (job.job->ended()) {
    job.job.reset();
    job.take.reset();
    job.progress = {};
  }
  return done;
}

}  // namespace cw::studio
