#include "editor/services.hpp"

#include "cw/agent/client.hpp"
#include "cw/agent/details.hpp"
#include "cw/agent/turn.hpp"
#include "cw/platform/folders.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/unsplash.hpp"
#include "cw/speech/on_device.hpp"
#include "pieces/prefs.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  // One speech side for the whole program: every editor shares its model folder and locks.
  services.speech = speech::program_speech_services();
  services.share = program_share_services();
  // Every export's details are asked of the hosted model, falling back to
  // the composed ones; a build without a backend sends nothing.
  services.share.write_video_details = [device = services.share.device_id()](
                                           const engine::DetailsInput& input, std::stop_token stop) {
    return agent::video_details_thread(input,
                                       agent::hosted_agent_config(services::build_service_settings(), device),
                                       agent::read_agent_settings(config_dir()), std::move(stop));
  };
  // One photo service for the whole program, over the backend this build names.
  static const std::shared_ptr<services::PhotoSource> photos =
      services::unsplash_photo_source(services::build_service_settings());
  services.photos = photos;
  // One voice catalogue too: the voice list it holds is the process's.
  static const std::shared_ptr<services::CloudVoiceCatalog> voices = [] {
    auto catalog = services::program_voice_catalog(
        platform::data_home() ? std::optional(*platform::data_home() / "Clipwright") : std::nullopt);
    catalog->init_studio_voice();
    catalog->load_cached_voice_catalog();  // the last list at once, the backend's when it answers
    return catalog;
  }();
  services.voices = voices;
  // The hosted assistant; without a device identifier or a configured
  // backend it refuses each request with the reason, sending nothing.
  services.assistant = agent::hosted_assistant(
      agent::hosted_agent_config(services::build_service_settings(), services.share.device_id()),
      [] { return agent::read_agent_settings(config_dir()); });
  return services;
}

}  // namespace cw::studio
