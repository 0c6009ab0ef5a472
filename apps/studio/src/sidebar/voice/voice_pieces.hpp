// The small pieces the voice panels and the voice-over inspector draw. Each
// draws through the Ui once per frame and returns what the user did; the
// hosting panel applies it (the project edits are in cw/edits/voice_overs.hpp,
// the jobs in audio/). UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/my_voice.hpp"
#include "cw/project/project.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio::voice {

// Whole minutes, ":" and the seconds zero-padded to five characters with two
// decimals (1:05.25); negative times count as 0.
std::string clock_text(double ms);

// ---- the take inspector ------------------------------------------------------

enum class TakeAction : std::uint8_t { None, Split, MoveToPlayhead, Delete };
// "Split at playhead" (enabled while start ≤ playhead < end), "Move to
// playhead", "Delete".
TakeAction voice_over_take_actions(ui::Ui& ui, double take_start_ms, double take_end_ms, double playhead_ms);

struct ReadAgain {
  std::string voice;
  std::string text;
};
// Whether the edited script may be read again: it differs from the stored
// one once both are trimmed, is not blank, and no narration job runs.
bool read_again_enabled(std::string_view edited, std::string_view stored, bool job_running);
// "Read again"; a click fills the slot with the take's voice and the edited
// script as typed.
void read_again_button(ui::Ui& ui, const std::string& edited, std::optional<ReadAgain>& slot,
                       const std::string& voice, bool enabled);
// The one request a filled slot makes: replacing the take where it is.
speech::NarrationRequest read_again_request(const ReadAgain& again, const project::VoiceOver& take,
                                            const project::Project& project);
// The project's narration speed: 1.0 when unset or not finite, within 0.7 … 1.3.
double narration_speed(const project::Project& project);

// The enhancement rows.
void enhance_mode_choice(ui::Ui& ui, bool enabled, bool& revoice, std::string& voice,
                         const services::VoiceCatalog& catalog, ui::Color gender_color);
// The enhance button; true on a click. `length_ms` goes into its tooltip.
bool studio_voice_controls(ui::Ui& ui, std::string_view label, double length_ms, bool already, bool enabled);
// The state line and "Use original"; true on a click.
bool use_original_row(ui::Ui& ui, std::string_view state, ui::Color color, std::string_view original_file);

// ---- the narration panel -----------------------------------------------------

// "Add at {time}"; true on a click.
bool add_narration_button(ui::Ui& ui, bool enabled, double playhead_ms);
// The request "Add at" makes: the trimmed script, anchored at the source
// time of the playhead (0 when it maps to none).
speech::NarrationRequest add_narration_request(std::string_view script, std::string voice, double speed,
                                               std::optional<std::string> language,
                                               std::optional<double> playhead_source_ms);
// "Read all with {voice}"; true on a click.
bool read_all_button(ui::Ui& ui, std::string_view voice_name, bool enabled);
// One request per narration take, in order, each replacing its take.
std::vector<speech::NarrationRequest> read_all_requests(const project::Project& project,
                                                        const std::string& voice, double speed,
                                                        const std::optional<std::string>& language);
// A check item per narration language; a click on another sets `code`.
void narration_language_menu(ui::Ui& ui, std::string& code);
// "Remove download"; true on a click.
bool remove_download_button(ui::Ui& ui, bool enabled);

// What a service this build lacks shows before any click: `label`'s button
// disabled with the reason as its hover text, and unavailable_line under it
// in the muted hint style.
void unavailable_button(ui::Ui& ui, std::string_view label, std::string_view what, std::string_view reason);
// "<what> is <reason>." ("Clean up is not available in this build yet."),
// or a reason that is a sentence of its own (ends with ".") alone.
std::string unavailable_line(std::string_view what, std::string_view reason);

// ---- the my-voice form -------------------------------------------------------

extern const std::string_view kSampleText;
void sample_text_block(ui::Ui& ui, ui::Color color);
// The microphone button (danger outline while `unplugged`, muted while
// hovered or while its menu is open); its response.
ui::Response microphone_picker(ui::Ui& ui, bool enabled, std::string_view label, bool unplugged,
                               bool menu_open);
// "Stop" while recording, else "Record"; true on a click.
bool record_stop_button(ui::Ui& ui, bool recording);
// One row of "Choose recordings". The throw-away icon (only on a take of
// the form and while nothing records) puts the row's path in `throw_away`.
void take_row(ui::Ui& ui, bool own_take, bool recording, std::optional<std::filesystem::path>& throw_away,
              const std::filesystem::path& path, double duration_ms, std::string_view label,
              ui::Color text_color, ui::Color muted_color, MyVoiceRecorder& form);
void take_choice_checkbox(ui::Ui& ui, const std::filesystem::path& path, std::string_view label,
                          ui::Color color, MyVoiceRecorder& form);
// "Make my voice" and "Cancel": which was clicked.
enum class MyVoiceAction : std::uint8_t { None, Make, Cancel };
// `unavailable`: why making a voice cannot run in this build; "Make my
// voice" is then disabled with it as its hover text.
MyVoiceAction my_voice_actions_row(ui::Ui& ui, const MyVoiceRecorder& form, double chosen_total_ms,
                                   std::optional<std::string_view> unavailable = std::nullopt);
bool make_my_voice_button(ui::Ui& ui, const MakeVoiceState& state);

// ---- own voices ----------------------------------------------------------------

enum class OwnVoiceAction : std::uint8_t { None, ArmDelete, CancelDelete, Delete, MakeAgain, Rename };
OwnVoiceAction own_voice_row_actions(ui::Ui& ui, bool enabled, bool confirming,
                                     const services::OwnVoice& voice, ui::Color delete_hover);
void studio_version_busy_row(ui::Ui& ui);
enum class StudioVersionAction : std::uint8_t { None, Use, Remove };
StudioVersionAction studio_version_controls(ui::Ui& ui);

struct VoiceChipsInput {
  std::span<const std::string> names;
  std::optional<std::size_t> current;
  bool enabled = true;
  bool form_open = false;
};
struct VoiceChipsOutput {
  std::optional<std::size_t> chosen;
  std::optional<std::size_t> deleted;
  bool add = false;
};
VoiceChipsOutput voice_chips(ui::Ui& ui, const VoiceChipsInput& in);
// "Delete {}?" with "Delete" and "Cancel". "Delete" deletes the voice
// through the catalogue and puts its failure (or none) in `failure`; either
// button ends the row: true when the pending deletion is to be cleared.
bool chip_delete_confirmation(ui::Ui& ui, const services::OwnVoice& voice, services::VoiceCatalog& catalog,
                              std::optional<std::string>& failure, ui::Color color);
void delete_question_label(ui::Ui& ui, std::string_view name, ui::Color color);
void own_voice_info_line(ui::Ui& ui, bool confirming, const services::OwnVoice& voice, ui::Color color);

// Where the selected own voice's actions land: the delete question's flag
// and the rename text in the toolkit's memory, the list's message (a failed
// deletion), the recording form ("Make it again from other recordings")
// and the catalogue that deletes.
struct OwnVoiceSlots {
  std::string_view confirm_key;
  std::string_view rename_key;
  std::optional<std::string>& message;
  MyVoiceRecorder& form;
  services::VoiceCatalog& catalog;
};
// The selected own voice's details: its actions (disabled while `busy`),
// then its info line, each a row of the panel's width.
void own_voice_details(ui::Ui& ui, bool busy, bool confirming, const services::OwnVoice& voice,
                       const ui::Palette& palette, const OwnVoiceSlots& slots);

// ---- status lines and small controls -----------------------------------------

struct Downloading {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};
struct Preparing {};
struct Transcribing {
  std::uint8_t percent = 0;
  std::uint64_t part = 0;
  std::uint64_t parts = 0;
};
using TranscriptionProgress = std::variant<Downloading, Preparing, Transcribing>;
std::string transcription_status_text(const TranscriptionProgress& progress);
void transcription_status_line(ui::Ui& ui, const TranscriptionProgress& progress);

// "Reset grade"; true on a click (the host resets with one undo step).
bool reset_grade_button(ui::Ui& ui, bool enabled);
// A slider over [min, max], the number shown with the suffix right after it.
ui::Response zoom_value_slider(ui::Ui& ui, double& value, std::string_view suffix, double min, double max);

}  // namespace cw::studio::voice
