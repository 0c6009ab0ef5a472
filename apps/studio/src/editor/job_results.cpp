#include "editor/job_results.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "cw/core/files.hpp"
#include "cw/session/layers.hpp"

namespace cw::studio {

namespace {

constexpr double job_repaint_s = 0.15;

bool folder_readable(const std::filesystem::path& folder) {
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  return !ec && std::filesystem::exists(folder, ec);
}

}  // namespace

void start_transcription(Editor& e, std::optional<std::string> language, EditorTime now) {
  TranscriptionSlot& slot = e.transcription;
  if (slot.rx) return;
  if (language) slot.language = std::move(*language);
  if ((e.dirty || e.preview_stale) && folder_readable(e.folder)) (void)e.save(true, now);
  slot.progress.reset();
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
  slot.rx = std::move(*started);
}

std::optional<double> poll_transcription(Editor& e) {
  TranscriptionSlot& slot = e.transcription;
  if (!slot.rx) return std::nullopt;
  std::optional<TranscriptionMsg::Finished> finished;
  for (;;) {
    auto got = slot.rx->try_recv();
    if (auto* error = std::get_if<RecvError>(&got)) {
      // A job that dies unheard would otherwise say "running" for ever.
      if (*error == RecvError::Disconnected && !finished)
        finished = TranscriptionMsg::Finished{std::string(kTranscriptionStoppedUnexpectedly)};
      break;
    }
    auto& msg = std::get<TranscriptionMsg>(got);
    if (auto* p = std::get_if<TranscriptionMsg::Progress>(&msg.value)) {
      slot.progress = std::move(*p);
    } else {
      finished = std::get<TranscriptionMsg::Finished>(std::move(msg.value));
      break;
    }
  }
  if (!finished) return job_repaint_s;
  slot.rx.reset();
  slot.progress.reset();
  if (finished->error) {
    slot.outcome = std::unexpected(std::move(*finished->error));
  } else {
    slot.outcome.emplace(finished->words);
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
