// The services the editor calls, as one record: the speech side, the cloud
// voices, stock photos, music, share links and the assistant. It is filled
// once where the editor opens (program_services()); every entry defaults
// to the stand-in of a build without that service, so an editor opened
// without one (a test, a build without a backend) still runs. The panels,
// the voice jobs, the export window and the assistant's answers all read
// this record; tests put their own services in before a panel first draws.
//
// Threads: the UI thread owns the record; a job holds its own shared copy
// of the service it calls.
#pragma once

#include <functional>
#include <memory>

#include "cw/agent/assistant.hpp"
#include "cw/core/job.hpp"
#include "cw/services/music_source.hpp"
#include "cw/services/photo_source.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/speech/speech_services.hpp"
#include "export/export_dialog.hpp"

namespace cw::studio {

struct EditorServices {
  std::shared_ptr<speech::SpeechServices> speech = speech::unavailable_speech_services();
  std::shared_ptr<services::VoiceCatalog> voices = services::unavailable_voice_catalog();
  std::shared_ptr<services::PhotoSource> photos = services::unavailable_photo_source();
  std::shared_ptr<services::MusicSource> music = services::unavailable_music_source();
  ShareServices share = unavailable_share_services();
  std::shared_ptr<agent::Assistant> assistant = agent::unavailable_assistant();
  // Starts the voice jobs' threads.
  Spawner spawn = default_spawner();
  // Asks the window for its next frame (none: the editor's own timers);
  // safe from any thread, so downloads on worker threads call it.
  std::function<void()> repaint;
};

// The program's services in this build: the on-device voice model, share
// links, stock photos, music, and the stand-ins for the rest until their backends land.
EditorServices program_services();

}  // namespace cw::studio
