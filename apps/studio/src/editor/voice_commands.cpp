/*
 * Applies voice edits through Editor::apply and drives the voice jobs that feed them. The start
 * functions hand the editor's job state and services to the helpers that launch a job. Once per
 * frame poll_voice_jobs takes what has finished, drops results whose file name is refused, passes
 * the rest to place_narration_results or apply_enhanced_take, and returns when to look again.
 * stop_voice_jobs ends the same jobs in two rounds, first asking and then joining. The state
 * between calls lives in the Editor, so nothing here outlasts a call.
 */
#include "editor/voice_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "cw/edits/voice_overs.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/platform/app_folders.hpp"
#include "editor/job_results.hpp"

namespace cw::studio {

namespace {

// Repaints while a job runs; the form's meter and capture want more.
constexpr double job_repaint_s = 0.15;
constexpr double recording_repaint_s = 0.05;
// The my-voice job's last stage, after which nothing more is shown.
constexpr std::uint32_t my_voice_final_stage = 2;

// Only asks the job to end. The optional keeps it, so the join is left to the later reset.
template <typename Job>
void cancel(std::optional<Job>& job) {
  if (job) job->stop();
}

void keep_soonest(std::optional<double>& repaint, bool wanted, double after) {
  if (wanted) repaint = std::min(repaint.value_or(after), after);
}

}  // namespace

// Takes are anchored in source time, so the playhead's timeline position is mapped back through
// the session's timeline first.
bool move_voice_over_to_playhead(Editor& e, std::string_view take_id, EditorTime now) {
  const double source = engine::timeline_to_source(e.session->timeline, e.playhead_ms).value_or(0.0);
  return e.apply(edits::move_take(e.doc, take_id, source), now);
}

bool place_narration_results(Editor& e, std::span<const speech::NarrationResult> results, EditorTime now) {
  std::vector<edits::Reading> readings;
  readings.reserve(results.size());
  for (const speech::NarrationResult& r : results)
    readings.push_back({r.file_name, r.text, r.voice, r.replace, r.duration_ms, r.at_source_ms});
  const edits::Result r = edits::place_readings(e.doc, readings);
  const bool changed = e.apply(r, now);
  // Depends on the edit naming a take, not on changed. It follows apply, so the editor has taken
  // the edit in before the selection points at it.
  if (r.added) e.select_voice_over(*r.added);
  return changed;
}

bool apply_enhanced_take(Editor& e, const EnhanceDone& done, EditorTime now) {
  if (!e.apply(edits::switch_take_to_enhanced(e.doc, done.take_file, done.new_file, done.kind), now)) {
    e.set_status("The voice-over was deleted while ElevenLabs was working on it", now);
    return false;
  }
  // done.kind is also looked up as a cloud voice's id. A kind that finds a voice is reported as a
  // re-voicing by name, any other as a clean-up.
  const auto voice = e.services.voices ? e.services.voices->find_cloud_voice(done.kind) : std::nullopt;
  e.set_status(
      voice ? fmt::format("Re-voiced the voice-over as {}", voice->name) : "Cleaned up the voice-over", now);
  return true;
}

bool use_original_take(Editor& e, std::string_view take_id, EditorTime now) {
  return e.apply(edits::use_original_take(e.doc, take_id), now);
}

bool reset_camera_grade(Editor& e, EditorTime now) {
  return e.apply(edits::reset_camera_grade(e.doc), now);
}

// Needs services.voices to be set, since it is dereferenced here; the enhancement and removal
// starters pass the pointer on as it is.
void start_narration(Editor& e, std::vector<speech::NarrationRequest> requests) {
  const EditorServices& s = e.services;
  spawn_narration_reading(e.narration_state, e.folder, std::move(requests), NarrationControl::ReadAgain,
                          *s.voices, s.speech, s.spawn);
}

void start_take_enhancement(Editor& e, const std::string& take_id, std::optional<std::string> voice) {
  const EditorServices& s = e.services;
  start_enhancement(e.voice_enhance, e.project(), e.folder, take_id, std::move(voice), s.voices, s.spawn);
}

void remove_studio_voice(Editor& e) {
  start_studio_voice_removal(e.studio_voice, e.services.voices, e.services.spawn);
}

void make_my_voice(Editor& e) {
  e.my_voice.make_voice(e.services.speech, e.services.spawn);
}

std::optional<double> poll_voice_jobs(Editor& e, EditorTime now) {
  if (auto results = poll_narration_job(e.narration_state)) {
    // A reading's file becomes a take's only as one name inside voiceovers/.
    std::erase_if(*results, [](const speech::NarrationResult& r) {
      return !take_file_name_allowed(r.file_name, "narration reading");
    });
    // Refused readings are already gone from the list, and the others are still placed together.
    // With none left no edit is made, so no empty step can arise.
    if (!results->empty()) place_narration_results(e, *results, now);
  }
  if (auto done = poll_enhance_job(e.voice_enhance)) {
    // A refused file name drops the result before any edit, so the takes keep the file they have.
    if (take_file_name_allowed(done->new_file, "voice enhancement")) apply_enhanced_take(e, *done, now);
  }
  poll_studio_voice_job(e.studio_voice);
  MyVoiceRecorder& form = e.my_voice;
  if (form.job) form.poll_job(platform::my_voice_folder());
  // The form's meter lives as long as the form is on screen.
  if (form.meter && !form.recording() && form.last_drawn && now - *form.last_drawn > 0.5) {
    form.meter.reset();
    form.level_history.clear();
  }

  // Stays empty when nothing runs, and the frame then asks for no repaint on behalf of the voice
  // jobs. With a narration busy and the form recording, 0.15 is kept first and then lowered to
  // 0.05.
  std::optional<double> repaint;
  keep_soonest(repaint, e.narration_state.busy() || e.narration_state.preview_stream != nullptr,
               job_repaint_s);
  keep_soonest(repaint, e.voice_enhance.job.has_value() || e.studio_voice.busy(), job_repaint_s);
  keep_soonest(repaint, form.recording() || form.meter.has_value(), recording_repaint_s);
  // A job in its final stage may still be held by the form, so its presence alone must not keep
  // the window repainting.
  keep_soonest(repaint, form.job && form.job_stage != my_voice_final_stage, job_repaint_s);
  return repaint;
}

void stop_voice_jobs(Editor& e) {
  // Every flag first, so the workers wind down together and the joins
  // below wait for the slowest one only.
  cancel(e.narration_state.job);
  cancel(e.voice_enhance.job);
  cancel(e.studio_voice.job);
  cancel(e.my_voice.job);
  e.narration_state.job.reset();
  e.narration_state.preview_stream.reset();
  e.voice_enhance.job.reset();
  e.studio_voice.job.reset();
  e.my_voice.close();
  e.my_voice.job.reset();
}

}  // namespace cw::studio
