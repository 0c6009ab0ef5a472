// Format-3 documents: the root record as read, and its migration to the
// current format. Private to the document reader.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cw/core/dates.hpp"
#include "cw/core/json.hpp"
#include "cw/project/config_v3.hpp"
#include "cw/project/project.hpp"
#include "cw/project/scene_v3.hpp"

namespace cw::project {

struct ProjectV3 {
  std::string id{};
  std::string name{};
  UtcTime created_at{};
  UtcTime updated_at{};
  std::optional<UtcTime> last_saved_at{};
  V3Config config{};
  json::Object meta{};
  std::vector<V3Scene> scenes{};
  // Every other root key, "version" among them.
  json::Object extras{};
};

// Builds the current project from a format-3 one; cannot fail.
Project migrate_v3_project(ProjectV3 v3);

std::vector<Scene> migrate_v3_scenes(std::vector<V3Scene> scenes);

// A point read from an object {"x", "y"} or an array of two numbers; none
// when there is no value or it does not read as a point.
std::optional<Point> point_from_value(const json::Value* value);

// (start, end) in ms from "startTime"/"sourceStartMs" and
// "endTime"/"sourceEndMs"; none without a numeric start.
std::optional<std::pair<double, double>> time_range_from_value(const json::Value& value);

}  // namespace cw::project
