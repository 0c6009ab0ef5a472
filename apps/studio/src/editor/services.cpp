#include "editor/services.hpp"

#include "cw/speech/on_device.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  // One speech side for the whole program: every editor shares its model folder and locks.
  services.speech = speech::program_speech_services();
  services.share = program_share_services();
  return services;
}

}  // namespace cw::studio
