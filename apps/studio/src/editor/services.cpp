#include "editor/services.hpp"

#include "assistant/host/program_services.hpp"
#include "cw/agent/client.hpp"
#include "cw/agent/details.hpp"
#include "cw/agent/turn.hpp"
#include "cw/services/settings.hpp"
#include "pieces/prefs.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  const VoiceSides& voices = program_voice_sides();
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
  const HostServices lent = program_host_services();
  services.photos = lent.photos;
  services.music = lent.music;
  // The hosted assistant; without a device identifier or a configured
  // backend it refuses each request with the reason, sending nothing.
  services.assistant = agent::hosted_assistant(
      agent::hosted_agent_config(services::build_service_settings(), services.share.device_id()),
      [] { return agent::read_agent_settings(config_dir()); });
  return services;
}

}  // namespace cw::studio
