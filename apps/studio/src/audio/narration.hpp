// The editor's narration job: starting a reading of scripts, polling its
// channel once per frame, and playing voice previews on the default output.
//
// Threads: everything here runs on the UI thread except the worker (its own
// thread, through the speech services) and the preview's fill callback (the
// sound server's loop thread), which owns its VoicePreview and shares only
// its `done` flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/voice_jobs.hpp"
#include "cw/platform/audio.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio {

using speech::NarrationMsg;
using speech::NarrationRequest;
using speech::NarrationResult;

// The end of a job whose worker went without its last word.
inline constexpr std::string_view kNarrationEndedUnanswered = "The narration job ended without a result";
// Every narration message but Progress is a job's last.
inline bool narration_final(const NarrationMsg& m) {
  return !std::holds_alternative<NarrationMsg::Progress>(m.value);
}

// The control whose job a narration job is: its failure shows beside it.
enum class NarrationControl : std::uint8_t { VoiceModel, Preview, Add, ReadAll, ReadAgain };

struct NarrationState {
  std::optional<Job<NarrationMsg>> job;
  unsigned stage = 0;  // 0 downloading a model, 1 preparing a preview, 2 reading
  unsigned count = 0;
  std::optional<speech::DownloadProgress> progress;
  std::optional<std::string> reading_take;
  NarrationControl control = NarrationControl::Add;  // what started the job
  bool all_cloud = false;
  std::string script;
  std::optional<std::string> error;
  // Whose failure `error` is: the control, and the take for a reading again.
  NarrationControl error_control = NarrationControl::Add;
  std::optional<std::string> error_take;
  bool error_in_view = false;                                 // the panel has brought it into view once
  std::optional<std::pair<std::string, std::string>> buffer;  // the inspector's (take id, script)
  std::unique_ptr<platform::AudioPlaybackStream> preview_stream;
  std::shared_ptr<std::atomic<bool>> preview_done;

  [[nodiscard]] bool busy() const { return job.has_value(); }
};

// Sets `error` as the failure of the job `control` started (logged).
void set_narration_error(NarrationState& state, NarrationControl control, std::string text);
// The failure to show beside `control` (for ReadAgain, the take `take`'s); none elsewhere.
const std::string* narration_error_at(const NarrationState& state, NarrationControl control,
                                      std::string_view take = {});

// Starts a reading of the requests for `control` unless there are none or a
// job runs. A worker that cannot start leaves no job and its text in `error`.
void spawn_narration_reading(NarrationState& state, const std::filesystem::path& project_folder,
                             std::vector<NarrationRequest> requests, NarrationControl control,
                             const services::VoiceCatalog& catalog,
                             std::shared_ptr<speech::SpeechServices> speech,
                             const Spawner& spawn = default_spawner());

// Takes every waiting message; the readings of a Done, if any. A channel
// whose worker went without a final message ends the job with
// kNarrationEndedUnanswered. A finished preview's stream is dropped here.
std::optional<std::vector<NarrationResult>> poll_narration_job(NarrationState& state);

// The state a preview's fill callback owns.
struct VoicePreview {
  std::vector<float> samples;  // 24 kHz mono
  double position = 0;
  double step = 1;            // 24,000 / the device's rate
  std::size_t frame_len = 1;  // the device's channels, at least 1
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};
// The two fill callbacks: the same mono signal into every channel, linearly
// interpolated, silence and `done` from the frame past the last sample.
void preview_fill_f32(VoicePreview& preview, std::span<float> out);
void preview_fill_s16(VoicePreview& preview, std::span<std::int16_t> out);

// Plays the speech on the default sink in its own sample format, replacing a playing
// preview; a failure becomes "Could not play the preview: {}" in `error`.
void play_voice_preview(NarrationState& state, speech::Speech speech);

}  // namespace cw::studio
