// The selected voice-over take's panel: where it lies, its volume, mute and
// boost, its actions, then either the AI voice with its script (a take read
// by a synthetic voice) or the cloud enhancement of a recorded take. The
// sidebar draws it above the section while a take is selected. UI thread
// only; the reading and enhancement jobs run on their own threads.
#pragma once

#include <string>

#include "cw/studio/panels.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The mode and voice chosen for one take, kept in the toolkit's memory.
struct EnhanceChoice {
  bool revoice = false;
  std::string voice;
};

// The enhancement of a recorded take (nothing for an AI take).
void enhancement_section(Editor& e, ui::Ui& ui, const std::string& take_id, double start_ms, double end_ms);

// "Re-voiced as {}" / "Cleaned up" for a take's enhancement.
std::string enhancement_status_text(const services::VoiceCatalog& catalog, std::string_view enhancement);
// The running job's line: who works on what, with "k of n" chunks.
std::string enhance_job_text(const services::VoiceCatalog& catalog, const EnhanceJob& job);

}  // namespace cw::studio
