// The my-voice recording form's state: its takes, the choice of recordings
// and the job that makes the voice. The form's pieces draw from it.
//
// Threads: UI thread only; the capture's samples arrive on the sound
// server's thread (mic_capture.hpp) and the job runs on its own worker.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/mic_capture.hpp"
#include "audio/mic_meter.hpp"
#include "audio/voice_jobs.hpp"
#include "audio/voice_over.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio {

inline constexpr double kMyVoiceLeastMs = 10000;
inline constexpr std::string_view kMyVoiceEndedUnanswered = "Making the voice ended without a result";
// Finished is the job's last message.
inline bool my_voice_final(const speech::VoiceJobMsg& m) {
  return std::holds_alternative<speech::VoiceJobMsg::Finished>(m.value);
}

struct TakeInfo {
  std::filesystem::path path;
  std::optional<std::string> label;  // none: "Recording {n}"
  double duration_ms = 0;
  bool silent = false;
  bool clipped = false;
  friend bool operator==(const TakeInfo&, const TakeInfo&) = default;
};

// One row of "Choose recordings": a take of the form or a voice-over take
// of the project.
struct TakeRow {
  std::filesystem::path path;
  double duration_ms = 0;
};

struct MakeVoiceState {
  bool enabled = false;
  std::string_view why;  // the hover text while disabled
};

struct MyVoiceRecorder {
  bool open = false;
  std::optional<MicCapture> capture;
  std::optional<MicMeterKeeper> meter;
  std::vector<float> level_history;
  std::vector<TakeInfo> takes;
  std::vector<std::filesystem::path> chosen_takes;
  std::string name_text;
  bool own_voice_confirmed = false;
  bool keep_noise = false;
  std::optional<std::string> remake_voice;
  std::optional<std::string> message;
  std::optional<Job<speech::VoiceJobMsg>> job;
  std::uint32_t job_stage = 0;
  double job_fraction = 0;
  std::optional<std::string> job_error;
  // ---- what the form and the own-voices list read of the job, and the
  // form's clocks (seconds of the frame clock)
  std::uint8_t job_phase = 0;  // 0 fetching the voice model, 1 model ready, 2 ended
  std::optional<std::pair<std::uint64_t, std::uint64_t>> download_progress;  // done, total
  bool making = false;
  float making_progress = 0;              // 0 … 1
  std::optional<std::string> made_voice;  // taken by the own-voices list
  std::optional<double> last_drawn;
  std::optional<double> last_level_sample;

  // Closes the form and throws away what it records (both streams stop)
  // and its failure lines; the takes and the choice stay.
  void close();
  // "Record": opens a capture (an error becomes the message).
  void start_take(const std::optional<AudioDeviceInfo>& choice, std::string label);
  // "Stop" (or 60 s): saves the take into `folder` and files it; without a
  // folder the take is dropped silently.
  void finish_take(
      const std::optional<std::filesystem::path>& folder,
      const WallClock& clock = [] { return std::chrono::system_clock::now(); });
  // The throw-away icon: deletes `path` only when it is one of `takes` and a
  // take file directly inside `folder`; the rows forget it either way.
  void throw_away(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder);
  // Starts the job unless one runs; the worker's failure to start is
  // `job_error`. Its cancel flag reaches the job, which then ends with
  // "cancelled" and no error.
  void make_voice(std::shared_ptr<speech::SpeechServices> speech, const Spawner& spawn = default_spawner());
  // Reads the job's messages. On success the made voice's id is
  // `made_voice` and the form closes, its consent, name,
  // choice and takes are cleared and its own take files deleted (inside
  // `folder` only); a failure, or a worker gone without a result, is
  // `job_error`.
  void poll_job(const std::optional<std::filesystem::path>& folder);

  [[nodiscard]] bool recording() const { return capture.has_value(); }
  [[nodiscard]] bool chosen(const std::filesystem::path& path) const;
  // Checking appends the path; unchecking removes every equal entry.
  void set_chosen(const std::filesystem::path& path, bool on);
};

// The sum of the chosen rows' lengths.
double chosen_total_ms(const MyVoiceRecorder& form, std::span<const TakeRow> rows);
MakeVoiceState make_voice_state(const MyVoiceRecorder& form, double chosen_total_ms);

// "Could not save your voice: " with the error and its causes.
std::string format_save_voice_error(const VoiceError& error);

}  // namespace cw::studio
