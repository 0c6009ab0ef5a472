// Scenes of a format-3 document, as read before the migration turns them into
// current scenes. Only identity and list shapes are checked here; the lists
// the migration converts are kept as JSON values, untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"
#include "cw/project/slices.hpp"

namespace cw::project {

struct V3Scene {
  std::string id{};
  std::string name{};
  std::string type{};
  std::uint32_t session_index = 0;
  std::vector<json::Value> zoom_ranges{};
  std::vector<Slice> slices{};
  std::optional<std::vector<json::Value>> layouts{};  // taken over camera_modes when present
  std::optional<std::vector<json::Value>> camera_modes{};
  std::vector<json::Value> masks{};
  std::vector<json::Value> resolved_typing_speed_increase_suggestions{};
  std::vector<json::Value> voice_overs{};
  json::Object extras{};

  friend bool operator==(const V3Scene&, const V3Scene&) = default;
  static const json::Record<V3Scene>& record();
};

// Reads the value of a format-3 document's `scenes`: all scenes or the first error.
json::Result<std::vector<V3Scene>> deserialize_v3_scene(json::Value scenes);

}  // namespace cw::project
