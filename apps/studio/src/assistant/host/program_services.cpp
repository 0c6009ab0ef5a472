#include "assistant/host/program_services.hpp"

#include "cw/platform/folders.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/settings.hpp"
#include "cw/services/unsplash.hpp"

namespace cw::studio {

namespace {

std::optional<std::filesystem::path> data_folder() {
  const auto data = platform::data_home();
  return data ? std::optional(*data / "Clipwright") : std::nullopt;
}

}  // namespace

const VoiceSides& program_voice_sides() {
  // One speech side and one voice catalogue for the whole process: every
  // editor shares the model folder, its locks and the process's voice list.
  static const VoiceSides voices = [] {
    auto sides = make_voice_sides({}, {services::build_service_settings(), data_folder()});
    sides.catalog->init_studio_voice();
    sides.catalog->load_cached_voice_catalog();  // the last list at once, the backend's when it answers
    return sides;
  }();
  return voices;
}

HostServices program_host_services() {
  static const std::shared_ptr<services::PhotoSource> photos =
      services::unsplash_photo_source(services::build_service_settings());
  // Over the library in the user's data folder.
  static const std::shared_ptr<services::MusicSource> music =
      services::jamendo_music_source(services::build_service_settings(), data_folder());
  return {program_voice_sides().catalog, photos, music};
}

}  // namespace cw::studio
