// The editor's studio-voice job: removing the cloud copy of an own voice on
// a worker, its result read once per frame. UI thread, except the worker.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/voice_jobs.hpp"
#include "cw/services/voice_catalog.hpp"

namespace cw::studio {

inline constexpr std::string_view kStudioVoiceEndedUnanswered =
    "Removing the studio voice ended without a result";

struct StudioVoiceJob {
  std::optional<Job<services::CloudVoiceMsg>> job;
  std::optional<std::string> error;
  [[nodiscard]] bool busy() const { return job.has_value(); }
};

// "Remove": starts the removal unless a job runs; a worker that cannot
// start is the error.
void start_studio_voice_removal(StudioVoiceJob& state, std::shared_ptr<services::VoiceCatalog> catalog,
                                const Spawner& spawn = default_spawner());
// Ends the job on its one message, or with kStudioVoiceEndedUnanswered when
// the worker went without it.
void poll_studio_voice_job(StudioVoiceJob& state);

}  // namespace cw::studio
