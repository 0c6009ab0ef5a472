/*
 * Takes a recording from the microphone to a finished voice: start_take opens a capture,
 * finish_take turns it into a file and a row, and make_voice hands the chosen paths to a worker.
 * poll_job has to be called repeatedly, because the worker's messages reach the form's fields
 * there, and a success clears the form there. A take is known by its path in takes, in
 * chosen_takes and on disk.
 */
#include "audio/my_voice.hpp"

#include <algorithm>

#include "cw/services/voice_catalog.hpp"

namespace cw::studio {

namespace {

// A take file this form wrote: directly inside the folder, named as takes are.
bool own_take_file(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto name = path.filename().string();
  // Compares spelling without asking the disk, after folding `..`: for folder /p/t,
  // /p/t/voiceover-1.wav passes, while /p/t/sub/voiceover-1.wav and /p/t/../voiceover-1.wav do
  // not.
  return path.lexically_normal().parent_path() == folder.lexically_normal() &&
         name.starts_with("voiceover-") && name.ends_with(".wav");
}

void delete_take_file(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder) {
  if (!folder || !own_take_file(path, *folder)) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a link is removed, never followed; a failure leaves it silently
}

}  // namespace

// A running job is left alone, so poll_job still receives its messages after the form has closed.
void MyVoiceRecorder::close() {
  open = false;
  remake_voice.reset();
  capture.reset();
  meter.reset();
  level_history.clear();
  message.reset();
  job_error.reset();
}

void MyVoiceRecorder::start_take(const std::optional<AudioDeviceInfo>& choice, std::string label) {
  meter.reset();
  message.reset();
  auto opened = open_microphone_stream(0, choice, std::move(label), std::chrono::seconds(3));
  if (!opened) {
    message = "Could not start the microphone: " + opened.error().text;
    return;
  }
  capture = std::move(*opened);
}

void MyVoiceRecorder::finish_take(const std::optional<std::filesystem::path>& folder,
                                  const WallClock& clock) {
  if (!capture) return;
  // Moving the value out leaves the optional engaged, so the reset is what makes recording()
  // false. It comes before the save, so a failed save does not leave the form recording.
  MicCapture taken = std::move(*capture);
  capture.reset();
  if (!folder) return;
  auto result = save_voice_take(std::move(taken), *folder, clock);
  if (std::holds_alternative<VoiceTakeTooShort>(result)) {
    message = "Too short: hold on and read the text aloud, then press Stop.";
    return;
  }
  if (auto* failed = std::get_if<VoiceTakeFailed>(&result)) {
    message = "Could not save the recording: " + failed->error.text;
    return;
  }
  const auto& saved = std::get<VoiceTakeSaved>(result);
  // Silent wins when both flags are set. The take gets a row in either case, but a silent one
  // starts unchosen and a clipped one chosen.
  if (saved.silent)
    message =
        "That recording is silent: the microphone sent no voice (muted, or its input volume is too low?).";
  else if (saved.clipped)
    message =
        "That recording is distorted: the microphone was too loud. Lower its input volume or move back, and "
        "record "
        "again.";
  else
    message.reset();
  if (!saved.silent) chosen_takes.push_back(saved.path);
  takes.push_back({saved.path, std::nullopt, saved.duration_ms, saved.silent, saved.clipped});
}

void MyVoiceRecorder::throw_away(const std::filesystem::path& path,
                                 const std::optional<std::filesystem::path>& folder) {
  // The path must match a row before a file is deleted, so a project's voice-over take that is
  // absent from `takes` keeps its file.
  const auto it = std::ranges::find(takes, path, &TakeInfo::path);
  if (it == takes.end()) return;
  takes.erase(it);
  std::erase(chosen_takes, path);
  delete_take_file(path, folder);
}

bool MyVoiceRecorder::chosen(const std::filesystem::path& path) const {
  return std::ranges::find(chosen_takes, path) != chosen_takes.end();
}

void MyVoiceRecorder::set_chosen(const std::filesystem::path& path, bool on) {
  if (on)
    chosen_takes.push_back(path);
  else
    std::erase(chosen_takes, path);
}

void MyVoiceRecorder::make_voice(std::shared_ptr<speech::SpeechServices> speech, const Spawner& spawn) {
  if (job) return;
  speech::MyVoiceJobInput input{chosen_takes, services::voice_name_from_text(name_text), remake_voice,
                                !keep_noise};
  auto started = start_voice_job<speech::VoiceJobMsg>(
      spawn, "my-voice",
      [speech = std::move(speech), input = std::move(input)](Sender<speech::VoiceJobMsg> tx,
                                                             const Progress& progress) mutable {
        speech->my_voice_job(std::move(input), std::move(tx), progress);
      },
      my_voice_final);
  // Reset before the start is checked, so a worker that cannot start does not leave the previous
  // job's progress beside the new error.
  job_stage = 0;
  job_fraction = 0;
  job_error.reset();
  job_phase = 0;
  download_progress.reset();
  making = false;
  making_progress = 0;
  if (!started) {
    job_error = started.error();
    return;
  }
  job = std::move(*started);
}

void MyVoiceRecorder::poll_job(const std::optional<std::filesystem::path>& folder) {
  if (!job) return;
  std::optional<speech::VoiceJobMsg::Finished> finished;
  while (auto msg = job->try_take()) {
    if (auto* stage = std::get_if<speech::VoiceJobMsg::Stage>(&msg->value)) {
      job_stage = stage->stage;
      job_fraction = stage->fraction;
      job_phase = static_cast<std::uint8_t>(std::min<std::uint32_t>(stage->stage, 1));
      if (stage->total) download_progress.emplace(stage->done, *stage->total);
      // A later stage with fraction 0 leaves `making` and its progress as they were.
      if (stage->stage >= 1 && stage->fraction > 0) {
        making = true;
        making_progress = static_cast<float>(std::clamp(stage->fraction, 0.0, 1.0));
      }
    } else {
      finished = std::get<speech::VoiceJobMsg::Finished>(msg->value);
    }
  }
  if (job->lost()) finished = speech::VoiceJobMsg::Finished{false, std::string(kMyVoiceEndedUnanswered)};
  if (!finished) return;
  job.reset();
  job_phase = 2;
  // On failure the takes, choice, name and consent stay, so the job can be started again from
  // them.
  if (!finished->ok) {
    // The user's own "Cancel" is no failure to show.
    if (finished->text != "cancelled") job_error = finished->text;
    return;
  }
  if (!finished->text.empty()) made_voice = finished->text;
  close();
  own_voice_confirmed = false;
  name_text.clear();
  chosen_takes.clear();
  // Walks `takes`, not the choice, so chosen voice-over takes outside it keep their files. The
  // rows go even without a folder, when no file is deleted.
  for (const auto& t : takes) delete_take_file(t.path, folder);
  takes.clear();
}

double chosen_total_ms(const MyVoiceRecorder& form, std::span<const TakeRow> rows) {
  double total = 0;
  // Summing over rows means a path entered twice in chosen_takes does not count double, and a
  // chosen path without a row adds nothing.
  for (const auto& r : rows)
    if (form.chosen(r.path)) total += r.duration_ms;
  return total;
}

MakeVoiceState make_voice_state(const MyVoiceRecorder& form, double chosen_total_ms) {
  // The first unmet condition gives the reason. Exactly 10000 ms passes: chosen takes of 6000 and
  // 4000 are enough, 6000 alone is not.
  if (form.recording()) return {false, "Stop the recording first"};
  if (chosen_total_ms < kMyVoiceLeastMs) return {false, "Record at least 10 seconds"};
  if (!form.own_voice_confirmed) return {false, "Confirm that it is your own voice"};
  return {true, {}};
}

std::string format_save_voice_error(const VoiceError& error) {
  return "Could not save your voice: " + error.with_causes();
}

}  // namespace cw::studio
