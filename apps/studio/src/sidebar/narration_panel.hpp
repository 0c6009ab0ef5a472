// The narration panel's parts that tests reach beside the panel itself
// (narration_panel in cw/studio/panels.hpp): the settings it derives from
// the project each frame, where the job row goes, and the jobs it starts.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cw/services/voice_catalog.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The narration settings as the panel reads them at the start of a frame.
struct NarrationSettings {
  std::string voice;  // the stored voice when something knows it, else "am_fenrir"
  std::optional<services::CloudVoice> cloud;
  double speed = 1;                     // finite, within 0.7 … 1.3
  std::optional<std::string> language;  // none: English
  std::string language_name;            // "English", a catalogue name, or the code itself
};
NarrationSettings narration_settings(const Editor& e);

// Where this frame draws the running job's row.
enum class JobRowPlace : std::uint8_t { Nowhere, VoiceModel, UnderPreview, UnderAdd, UnderTakes };
JobRowPlace job_row_place(const NarrationState& job, const std::optional<std::string>& selected_take);

// The voice that goes with a newly chosen language, when it changes: a
// tagged voice of another language, or a core voice where native ones exist.
std::optional<std::string> voice_for_language(const services::VoiceCatalog& catalog,
                                              const std::optional<services::CloudVoice>& current,
                                              const std::optional<std::string>& code);

// The speed as stored: the nearest multiple of 0.05.
double stored_narration_speed(double speed);

// A preview of the voice or the on-device model's download, unless a job runs.
void start_voice_preview(Editor& e, const NarrationSettings& s);
void start_model_download(Editor& e);

}  // namespace cw::studio
