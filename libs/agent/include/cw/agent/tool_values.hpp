// Lists of values that the assistant's tools accept, shared by the tool
// catalogue (which offers them to the model) and the tools that read them,
// and the small readers the tools share for their inputs and answers.
#pragma once

#include <span>
#include <string>
#include <string_view>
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

// The setting a JSON pointer names, for change texts: the pointer with every
// leading "/config/" removed ("/config/audio/volume" gives "audio/volume").
// A view into `pointer`.
std::string_view strip_config_prefix(std::string_view pointer);

// The numbers among `values`, in order, as doubles; texts that spell a
// number, booleans, nulls, arrays and objects are skipped.
std::vector<double> numbers_from_values(std::span<const json::Value> values);

// Milliseconds to tenths for the summaries, halves away from zero; never
// -0.0. A value that is not finite stays so (written as null).
double round_tenths(double ms);

}  // namespace cw::agent
