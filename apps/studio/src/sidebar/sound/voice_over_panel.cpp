/*
 * Draws the panel of the selected voice-over take. voice_over_panel finds the take on the
 * timeline, offers volume, mute, boost and the split, move and delete actions, and then one of two
 * sections: voice and script for a take read by a synthetic voice, enhancement for the others.
 * Edits find their take by id, and it is looked up again after steps that may have replaced or
 * removed it, so carry no pointer across an edit. Narration and enhancement run as jobs kept in
 * the Editor; this code starts them and shows their progress and errors for the take they belong
 * to.
 */
#include "sidebar/sound/voice_over_panel.hpp"

#include <algorithm>
#include <cmath>

#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/spinner.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/voice_commands.hpp"
#include "fmt/format.h"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/panel_edits.hpp"
#include "sidebar/script_card.hpp"
#include "sidebar/sound/boost_control.hpp"
#include "sidebar/time_forms.hpp"
#include "sidebar/voice/panel_pieces.hpp"
#include "sidebar/voice/voice_pieces.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// Looks in the first scene only. The pointer leads into the project's own list, so it is good only
// until the project changes; null means no scene or no such id.
const project::VoiceOver* take_of(const project::Project& p, std::string_view id) {
  if (p.scenes.empty()) return nullptr;
  const auto& takes = p.scenes.front().voice_overs;
  auto it = std::find_if(takes.begin(), takes.end(), [&](const project::VoiceOver& t) { return t.id == id; });
  return it == takes.end() ? nullptr : &*it;
}

project::VoiceOver* take_of(project::Project& p, std::string_view id) {
  // as_const picks the read-only overload; without it the function would call itself forever.
  // Casting const away is allowed because p came in as non-const.
  return const_cast<project::VoiceOver*>(take_of(std::as_const(p), id));
}

// The change runs on the project that commit hands in, so the take is found there by id and not
// through a pointer from the drawn project. If the id is gone, nothing is changed.
void edit_take(Editor& e, ui::Ui& ui, const std::string& id,
               ui::FunctionRef<void(project::VoiceOver&)> change) {
  e.apply(edits::commit(e.doc,
                        [&](project::Project& p) {
                          if (project::VoiceOver* t = take_of(p, id)) change(*t);
                        }),
          frame_time(ui));
}

std::string voice_name(const services::VoiceCatalog& catalog, std::string_view id,
                       std::string_view fallback) {
  if (auto v = catalog.find_cloud_voice(id)) return v->name;
  return std::string(fallback);
}

std::string stored_script(const project::VoiceOver& take) {
  const json::Value* text = take.source.get("text");
  return text && text->is_string() ? text->as_string() : std::string();
}

// The voice and the script of a take read by a synthetic voice.
void ai_voice_section(Editor& e, ui::Ui& ui, const std::string& id) {
  const project::VoiceOver* take = take_of(e.project(), id);
  if (take == nullptr) return;
  const std::string voice_id = take->kokoro_voice().value_or(std::string());
  const std::string stored = stored_script(*take);
  const std::optional<std::string> language =
      project::AudioConfig::narration_language(e.project().config.audio);
  const bool idle = !e.narration_state.busy();
  ui.add_space(8);
  ui::field_heading(ui, "AI voice");
  std::optional<voice::ReadAgain> request;
  voice::narration_take_voice_picker(ui, *e.services.voices, idle, id, voice_id, language, request, stored);
  ui::field_heading(ui, "Script");
  // The draft is kept between frames and filled from the stored script when another take is
  // selected. Edits not yet read last while the same take stays selected, and are dropped on a
  // switch to another synthetic take.
  if (!e.voice_over_script || e.voice_over_script->take != id)
    e.voice_over_script = VoiceOverScriptEdit{id, stored};
  script_card(ui, e.voice_over_script->script, "What the voice says");
  const std::string edited = e.voice_over_script->script;
  voice::read_again_button(ui, edited, request, voice_id, voice::read_again_enabled(edited, stored, !idle));
  if (request) {
    if (const project::VoiceOver* now = take_of(e.project(), id))
      start_narration(e, {voice::read_again_request(*request, *now, e.project())});
  }
  NarrationState& job = e.narration_state;
  // While the voice model downloads, the narration panel shows it; here
  // only the reading.
  if (job.busy() && job.reading_take == id && job.stage != 0) narration_job_row(e, ui);
  narration_failure_line(job, ui, NarrationControl::ReadAgain, id);
}

}  // namespace

// Anything that is not a cloud voice's id counts as a clean-up, an id no longer in the catalog
// included.
std::string enhancement_status_text(const services::VoiceCatalog& catalog, std::string_view enhancement) {
  if (auto v = catalog.find_cloud_voice(enhancement)) return fmt::format("Re-voiced as {}", v->name);
  return "Cleaned up";
}

std::string enhance_job_text(const services::VoiceCatalog& catalog, const EnhanceJob& job) {
  std::string text = job.voice ? fmt::format("ElevenLabs is re-voicing it as {}\u2026",
                                             voice_name(catalog, *job.voice, "another voice"))
                               : std::string("ElevenLabs is cleaning up the voice-over\u2026");
  if (job.progress.reported && job.progress.parts >= 2) {
    const std::uint64_t n = job.progress.parts;
    // part counts from 0, so part 0 of 3 reads 1 of 3; the cap keeps a part equal to the total
    // from reading 4 of 3.
    text += fmt::format(" {} of {}", std::min(job.progress.part + 1, n), n);
  }
  return text;
}

void enhancement_section(Editor& e, ui::Ui& ui, const std::string& take_id, double start_ms, double end_ms) {
  const ui::Palette p = ui::active_palette();
  const project::VoiceOver* take = take_of(e.project(), take_id);
  if (take == nullptr || take->kokoro_voice()) return;
  const services::VoiceCatalog& catalog = *e.services.voices;
  const std::optional<std::string> enhancement = take->enhancement();
  const std::string original = take->original_file();
  // The decoded length of the file is preferred; while the preview has none, the take's span on
  // the timeline stands in.
  std::optional<double> decoded;
  if (e.preview_audio) decoded = e.preview_audio->decoded_duration_ms(take->file_name);
  const double length = decoded.value_or(end_ms - start_ms);

  ui.add_space(8);
  ui::field_heading(ui, "Enhance with ElevenLabs");
  ui::hint_label(ui,
                 "Keeps your timing, delivery and accent. Clean up takes out background noise, echo and hum; "
                 "Re-voice says it in a studio voice. The recording is kept.");
  if (enhancement &&
      voice::use_original_row(ui, enhancement_status_text(catalog, *enhancement), p[Role::text], original)) {
    // Every piece of a split take plays the file: each goes back.
    use_original_take(e, take_id, frame_time(ui));
    return;
  }

  // The key holds the take's id, so each take remembers its own choice between frames.
  const std::string key = fmt::format(
      "{}\x1f"
      "enhance_mode\x1f{}",
      ui.id(), take_id);
  // The first choice found wins: what was kept from an earlier frame, then the voice already
  // applied, then a clean-up with the first cloud voice preselected, or an empty id if there are
  // none.
  EnhanceChoice choice;
  if (const EnhanceChoice* kept = ui.ctx().memory_get<EnhanceChoice>(key)) {
    choice = *kept;
  } else if (enhancement && catalog.find_cloud_voice(*enhancement)) {
    choice = {true, *enhancement};
  } else {
    const auto voices = catalog.cloud_voices();
    choice = {false, voices.empty() ? std::string() : voices.front().id};
  }
  // True for a job on any take, so a second enhancement cannot be started here while one runs; the
  // progress below shows just for the job's own take.
  const bool running = e.voice_enhance.job.has_value();
  voice::enhance_mode_choice(ui, !running, choice.revoice, choice.voice, catalog, p[Role::text_muted]);
  ui.ctx().memory_put<EnhanceChoice>(key, choice);

  const std::string label =
      choice.revoice ? fmt::format("Re-voice as {}", voice_name(catalog, choice.voice, "this voice"))
                     : std::string("Clean up voice-over");
  // An applied clean-up is stored as the word clean, a re-voice as the voice's id. A take stored
  // as clean is therefore already done for a clean-up, yet open for a re-voice.
  const bool already = enhancement && *enhancement == (choice.revoice ? choice.voice : std::string("clean"));
  ui.add_space(4);
  // A build without the cloud service says so before the click.
  const std::optional<std::string> unavailable = catalog.unavailable_reason();
  if (unavailable) {
    voice::unavailable_button(ui, label, choice.revoice ? "Re-voicing" : "Clean up", *unavailable);
  } else if (voice::studio_voice_controls(ui, label, length, already, !already && !running))
    start_take_enhancement(e, take_id,
                           choice.revoice ? std::optional<std::string>(choice.voice) : std::nullopt);

  if (e.voice_enhance.job && e.voice_enhance.take == take_id) {
    const std::string text = enhance_job_text(catalog, e.voice_enhance);
    ui.add_space(4);
    ui.horizontal([&](ui::Ui& row) {
      ui::spinner(row);
      ui::hint_label(row, text);
    });
    if (ui::secondary_button(ui, "Cancel").clicked && e.voice_enhance.job) e.voice_enhance.job->stop();
  }
  if (e.voice_enhance.error && e.voice_enhance.error->first == take_id) {
    ui.add_space(6);
    ui.label(e.voice_enhance.error->second, 13, p[Role::danger]);
  }
}

void voice_over_panel(Editor& e, ui::Ui& ui) {
  if (!e.selection.voice_over || e.project().scenes.empty()) return;
  const std::string id = *e.selection.voice_over;
  const auto placed = engine::placed_voice_overs(e.project().scenes.front(), e.session->timeline);
  auto at = std::find_if(placed.begin(), placed.end(),
                         [&](const engine::PlacedVoiceOver& t) { return t.id == id; });
  if (at == placed.end()) {
    // Deleted, or outside the video: never a stale take.
    e.selection.voice_over.reset();
    return;
  }
  const engine::PlacedVoiceOver take = *at;
  const EditorTime now = frame_time(ui);
  ui::field_heading(ui, "Voice-over");
  ui::hint_label(ui, fmt::format("{} \u2013 {} on the timeline", format_precise_time(take.timeline_start_ms),
                                 format_precise_time(take.timeline_end_ms)));
  const project::VoiceOver* stored = take_of(e.project(), id);
  double volume = stored ? stored->volume : 1.0;
  const ui::SliderRowResult vr = ui::slider_row(ui, "Volume", volume, 0, 2, 1, "");
  // The slider works on a local copy; slider_edit is given the change that writes it into the
  // project's take.
  slider_edit(e, ui, vr.response, vr.reset, true, [&](project::Project& p) {
    if (project::VoiceOver* t = take_of(p, id)) t->volume = volume;
  });
  bool mute = take.disabled;
  if (ui::toggle_row(ui, "Mute", "", mute))
    edit_take(e, ui, id, [&](project::VoiceOver& t) { t.is_disabled = mute; });
  // The edit must come before the reload, which is handed the project as it then stands. Without a
  // preview the value is just stored.
  if (const auto boost = boost_control(ui, take.boost_db)) {
    edit_take(e, ui, id, [&](project::VoiceOver& t) { t.cw_boost_db = *boost; });
    if (e.preview_audio)
      e.preview_audio->reload(PreviewProject{e.project(), *e.session, e.session->folder()});
  }
  switch (voice::voice_over_take_actions(ui, take.timeline_start_ms, take.timeline_end_ms, e.playhead_ms)) {
    case voice::TakeAction::Split:
      e.split_voice_over_take_at(id, e.playhead_ms, now);
      break;
    case voice::TakeAction::MoveToPlayhead:
      move_voice_over_to_playhead(e, id, now);
      break;
    case voice::TakeAction::Delete:
      e.delete_selection(now);
      // The deleted take must not be looked for again, so the rest of the panel is skipped.
      return;
    case voice::TakeAction::None:
      break;
  }
  ui::hint_label(
      ui,
      "Drag the take along the voice-over lane to move it, or drag its edges to trim it. Split it (S) "
      "to cut out a part: select the piece and press \u232b. It stays with the frame it starts on when "
      "you cut or speed up clips before it.");
  // A split, a move or an edit above may have changed the project, so the take is looked up afresh
  // before its section is chosen.
  const project::VoiceOver* now_take = take_of(e.project(), id);
  if (now_take == nullptr) return;
  if (now_take->kokoro_voice()) {
    ai_voice_section(e, ui, id);
  } else {
    enhancement_section(e, ui, id, take.timeline_start_ms, take.timeline_end_ms);
  }
}

}  // namespace cw::studio
