#include "cw/studio/panels.hpp"

namespace cw::studio {

void camera_panel(Editor& /*e*/, ui::Ui& /*ui*/) {}

}  // namespace cw::studio
