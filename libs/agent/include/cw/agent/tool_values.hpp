// Small readers the assistant's tools share for their inputs and answers.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"

namespace cw::agent {

// The setting a JSON pointer names, for change texts: the pointer with every
// leading "/config/" removed ("/config/audio/volume" gives "audio/volume").
// A view into `pointer`.
std::string_view strip_config_prefix(std::string_view pointer);

// The numbers among `values`, in order, as doubles; texts that spell a
// number, booleans, nulls, arrays and objects are skipped.
std::vector<double> numbers_from_values(std::span<const json::Value> values);

}  // namespace cw::agent
