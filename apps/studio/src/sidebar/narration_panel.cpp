/*
 * Draws the narration controls for one frame and starts the jobs behind them. narration_panel
 * first derives a NarrationSettings snapshot from the project, then decides once where the running
 * job's row goes, and hands both down to the section functions. Choices of voice, language and
 * speed go back as document edits, so the sections keep showing the snapshot until the next frame
 * reads the project again. The job, the script and the last error live in e.narration_state, which
 * holds one job at a time; a failure is recorded with the control it belongs to and drawn beside
 * it.
 */
#include "sidebar/narration_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/core/unicode.hpp"
#include "cw/edits/voice_overs.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/drop_down.hpp"
#include "cw/ui/popup.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/own_voices.hpp"
#include "sidebar/panel_edits.hpp"
#include "sidebar/script_card.hpp"
#include "sidebar/time_forms.hpp"
#include "sidebar/voice/voice_pieces.hpp"
#include "sidebar/voice_chooser.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// Accepts the bare id or the prefix with its colon. Without the colon in the test, an id such as
// "my_voice_2" would match too; "el_my_voice" is not matched, because that one is looked up as a
// cloud voice.
bool is_own_voice(std::string_view id) {
  return id == "my_voice" || id.starts_with("my_voice:");
}

void set_voice(Editor& e, ui::Ui& ui, std::string voice) {
  e.apply(edits::commit(e.doc, [&](project::Project& p) { p.config.audio.cw_narration_voice = voice; }),
          frame_time(ui));
}

// The voice's name for the takes list.
std::string voice_name(const services::VoiceCatalog& catalog, const std::string& voice) {
  // Tries Kokoro, then the cloud voices, then own voices. An id that none of them claims is
  // returned unchanged, so the takes list still has something to print.
  if (auto k = speech::find_kokoro_voice(voice)) return std::string(k->name);
  if (auto c = catalog.find_cloud_voice(voice)) return c->name;
  if (is_own_voice(voice)) return catalog.voice_display_name(voice);
  return voice;
}

// Both members go together: preview_button treats a stream without a done flag as still playing,
// so dropping the flag alone would leave the button on "Stop".
void stop_preview(NarrationState& n) {
  n.preview_stream.reset();
  n.preview_done.reset();
}

// Drawn while a cloud voice is selected. The menu writes its pick into chosen, which starts equal
// to current, so a difference after the scope is the sign that the user picked another language.
void language_section(Editor& e, ui::Ui& ui, const NarrationSettings& s) {
  services::VoiceCatalog& catalog = *e.services.voices;
  ui::field_heading(ui, "Language");
  const std::string current = s.language.value_or("en");
  std::string chosen = current;
  ui.scope(
      ui::Layout::top_down(),
      [&](ui::Ui& box) {
        const ui::Response anchor = ui::secondary_button(box, s.language_name);
        ui::drop_down(box, "narration_language", anchor,
                      [&](ui::Ui& menu) { voice::narration_language_menu(menu, chosen); });
      },
      std::max(ui.available_size().x - 8, 1.0f));
  if (chosen != current) {
    catalog.spawn_voice_list_refresh();
    std::optional<std::string> code;
    // English is stored as no language at all, so "en" becomes an empty code here and turns back
    // into "en" through value_or above.
    if (chosen != "en") code = chosen;
    const auto voice = voice_for_language(catalog, s.cloud, code);
    // Language and voice go into one commit, so they change together. When voice_for_language
    // finds that the current voice still fits, it gives nothing and the stored voice stays.
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) {
                            p.config.audio.cw_narration_language = code;
                            if (voice) p.config.audio.cw_narration_voice = *voice;
                          }),
            frame_time(ui));
  }
  // s predates the edit above, so in the frame of a pick this hint still describes the previous
  // language.
  if (!s.language) {
    ui::hint_label(ui,
                   "Write the script in the language it should be read in; ElevenLabs reads 90+ languages.");
    return;
  }
  const auto voices = catalog.voices_for_language(s.language);
  // One voice with a language tag is enough to count as native narrators; a list of untagged
  // voices gets the text about accents instead.
  const bool native = std::ranges::any_of(voices, [](const auto& v) { return v.language.has_value(); });
  ui::hint_label(
      ui, native ? fmt::format("Write the script in {0}: these native {0} narrators read it as written, "
                               "not translated.",
                               s.language_name)
                 : fmt::format("Write the script in {0}: the voices read the script as written, not "
                               "translated. There are no native {0} narrators yet; these voices read "
                               "{0} with a natural {0} accent.",
                               s.language_name));
}

void voice_hint(Editor& e, ui::Ui& ui, const NarrationSettings& s) {
  ui.add_space(4);
  if (s.cloud) {
    ui::hint_label(ui,
                   fmt::format("{}, {}. Studio quality, read online.", s.cloud->name, s.cloud->description));
    return;
  }
  if (is_own_voice(s.voice))
    ui::hint_label(
        ui, fmt::format("{}: your own voice, free and private, read on this computer by Chatterbox Turbo.",
                        e.services.voices->voice_display_name(s.voice)));
  else
    ui::hint_label(ui, "Free and private: read on this computer, works offline.");
  // The stored language outlives a switch from a cloud voice to one on this computer, and
  // language_section is hidden then, so this line explains why the language has no effect.
  if (s.language)
    ui::hint_label(
        ui, fmt::format("The voices on this computer read English. Switch to ElevenLabs to narrate in {}.",
                        s.language_name));
}

void preview_button(Editor& e, ui::Ui& ui, const NarrationSettings& s) {
  NarrationState& n = e.narration_state;
  ui.add_space(4);
  // A preview that ran to its end keeps its stream, so the done flag decides. The value is taken
  // before the click is handled: a click while playing stops the sound and starts nothing,
  // otherwise it clears the finished stream and starts a new preview.
  const bool playing = n.preview_stream && !(n.preview_done && n.preview_done->load());
  ui::Response r;
  ui.scope(ui::Layout::left_to_right(), [&](ui::Ui& row) {
    row.set_enabled(!n.busy());
    r = ui::secondary_button(row, playing ? "Stop" : "Preview");
    row.hover_text(r, "Hear a line in this voice");
  });
  if (r.clicked && !n.busy()) {
    stop_preview(n);
    if (!playing) start_voice_preview(e, s);
  }
}

void speed_row(Editor& e, ui::Ui& ui, const NarrationSettings& s) {
  double speed = s.speed;
  const ui::SliderRowResult r = ui::slider_row(ui, "Speed", speed, 0.7, 1.3, 1.0, "×");
  // The project receives the nearest multiple of 0.05, not the raw slider value: 1.13 * 20 = 22.6,
  // rounded to 23, stored as 1.15. Keep this in step with stored_narration_speed.
  slider_edit(e, ui, r.response, r.reset, true,
              [&](project::Project& p) { p.config.audio.cw_narration_speed = std::round(speed * 20) / 20; });
}

// Shows one of four states, tested in this order: the running download's row, the reason the model
// is unavailable, the installed model with its remove button, or the offer to download. The row
// comes first so that no button competes with a running download.
void voice_model_section(Editor& e, ui::Ui& ui, bool row_here) {
  NarrationState& n = e.narration_state;
  speech::SpeechServices& speech = *e.services.speech;
  ui::field_heading(ui, "Voice model");
  // Decimal megabytes, so 1,000,000 bytes count as 1 MB.
  const double mb = static_cast<double>(speech.kokoro_download_size()) / 1'000'000;
  if (row_here) {
    narration_job_row(e, ui);
    return;
  }
  // A build without on-device voices says so before the click, and names no
  // size for a download it cannot make.
  if (const std::optional<std::string> reason = speech.unavailable_reason()) {
    voice::unavailable_button(ui, "Download voice model", "Kokoro, the on-device voice model,", *reason);
    return;
  }
  if (speech.kokoro_model_installed()) {
    ui::hint_label(ui, fmt::format("Kokoro is downloaded ({:.0f} MB) and works offline.", mb));
    if (voice::remove_download_button(ui, !n.busy()) && !n.busy()) {
      // The preview is stopped before the model's files are removed. The old error is cleared
      // first, so that an error left afterwards comes from this removal; an empty result means it
      // worked.
      stop_preview(n);
      n.error.reset();
      if (auto failed = speech.remove_kokoro_model())
        set_narration_error(n, NarrationControl::VoiceModel, std::move(*failed));
    }
    narration_failure_line(n, ui, NarrationControl::VoiceModel);
    return;
  }
  ui::hint_label(ui,
                 fmt::format("Kokoro, about {:.0f} MB, is downloaded once. Without it, the first narration "
                             "downloads it.",
                             mb));
  if (ui::primary_button(ui, "Download voice model").clicked && !n.busy()) start_model_download(e);
  narration_failure_line(n, ui, NarrationControl::VoiceModel);
}

void add_row(Editor& e, ui::Ui& ui, const NarrationSettings& s, bool row_here) {
  NarrationState& n = e.narration_state;
  // A script of nothing but white space counts as empty. The flag is tested again next to the
  // click, so a disabled button cannot start a reading.
  const bool enabled = !n.busy() && !unicode::trim_white_space(n.script).empty();
  if (voice::add_narration_button(ui, enabled, e.playhead_ms) && enabled) {
    // The playhead is a position on the edited timeline, while the request takes a position in the
    // source, so it is mapped through the session's segments first.
    const auto source = engine::timeline_to_source(e.session->segments(), e.playhead_ms);
    spawn_narration_reading(n, e.folder,
                            {voice::add_narration_request(n.script, s.voice, s.speed, s.language, source)},
                            NarrationControl::Add, *e.services.voices, e.services.speech, e.services.spawn);
  }
  if (row_here) narration_job_row(e, ui);
  narration_failure_line(n, ui, NarrationControl::Add);
}

void takes_list(Editor& e, ui::Ui& ui, const NarrationSettings& s, bool row_here) {
  NarrationState& n = e.narration_state;
  // Without a scene there is nowhere to look for takes, and the job row is skipped as well.
  if (e.project().scenes.empty()) return;
  const auto takes = edits::narration_takes(e.project());
  if (!takes.empty()) {
    ui::field_heading(ui, "Narration takes");
    const std::string name = voice_name(*e.services.voices, s.voice);
    // Compares with the voice in effect now. With three takes and one read by another voice the
    // line says "1 of 3 takes use another voice."; with none differing it names the common voice.
    const auto other =
        std::ranges::count_if(takes, [&](const edits::NarrationTake& t) { return t.voice != s.voice; });
    if (other > 0)
      ui::hint_label(ui, fmt::format("{} of {} takes use another voice.", other, takes.size()));
    else
      ui::hint_label(
          ui, fmt::format("{} take{} read by {}. Select one on the timeline to change its script or voice.",
                          takes.size(), takes.size() == 1 ? "" : "s", name));
    if (voice::read_all_button(ui, name, !n.busy()) && !n.busy())
      spawn_narration_reading(
          n, e.folder, voice::read_all_requests(e.project(), s.voice, s.speed, s.language),
          NarrationControl::ReadAll, *e.services.voices, e.services.speech, e.services.spawn);
    narration_failure_line(n, ui, NarrationControl::ReadAll);
  }
  // Outside the test for takes, so the row of a running job shows even when the list is empty.
  if (row_here) narration_job_row(e, ui);
}

}  // namespace

// Reads the project without changing it. A stored voice that nothing recognises is replaced by the
// fallback in the snapshot alone, so the stored choice takes effect again once the catalogue knows
// it.
NarrationSettings narration_settings(const Editor& e) {
  const auto& audio = e.project().config.audio;
  const services::VoiceCatalog& catalog = *e.services.voices;
  NarrationSettings s;
  s.voice = std::string(speech::kFallbackVoice);
  if (const auto& stored = audio.cw_narration_voice) {
    // An own voice needs both the right form of id and an entry in the catalogue, so the id of a
    // deleted voice falls back.
    const bool known = speech::find_kokoro_voice(*stored) ||
                       (is_own_voice(*stored) && catalog.find_voice(*stored)) ||
                       catalog.find_cloud_voice(*stored);
    if (known) s.voice = *stored;
  }
  // Looked up from the resolved voice, not the stored one, so cloud and voice agree even after the
  // fallback.
  s.cloud = catalog.find_cloud_voice(s.voice);
  s.speed = voice::narration_speed(e.project());
  s.language = project::AudioConfig::narration_language(audio);
  if (!s.language)
    s.language_name = "English";
  else if (auto l = services::find_narration_language(*s.language))
    s.language_name = std::string(l->name);
  else
    s.language_name = *s.language;
  return s;
}

// Rounds to twentieths: 0.93 * 20 = 18.6, rounded to 19, gives 0.95.
double stored_narration_speed(double speed) {
  return std::round(speed * 20) / 20;
}

// The order of the tests decides. A model download wins over everything else, whether it was
// started on its own (stage 0) or runs inside another job, which shows as progress of kind 0 with
// done below total. When done reaches total, the row moves to the place of the job itself.
JobRowPlace job_row_place(const NarrationState& job, const std::optional<std::string>& selected_take) {
  if (!job.job) return JobRowPlace::Nowhere;
  const auto& p = job.progress;
  if (job.stage == 0 || (p && p->kind == 0 && p->has_total && p->done < p->total))
    return JobRowPlace::VoiceModel;
  // The first test is needed because two empty optionals compare equal: without it, a job with no
  // reading_take would lose its row whenever no take is selected.
  if (job.reading_take && job.reading_take == selected_take) return JobRowPlace::Nowhere;
  if (job.stage == 1) return JobRowPlace::UnderPreview;
  if (job.count == 1 && !job.reading_take) return JobRowPlace::UnderAdd;
  return JobRowPlace::UnderTakes;
}

// Returns nothing when the current voice can stay. For English, a tagged voice must go. For "de",
// a voice tagged "fr" must go, one tagged "de" stays, and an untagged one goes only if the list
// for "de" has a tagged voice. The replacement is the first voice in the list, or "el_eric" if the
// list is empty.
std::optional<std::string> voice_for_language(const services::VoiceCatalog& catalog,
                                              const std::optional<services::CloudVoice>& current,
                                              const std::optional<std::string>& code) {
  const auto voices = catalog.voices_for_language(code);
  const std::optional<std::string> tag = current ? current->language : std::nullopt;
  bool changes = false;
  if (!code)
    changes = tag.has_value();
  else
    changes = (tag && *tag != *code) ||
              (!tag && std::ranges::any_of(voices, [](const auto& v) { return v.language.has_value(); }));
  if (!changes) return std::nullopt;
  return voices.empty() ? std::string("el_eric") : voices.front().id;
}

namespace {

// Shared start for the preview and the model download. While a job runs it returns without
// touching any state, so the running job keeps its progress and place.
template <typename Body>
void start_panel_job(Editor& e, unsigned stage, NarrationControl control, std::string name, Body body) {
  NarrationState& n = e.narration_state;
  if (n.job) return;
  auto job = start_voice_job<speech::NarrationMsg>(e.services.spawn, std::move(name), std::move(body),
                                                   narration_final);
  // Clears what an earlier job left, since job_row_place reads these fields. This happens before
  // the failure check because set_narration_error must come after error.reset(), or its message
  // would be lost.
  n.progress.reset();
  n.error.reset();
  n.stage = stage;
  n.count = 0;
  n.reading_take.reset();
  n.control = control;
  n.all_cloud = false;
  if (!job) {
    set_narration_error(n, control, job.error());
    return;
  }
  n.job = std::move(*job);
}

}  // namespace

void start_voice_preview(Editor& e, const NarrationSettings& s) {
  // Stage 1 is what job_row_place maps to the row under the preview button. The lambda owns its
  // copies of the voice and language because s belongs to the frame, and it is mutable so that
  // they can be moved out, which makes it good for a single run.
  start_panel_job(e, 1, NarrationControl::Preview, "voice-preview",
                  [speech = e.services.speech, voice = s.voice, language = s.language, speed = s.speed](
                      Sender<speech::NarrationMsg> tx, const Progress& progress) mutable {
                    speech->voice_preview_job(std::move(voice), std::move(language), speed, std::move(tx),
                                              progress);
                  });
}

void start_model_download(Editor& e) {
  // Stage 0 sends the row to the voice model section.
  start_panel_job(e, 0, NarrationControl::VoiceModel, "voice-model",
                  [speech = e.services.speech](Sender<speech::NarrationMsg> tx, const Progress& progress) {
                    speech->kokoro_download_job(std::move(tx), progress);
                  });
}

void narration_panel(Editor& e, ui::Ui& ui) {
  NarrationState& n = e.narration_state;
  const NarrationSettings s = narration_settings(e);
  ui::field_heading(ui, "Narration");
  ui::hint_label(
      ui,
      "An AI voice reads what you write. Each reading is a voice-over take with captions. The agent "
      "narrates with the same voice and speed.");
  // Decided once per frame, so the row is drawn in at most one place. A job started by a button
  // further down gets its row from the next frame on.
  const JobRowPlace place = job_row_place(n, e.selection.voice_over);

  if (s.cloud) language_section(e, ui, s);
  ui::field_heading(ui, "Voice");
  if (auto picked = voice_list(ui, *e.services.voices, "panel", s.voice, true, false, s.language))
    set_voice(e, ui, std::move(*picked));
  if (!s.cloud)
    if (auto picked = my_voice_list_panel(e, ui, s.voice)) set_voice(e, ui, std::move(*picked));
  voice_hint(e, ui, s);
  preview_button(e, ui, s);
  if (place == JobRowPlace::UnderPreview) narration_job_row(e, ui);
  narration_failure_line(n, ui, NarrationControl::Preview);
  speed_row(e, ui, s);
  const bool row_in_model = place == JobRowPlace::VoiceModel;
  // Cloud and own voices do not use Kokoro, so the section is hidden for them, unless the job row
  // belongs there: a download must stay visible after the user switches to another voice.
  if ((!s.cloud && !is_own_voice(s.voice)) || row_in_model) voice_model_section(e, ui, row_in_model);

  ui::field_heading(ui, "Script");
  script_card(ui, n.script, "Type what the voice should say…");
  ui::hint_label(ui, "A blank line makes a longer pause. Numbers like 2× or 1.5 are read out.");
  ui.add_space(6);
  add_row(e, ui, s, place == JobRowPlace::UnderAdd);
  takes_list(e, ui, s, place == JobRowPlace::UnderTakes);
}

}  // namespace cw::studio
