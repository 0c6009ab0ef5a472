// The editor's cloud enhancement of one take at a time: starting the job
// and reading its channel once per frame.
//
// Threads: the UI thread, except the worker (its own thread, through the
// voice catalogue), which gets copies of the paths and the voice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "audio/voice_jobs.hpp"
#include "cw/project/project.hpp"
#include "cw/services/voice_catalog.hpp"

namespace cw::studio {

using services::EnhanceMsg;

inline constexpr std::string_view kEnhanceEndedUnanswered = "The enhancement ended without a result";

struct EnhanceJob {
  struct Progress {
    bool reported = false;
    std::uint64_t part = 0;
    std::uint64_t parts = 0;
  } progress;
  std::optional<Job<EnhanceMsg>> job;
  std::optional<std::string> take;
  std::optional<std::pair<std::string, std::string>> error;  // (take id, text)
  std::optional<std::string> voice;
};

// Starts enhancing the take from its recording (`cwOriginal` when present),
// unless the take is gone or a job runs. A worker that cannot start sets
// `error` for the take.
void start_enhancement(EnhanceJob& job, const project::Project& project,
                       const std::filesystem::path& project_folder, const std::string& take_id,
                       std::optional<std::string> voice, std::shared_ptr<services::VoiceCatalog> catalog,
                       const Spawner& spawn = default_spawner());

// What a finished job asks of the editor: the take's file it started from,
// the new file and the kind.
struct EnhanceDone {
  std::string take_file;
  std::string new_file;
  std::string kind;
};
// Reads every waiting message. A worker gone without its last word ends the
// job with kEnhanceEndedUnanswered for its take.
std::optional<EnhanceDone> poll_enhance_job(EnhanceJob& job);

}  // namespace cw::studio
