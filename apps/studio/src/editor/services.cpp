#include "editor/services.hpp"

#include "cw/agent/client.hpp"
#include "cw/agent/turn.hpp"
#include "cw/speech/on_device.hpp"
#include "pieces/prefs.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  // One speech side for the whole program: every editor shares its model folder and locks.
  services.speech = speech::program_speech_services();
  services.share = program_share_services();
  // The hosted assistant; without a device identifier or a configured
  // backend it refuses each request with the reason, sending nothing.
  services.assistant = agent::hosted_assistant(
      agent::hosted_agent_config(services::build_service_settings(), services.share.device_id()),
      [] { return agent::read_agent_settings(config_dir()); });
  return services;
}

}  // namespace cw::studio
