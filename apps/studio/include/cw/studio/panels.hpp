// The sidebar's panels of the frame's look: the general section (speed,
// backdrop, padding, corners, inset, shadow) and the camera's style. Each
// is drawn once per frame from the open project and writes its edits
// straight into it. UI thread only.
#pragma once

#include <optional>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void background_panel(Editor& e, ui::Ui& ui);
void camera_panel(Editor& e, ui::Ui& ui);

// The voice panels: captions with their transcription, style and export,
// and narration with its voices, own voices and script.
void captions_panel(Editor& e, ui::Ui& ui);
void narration_panel(Editor& e, ui::Ui& ui);
// The sound panels: the audio section (audio track, microphone, system
// audio, background music), the selected voice-over take, and the boost
// chips the audio-clip inspector shares (the value of a newly clicked chip).
void audio_panel(Editor& e, ui::Ui& ui);
void voice_over_panel(Editor& e, ui::Ui& ui);
std::optional<double> boost_control(ui::Ui& ui, double current_db);

}  // namespace cw::studio
