#include "cw/agent/tool_values.hpp"

namespace cw::agent {

json::Array layout_type_values() {
  return {"screen-only", "camera-overlay", "split-screen", "fullscreen-camera", "cutout-camera"};
}

std::vector<std::string> text_animation_names() {
  return {"none", "fade",       "blur",        "words",    "rise",
          "zoom", "slide-left", "slide-right", "slide-up", "slide-down"};
}

}  // namespace cw::agent
