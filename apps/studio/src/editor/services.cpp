#include "editor/services.hpp"

#include "cw/services/unsplash.hpp"
#include "cw/speech/on_device.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  // One speech side for the whole program: every editor shares its model folder and locks.
  services.speech = speech::program_speech_services();
  services.share = program_share_services();
  // One photo service for the whole program, over the backend this build names.
  static const std::shared_ptr<services::PhotoSource> photos =
      services::unsplash_photo_source(services::build_service_settings());
  services.photos = photos;
  return services;
}

}  // namespace cw::studio
