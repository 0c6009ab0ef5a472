/*
 * Runs one transcription at a time through the slot in the editor. Starting saves pending edits
 * and stores the running job; polling then drains its messages, keeping the newest report as
 * progress, until an end turns into an outcome. The poll's return value drives the repaints: a
 * delay while the job runs, nothing once it has ended.
 */
#include "editor/job_results.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "cw/core/files.hpp"
#include "cw/session/layers.hpp"

namespace cw::studio {

namespace {

constexpr double job_repaint_s = 0.15;

bool folder_readable(const std::filesystem::path& folder) {
  // The error code keeps a failing lookup from throwing; it counts as not readable.
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  return !ec && std::filesystem::exists(folder, ec);
}

}  // namespace

void start_transcription(Editor& e, std::optional<std::string> language, EditorTime now) {
  TranscriptionSlot& slot = e.transcription;
  if (slot.job) return;
  if (language) slot.language = std::move(*language);
  // The starter receives only the folder, so edits held in memory can reach it only through this
  // save.
  if ((e.dirty || e.preview_stale) && folder_readable(e.folder)) (void)e.save(true, now);
  slot.progress.reset();
  // Cleared before the starter is checked, so an earlier result never stands beside a new attempt.
  slot.outcome.reset();
  if (!slot.start) {
    slot.outcome = std::unexpected(std::string("Transcription is not available in this build yet"));
    return;
  }
  auto started = slot.start(e.folder);
  if (!started) {
    slot.outcome = std::unexpected(std::move(started.error()));
    return;
  }
  slot.job = std::move(*started);
}

std::optional<double> poll_transcription(Editor& e) {
  TranscriptionSlot& slot = e.transcription;
  if (!slot.job) return std::nullopt;
  std::optional<std::expected<std::uint64_t, std::string>> finished;
  while (auto msg = slot.job->try_take()) {
    if (auto* end = std::get_if<speech::TranscriptionMsg::Finished>(&msg->value))
      finished = std::move(end->words);
    else
      slot.progress = std::move(*msg);
  }
  // A job that dies unheard would otherwise say "running" for ever.
  if (slot.job->lost()) finished = std::unexpected(std::string(kTranscriptionStoppedUnexpectedly));
  if (!finished) return job_repaint_s;
  // Until the slot is empty, start_transcription returns at once.
  slot.job.reset();
  slot.progress.reset();
  if (!*finished) {
    slot.outcome = std::unexpected(std::move(finished->error()));
  } else {
    // The first star opens the optional, the second the expected's word count.
    slot.outcome.emplace(**finished);
    session::ProjectSession& s = *e.session;
    s.captions = session::build_captions(s, s.sources.screen_start_ms, s.segments());
    e.rendered_at.reset();
  }
  return std::nullopt;
}

bool take_file_name_allowed(std::string_view name, std::string_view what) {
  if (is_plain_file_name(name)) return true;
  spdlog::warn("{}: dropped the file name \"{}\", which is not one name inside voiceovers/", what, name);
  return false;
}

}  // namespace cw::studio
