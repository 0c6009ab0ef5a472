// Lists of values that the assistant's tools accept, shared by the tool
// catalogue (which offers them to the model) and the tools that read them.
#pragma once

#include <string>
#include <vector>

#include "cw/core/json.hpp"

namespace cw::agent {

// The camera layout types, as the project's layouts store them: "screen-only",
// "camera-overlay", "split-screen", "fullscreen-camera", "cutout-camera".
json::Array layout_type_values();

// The text animation names of titles and overlays, "none" first (which stands
// for no animation), then "fade", "blur", "words", "rise", "zoom" and the four
// slides.
std::vector<std::string> text_animation_names();

}  // namespace cw::agent
