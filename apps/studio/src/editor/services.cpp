#include "editor/services.hpp"

namespace cw::studio {

EditorServices program_services() {
  EditorServices services;
  services.share = program_share_services();
  return services;
}

}  // namespace cw::studio
