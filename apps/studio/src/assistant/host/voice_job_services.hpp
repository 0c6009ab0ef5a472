// The speech side and the voice catalogue made as one pair: the catalogue
// reads narration with this computer's voices through the speech side, and
// the speech side's voice jobs reach the cloud voices, previews and own-voice
// files through the catalogue and the per-user folder.
//
// Threads: made once on the UI thread before any editor opens; the pair is
// then shared by every editor and its jobs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/speech/voice_jobs.hpp"

namespace cw::studio {

// The jobs' steps over the catalogue and the per-user folder (<data home>/Clipwright).
speech::VoiceJobServices voice_job_services(std::shared_ptr<services::CloudVoiceCatalog> catalog,
                                            std::optional<std::filesystem::path> data_folder);

struct VoiceSides {
  std::shared_ptr<speech::OnDeviceSpeech> speech;
  std::shared_ptr<services::CloudVoiceCatalog> catalog;
};
// The catalogue holds the speech side weakly, so the two go with their last
// holders (the catalogue joins its threads then).
VoiceSides make_voice_sides(speech::OnDeviceSettings speech_settings, services::VoiceCatalogOptions options);

}  // namespace cw::studio
