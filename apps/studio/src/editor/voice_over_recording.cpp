// Recording a voice-over take over the playing, muted preview, and keeping
// it as a take of the first scene in one undo step.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "audio/voice_over.hpp"
#include "cw/core/files.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/platform/folders.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "editor/editor.hpp"
#include "export/export_window.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// A take never starts this close to the end: there would be nothing to narrate over.
constexpr double rewind_within_ms = 500;

void set_master_gain(Editor& e, float gain) {
  if (!e.preview_audio) return;
  PreviewShared& shared = e.preview_audio->shared();
  std::lock_guard lock(shared.mutex);
  shared.master_gain = gain;
}

std::string microphone_label(Editor& e) {
  if (e.mic_choice) return e.mic_choice->name;
  if (!e.mic_list) e.mic_list = recording::list_microphones();
  return default_microphone_label(*e.mic_list);
}

// The take written into the package, or where it was kept instead. A link
// at voiceovers/ is refused: the take would land outside the package.
VoiceTakeResult save_take(MicCapture capture, const fs::path& folder) {
  if (entry_kind(folder, Links::NoFollow) == EntryKind::Link)
    return VoiceTakeFailed{VoiceError{fmt::format("{} is a link", folder.string()), {}}};
  return save_voice_take(std::move(capture), folder);
}

}  // namespace

fs::path voice_take_rescue_folder() {
  if (auto data = platform::data_home()) return *data / "Clipwright" / "Voice-overs";
  return fs::temp_directory_path() / "Clipwright Voice-overs";
}

void Editor::start_voice_over_take(EditorTime now) {
  if (recording || export_busy(export_dialog) || export_dialog.result) return;
  const auto segments = session->segments();
  if (segments.empty() || playhead_ms >= timeline_end_ms() - rewind_within_ms) {
    playhead_ms = 0;
    if (preview_audio) {
      PreviewShared& shared = preview_audio->shared();
      std::lock_guard lock(shared.mutex);
      shared.position_ms = 0;
      shared.last_callback.reset();
    }
  }
  const double anchor = engine::timeline_to_source(segments, playhead_ms).value_or(0.0);
  std::string label = microphone_label(*this);
  // The bar's meter lets go of the microphone first.
  mic_monitor.reset();
  mic_levels = {0, 0};
  auto opened = open_microphone_stream(anchor, mic_choice, label);
  if (!opened) {
    set_status("Could not start the microphone: " + opened.error().text, now);
    return;
  }
  voice_bar_open = true;
  set_status("Recording voice-over from " + label, now);
  recording = std::move(*opened);
  voice_recording = true;
  set_master_gain(*this, 0);
  stop_playback();
  toggle_playback();
}

void Editor::add_voice_over_take(EditorTime now) {
  if (!recording) return;
  MicCapture capture = std::move(*recording);
  recording.reset();
  voice_recording = false;
  stop_playback();
  set_master_gain(*this, 1);

  // The samples are kept aside until the take is written: a package that
  // refuses the file must not lose the recording.
  capture.stream.reset();
  CaptureState kept;
  if (capture.state) {
    std::lock_guard lock(capture.state->mutex);
    kept = capture.state->state;
  }
  MicCapture spare{nullptr,       capture.label,     capture.started,    std::make_shared<SharedCapture>(),
                   capture.level, capture.source_ms, capture.sample_rate};
  const std::string label = capture.label;
  const double anchor = capture.source_ms;
  VoiceTakeResult result = save_take(std::move(capture), session->folder() / "voiceovers");

  if (std::holds_alternative<VoiceTakeTooShort>(result)) {
    set_status("Voice-over too short: discarded", now);
    return;
  }
  if (const auto* failed = std::get_if<VoiceTakeFailed>(&result)) {
    const std::string why = failed->error.with_causes();
    spare.state->state = std::move(kept);
    const fs::path rescue = voice_take_rescue_folder();
    VoiceTakeResult again = save_voice_take(std::move(spare), rescue);
    if (const auto* saved = std::get_if<VoiceTakeSaved>(&again)) {
      spdlog::warn("voice-over not saved into the project ({}); kept as {}", why, saved->path.string());
      set_status(fmt::format("Could not save the voice-over into the project: {}; kept it as {}", why,
                             saved->path.string()),
                 now);
    } else {
      set_status("Could not save the voice-over: " + why, now);
    }
    return;
  }
  const auto& saved = std::get<VoiceTakeSaved>(result);
  if (project().scenes.empty()) {
    set_status("Could not save the voice-over: the project has no scene", now);
    return;
  }
  project::VoiceOver take = new_voice_over_take(anchor, saved.duration_ms, saved.path.filename().string());
  const std::string id = take.id;
  snapshot_undo();
  project().scenes.front().voice_overs.push_back(std::move(take));
  after_edit(now);
  if (preview_audio) preview_audio->decode_pending(PreviewProject{project(), *session, session->folder()});
  select_voice_over(id);
  if (saved.silent) {
    set_status(
        fmt::format("Voice-over is silent: {} sent no voice (muted, input volume too low, or in use by "
                    "a call?). Choose another microphone in Audio, or raise its input volume in the "
                    "system sound settings.",
                    label),
        now);
  } else if (saved.clipped) {
    set_status(
        fmt::format("Added voice-over, but it is distorted: {} was too loud and cut off the peaks. Lower "
                    "its input volume in the system sound settings (or move back from it) and record "
                    "again.",
                    label),
        now);
  } else {
    set_status("Added voice-over", now);
  }
}

}  // namespace cw::studio
