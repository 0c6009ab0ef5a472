#include "editor/services.hpp"

#include "audio/voice_job_services.hpp"
#include "cw/agent/client.hpp"
#include "cw/agent/details.hpp"
#include "cw/agent/turn.hpp"
#include "cw/platform/folders.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/unsplash.hpp"
#include "pieces/prefs.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  // One speech side and one voice catalogue for the whole program: every
  // editor shares the model folder, its locks and the process's voice list.
  static const VoiceSides voices = [] {
    const auto data = platform::data_home();
    auto sides = make_voice_sides(
        {}, {services::build_service_settings(), data ? std::optional(*data / "Clipwright") : std::nullopt});
    sides.catalog->init_studio_voice();
    sides.catalog->load_cached_voice_catalog();  // the last list at once, the backend's when it answers
    return sides;
  }();
  services.speech = voices.speech;
  services.voices = voices.catalog;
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
  // One music service, over the library in the user's data folder.
  static const std::shared_ptr<services::MusicSource> music = services::jamendo_music_source(
      services::build_service_settings(),
      platform::data_home() ? std::optional(*platform::data_home() / "Clipwright") : std::nullopt);
  services.music = music;
  // The hosted assistant; without a device identifier or a configured
  // backend it refuses each request with the reason, sending nothing.
  services.assistant = agent::hosted_assistant(
      agent::hosted_agent_config(services::build_service_settings(), services.share.device_id()),
      [] { return agent::read_agent_settings(config_dir()); });
  return services;
}

}  // namespace cw::studio
