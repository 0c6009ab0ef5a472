#include "editor/services.hpp"

namespace cw::studio {

EditorServices program_services() {
  return EditorServices{};
}

}  // namespace cw::studio
