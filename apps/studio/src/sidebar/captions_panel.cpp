/*
 * Draws the captions panel, saves captions to a file and builds the function that starts a
 * transcription. Each frame captions_panel asks captions_block what there is to caption, shows the
 * transcription controls or a hint, and adds the style rows once caption lines exist. Style
 * changes are commits handed to the editor. Slow work runs elsewhere: an export occupies
 * e.captions_export until poll_captions_export empties it, and e.transcription holds the speech
 * job, whose presence decides between the start button and the progress line.
 */
#include "sidebar/captions_panel.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/captions.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/spinner.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/job_results.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/panel_edits.hpp"
#include "sidebar/transcription_options.hpp"
#include "sidebar/voice/voice_pieces.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;

namespace {

constexpr std::string_view kHighlight = "highlight";

// A recorder of type microphone counts only with at least one session, so one that is listed but
// recorded nothing gives false, as does a package without recording metadata.
bool recorded_microphone(const Editor& e) {
  const auto& meta = e.session->package.recording_metadata;
  if (!meta) return false;
  for (const auto& r : meta->recorders)
    if (r.type == "microphone" && !r.sessions.empty()) return true;
  return false;
}

// A segmented choice over `labels` whose click writes through `write` as one edit.
template <typename Write>
void choice_row(Editor& e, ui::Ui& ui, std::string_view heading, std::size_t selected,
                const std::vector<std::string>& labels, Write write) {
  // The picked index is handed to `write`, which looks up its value by it, so labels and values
  // must stay in the same order.
  ui::field_heading(ui, heading);
  if (auto picked = ui::segmented_choice(ui, selected, labels))
    e.apply(edits::commit(e.doc, [&](project::Project& p) { write(p.config.captions, *picked); }),
            frame_time(ui));
}

// An unlisted value yields `fallback`, which only decides the button shown as selected; the stored
// value stays until the user picks.
template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& values, std::string_view v,
                     std::size_t fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == v) return i;
  return fallback;
}

void style_block(Editor& e, ui::Ui& ui) {
  // A copy, because a commit in one row can change the project while later rows are still being
  // drawn. They go by the values from the start of the frame, so picking Highlight brings up its
  // own rows on the next frame.
  const project::CaptionsConfig c = e.project().config.captions;  // as the frame began
  const bool highlight = c.cw_style && *c.cw_style == kHighlight;
  ui.add_space(8);
  choice_row(e, ui, "Style", highlight ? 1 : 0, {"Boxed", "Highlight"},
             [](project::CaptionsConfig& k, std::size_t i) {
               if (i == 1) {
                 k.cw_style = std::string(kHighlight);
                 k.font = "heavy";
                 k.color = "#ffffff";
                 k.position01 = {0.5, 0.5};
                 k.words_reveal = "line-by-line";
               } else {
                 // Highlight is a preset that also overwrites font, colour, position and word
                 // reveal. Going back undoes just the heavy font: a serif font picked in the
                 // meantime stays, and so do the position, colour and word reveal.
                 k.cw_style.reset();
                 if (k.font == "heavy") k.font = "sans-serif";
               }
             });
  bool show = c.enable_transcript;
  if (ui::toggle_row(ui, "Show captions", "", show))
    e.apply(edits::commit(e.doc, [&](project::Project& p) { p.config.captions.enable_transcript = show; }),
            frame_time(ui));
  bool labels = c.show_sound_labels;
  if (ui::toggle_row(ui, "Sound labels", "Show labels such as [music].", labels))
    e.apply(edits::commit(e.doc, [&](project::Project& p) { p.config.captions.show_sound_labels = labels; }),
            frame_time(ui));
  slider_setting(e, ui, "Caption size", c.size_ratio, 0.05, 0.125, 0.05, "", 1,
                 [](project::Project& p, double v) { p.config.captions.size_ratio = v; });

  // Static, so the lambda can index it without a capture; the same holds for the lists below.
  static constexpr std::array<std::string_view, 4> fonts = {"sans-serif", "heavy", "serif", "mono"};
  choice_row(e, ui, "Font style", index_of(fonts, c.font, 0), {"Sans", "Bold", "Serif", "Mono"},
             [](project::CaptionsConfig& k, std::size_t i) { k.font = std::string(fonts[i]); });

  if (!highlight) {
    choice_row(e, ui, "Color", c.color == "#000000" ? 1 : 0, {"Light", "Dark"},
               [](project::CaptionsConfig& k, std::size_t i) {
                 // Text and background are set as a pair so that they stay opposite: Dark is black
                 // on white, Light is white on black.
                 k.color = i == 1 ? "#000000" : "#ffffff";
                 k.background_color = i == 1 ? "#ffffff" : "#000000";
               });
  } else {
    static constexpr std::array<std::string_view, 4> colors = {"#fa4a32", "#ffd60a", "#32d74b", "#0a84ff"};
    choice_row(e, ui, "Highlight", index_of(colors, c.cw_highlight_color.value_or(""), 0),
               {"Red", "Yellow", "Green", "Blue"}, [](project::CaptionsConfig& k, std::size_t i) {
                 k.cw_highlight_color = std::string(colors[i]);
               });
    choice_row(e, ui, "Highlight as", c.cw_highlight_box == true ? 1 : 0, {"Text", "Box"},
               [](project::CaptionsConfig& k, std::size_t i) {
                 // Text clears the field instead of storing false; both show as Text.
                 if (i == 1)
                   k.cw_highlight_box = true;
                 else
                   k.cw_highlight_box.reset();
               });
  }

  const double y = c.position01.y;
  // The match has a tolerance of 0.01, so 0.495 shows as Center, while 0.3 is near neither value
  // and shows as Bottom.
  const std::size_t place = std::abs(y) <= 0.01 ? 0 : std::abs(y - 0.5) <= 0.01 ? 1 : 2;
  choice_row(e, ui, "Position", place, {"Top", "Center", "Bottom"},
             [](project::CaptionsConfig& k, std::size_t i) {
               // Index 0, 1 and 2 give y 0, 0.5 and 1; x goes back to the middle as well.
               k.position01 = {0.5, static_cast<double>(i) * 0.5};
             });

  const bool word_by_word = c.words_reveal == "word-by-word";
  choice_row(e, ui, "Word reveal", word_by_word ? 1 : 0, {"Line by line", "Word by word"},
             [](project::CaptionsConfig& k, std::size_t i) {
               k.words_reveal = i == 1 ? "word-by-word" : "line-by-line";
             });
  if (word_by_word) {
    static constexpr std::array<std::string_view, 3> growth = {"entire-line", "left-anchored", "centered"};
    choice_row(e, ui, "Line growth", index_of(growth, c.line_growth, 0),
               {"Full line", "Expanding", "Centered"},
               [](project::CaptionsConfig& k, std::size_t i) { k.line_growth = std::string(growth[i]); });
  }
  static constexpr std::array<std::string_view, 3> entrances = {"appear", "fade-in", "slide-in"};
  choice_row(e, ui, "Word animation", index_of(entrances, c.word_entrance, 0),
             {"Appear", "Fade in", "Slide in"},
             [](project::CaptionsConfig& k, std::size_t i) { k.word_entrance = std::string(entrances[i]); });

  ui.add_space(10);
  if (ui::secondary_button(ui, "Export captions (.srt / .vtt)…").clicked) {
    // Called on the export's task and not here, so it holds its own copy of own_chooser and no
    // reference to the editor. A dialog set in save_captions_dialog takes its place.
    const SaveDialog portal = [own = e.own_chooser](const platform::SaveFileRequest& r) -> SaveChoice {
      auto chosen = platform::save_file(r, std::nullopt, {}, own);
      if (!chosen) return std::unexpected(chosen.error().to_string());
      return *chosen;
    };
    export_captions(e, e.save_captions_dialog ? e.save_captions_dialog : portal, frame_time(ui));
  }
}

// Zero words is a success with its own text. A cancel arrives as the error "cancelled", which must
// match exactly or it would show as a failure.
void outcome_line(ui::Ui& ui, const std::expected<std::uint64_t, std::string>& outcome) {
  if (outcome) {
    if (*outcome > 0)
      ui::hint_label(ui, fmt::format("Transcribed {} words.", *outcome));
    else
      ui::hint_label(ui, "No speech was found in the microphone recording or voice-overs.");
  } else if (outcome.error() == "cancelled") {
    ui::hint_label(ui, "Cancelled.");
  } else {
    ui.label(fmt::format("Transcription failed: {}", outcome.error()), 13,
             ui::active_palette()[Role::danger]);
  }
}

// The status line of the speech job's last report.
std::string progress_text(const speech::TranscriptionMsg& m) {
  if (const auto* d = std::get_if<speech::TranscriptionMsg::Downloading>(&m.value))
    return voice::transcription_status_text(voice::Downloading{d->done, d->total});
  if (const auto* t = std::get_if<speech::TranscriptionMsg::Transcribing>(&m.value))
    return voice::transcription_status_text(voice::Transcribing{t->percent, t->part, t->parts});
  return voice::transcription_status_text(voice::Preparing{});
}

void transcription_block(Editor& e, ui::Ui& ui, bool captions_exist) {
  TranscriptionSlot& t = e.transcription;
  // Taken before the button is handled, so a job started in this frame shows its spinner from the
  // next one. The outcome check below looks at t.job again, which keeps the last run's result from
  // appearing beside a new job.
  const bool running = t.job.has_value();
  ui::hint_label(ui, "Transcribed on this computer with Whisper. The model is downloaded once.");
  ui.add_space(4);
  transcription_options(!running, t.model, t.language, ui);
  ui.add_space(8);
  if (!running) {
    if (ui::primary_button(ui, captions_exist ? "Re-generate transcript" : "Generate transcript").clicked) {
      // Built on first use; a starter that is already set is kept.
      if (!t.start) t.start = speech_transcription_starter(t, e.services);
      start_transcription(e, std::nullopt, frame_time(ui));
    }
    if (captions_exist) ui::hint_label(ui, "Re-generating replaces the current transcript.");
    if (!t.job && t.outcome) outcome_line(ui, *t.outcome);
    return;
  }
  ui.horizontal([&](ui::Ui& row) {
    ui::spinner(row);
    ui::hint_label(row, t.progress ? progress_text(*t.progress) : std::string("Preparing…"));
  });
  // Nothing here clears t.job, so the spinner stays after the click until the job has been taken
  // out of the slot.
  if (ui::secondary_button(ui, "Cancel").clicked) t.job->stop();
}

}  // namespace

// Without takes `all_narration` stays true, so `any` has to be tested too. A single take with a
// kokoro_voice gives NarrationOnly; adding a take without one, or a recorded microphone, gives
// Transcribe.
CaptionsBlock captions_block(const Editor& e) {
  const bool microphone = recorded_microphone(e);
  bool any = false;
  bool all_narration = true;
  for (const auto& scene : e.project().scenes)
    for (const auto& take : scene.voice_overs) {
      any = true;
      if (!take.kokoro_voice()) all_narration = false;
    }
  if (!any && !microphone) return CaptionsBlock::NoMicrophone;
  if (any && !microphone && all_narration) return CaptionsBlock::NarrationOnly;
  return CaptionsBlock::Transcribe;
}

bool caption_file_is_vtt(const fs::path& path) {
  const std::string name = path.filename().string();
  // "talk.VTT" has its dot at 4 and passes; "talk.vtt.txt" ends in "txt" and is SubRip. The casts
  // below matter because std::tolower is undefined for negative char values.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return ext.size() == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 'v' &&
         std::tolower(static_cast<unsigned char>(ext[1])) == 't' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 't';
}

platform::SaveFileRequest caption_save_request(const project::Project& project) {
  std::string name = project.name;
  // A slash would read as a folder in the suggested name: "Q1/Q2" becomes "Q1-Q2.srt".
  std::ranges::replace(name, '/', '-');
  platform::SaveFileRequest r;
  r.current_name = name + ".srt";
  r.filters = {{"SubRip", {"*.srt"}, {}}, {"WebVTT", {"*.vtt"}, {}}};
  return r;
}

void export_captions(Editor& e, const SaveDialog& dialog, EditorTime now) {
  (void)now;
  if (e.captions_export) return;  // its dialog is still open
  const auto& s = *e.session;
  const std::span<const engine::ClipSegment> segments = s.segments();
  // The task works on copies of the lines, segments and request, since the session can change
  // while the dialog is open; the file gets the captions as they were at the click. The result is
  // the status text, or none after a cancel, which leaves the status line alone.
  e.captions_export = e.tasks->run(
      "captions",
      [dialog, request = caption_save_request(e.project()), lines = s.captions.lines,
       segments = std::vector<engine::ClipSegment>(segments.begin(),
                                                   segments.end())]() -> std::optional<std::string> {
        const SaveChoice chosen = dialog(request);
        if (!chosen) return fmt::format("Could not save captions: {}", chosen.error());
        if (!*chosen) return std::nullopt;
        const fs::path& path = **chosen;
        const std::string text = caption_file_is_vtt(path) ? engine::captions_to_vtt(lines, segments)
                                                           : engine::captions_to_srt(lines, segments);
        // A new file beside the old one, renamed over it: a failed write
        // leaves the old captions whole.
        if (auto written = write_file_atomic(path, text); !written)
          return fmt::format("Could not save captions: {}", written.error().to_string());
        return fmt::format("Saved {}", path.filename().string());
      },
      e.services.repaint);
}

std::optional<double> poll_captions_export(Editor& e, EditorTime now) {
  if (!e.captions_export) return std::nullopt;
  auto got = e.captions_export->try_recv();
  if (auto* text = received(got)) {
    if (*text) e.set_status(std::move(**text), now);
  } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
    // The task ended without sending a result; waiting on would keep the slot taken for good.
    e.set_status("Could not save captions: the save stopped unexpectedly", now);
  } else {
    // Its task wakes the frame; one without a wake is looked at every 100 ms.
    return e.services.repaint ? std::nullopt : std::optional(0.1);
  }
  // Reached with a result or after a disconnect, not while the task still runs. Emptying the slot
  // is what lets export_captions start again.
  e.captions_export.reset();
  return std::nullopt;
}

// The returned function keeps a reference to the slot, so the slot must outlive it and stay in
// place. Model and language are read when a job starts, not when the starter is built, and the job
// gets copies, so later changes to the slot do not reach it.
TranscriptionStarter speech_transcription_starter(TranscriptionSlot& slot, const EditorServices& services) {
  return [&slot, service = services.speech,
          spawn = services.spawn](const fs::path& folder) -> std::expected<TranscriptionJob, std::string> {
    // A field holding nothing but white space passes no language at all.
    std::optional<std::string> language;
    if (auto trimmed = unicode::trim_white_space(slot.language); !trimmed.empty())
      language = std::string(trimmed);
    const auto model = slot.model == 1 ? speech::WhisperModel::Small : speech::WhisperModel::Base;
    return start_voice_job<speech::TranscriptionMsg>(
        spawn, "transcription",
        [speech = service, folder, model, language = std::move(language)](Sender<speech::TranscriptionMsg> tx,
                                                                          const Progress& progress) mutable {
          speech->transcription_job(folder, model, language, progress, std::move(tx));
        },
        transcription_final);
  };
}

void captions_panel(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Captions");
  const bool captions_exist = !e.session->captions.lines.empty();
  switch (captions_block(e)) {
    case CaptionsBlock::NoMicrophone:
      ui::hint_label(ui, "No microphone recorded. Record a voice-over to caption it.");
      // Returns before the style rows, so they are hidden here even if caption lines exist.
      return;
    case CaptionsBlock::NarrationOnly:
      ui::hint_label(
          ui,
          "The captions come from the narration script, so there is nothing to transcribe. Record a "
          "voice-over or a microphone to transcribe it with Whisper.");
      break;
    case CaptionsBlock::Transcribe:
      transcription_block(e, ui, captions_exist);
      break;
  }
  if (captions_exist) style_block(e, ui);
}

}  // namespace cw::studio
