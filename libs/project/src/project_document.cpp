/*
 * Reads a project from parsed JSON and writes it back as a JSON object. Reading settles on a
 * format version, sends the value to the format 4 record or the format 3 reader, and puts either
 * result through the same fixups, bound check and file name cleanup. These later steps belong to
 * from_value; deserialize reads format 4 and applies none of them. Reader and writers share one
 * record, so a single table fixes the keys in both directions.
 */
#include <algorithm>
#include <string_view>
#include <utility>

#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/numbers.hpp"
#include "cw/project/project.hpp"
#include "migrate_v3.hpp"

namespace cw::project {
namespace {

constexpr std::string_view cutout_position_key = "cutoutCameraPositionX01";

// p.config is assigned after the whole config has been read, so a failure leaves it as it was.
json::Result<void> read_config(Project& p, json::Value& v) {
  auto config = Config::deserialize(v);
  if (!config) return std::unexpected(std::move(config.error()));
  p.config = std::move(*config);
  return {};
}

json::Result<void> read_scenes(Project& p, json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  auto& list = v.as_array();
  // Scenes gather in a local vector that replaces p.scenes after the last one is read, so one bad
  // scene fails the read without leaving half a list behind. Array order matters, because each
  // Scene::deserialize call takes its turn from CheckedScenes::next().
  std::vector<Scene> scenes;
  scenes.reserve(list.size());
  for (auto& element : list) {
    if (!element.is_object()) return std::unexpected(json::invalid_type(element, "struct Scene"));
    auto scene = Scene::deserialize(std::move(element));
    if (!scene) return std::unexpected(std::move(scene.error()));
    scenes.push_back(std::move(*scene));
  }
  p.scenes = std::move(scenes);
  return {};
}

// The root of format 4.
const json::Record<Project>& project_record() {
  static const json::Record<Project> r{
      "Project",
      {
          json::field("version", &Project::version),
          json::field("id", &Project::id),
          json::field("name", &Project::name),
          json::field("createdAt", &Project::created_at),
          json::field("updatedAt", &Project::updated_at),
          json::field("lastSavedAt", &Project::last_saved_at, json::null_if_absent),
          json::custom_field<Project>("config", json::Mode::Required, read_config,
                                      [](const Project& p, json::Object& out) {
                                        out.push_back("config", json::Value(Config::serialize(p.config)));
                                      }),
          json::custom_field<Project>(
              "scenes", json::Mode::Required, read_scenes,
              [](const Project& p, json::Object& out) { Scene::serialize(out, p.scenes); }),
          json::field("data", &Project::data, json::defaulted),
      },
      {.extras = &Project::extras}};
  return r;
}

// Older documents stored the cursor size in units of 16 pixels;
// sizes the program itself writes are at least 16 (the editor's smallest).
// A legacy size is therefore one in (0, 12], and it becomes at least 16 so
// that it is never taken for a legacy size again on the next read.
double fixed_cursor_size(double size) {
  constexpr double legacy_max = 12;
  constexpr double pixels_per_unit = 16;
  // A size of 1.5 becomes 24 and 12 becomes 192, while 0.5 is first raised to 1 and gives 16.
  // Zero, negative sizes and NaN fail the test and come back unchanged.
  if (size > 0 && size <= legacy_max) return pixels_per_unit * std::max(size, 1.0);
  return size;
}

}  // namespace

// A string version is taken as it stands. Otherwise the config decides, and recordingCrop is
// looked for before crop, so a config with both counts as 3.0.0.
std::string detect_project_version(const json::Value& value) {
  if (!value.is_object()) return "3.0.0";
  if (const json::Value* version = value.get("version"); version && version->is_string())
    return version->as_string();
  if (const json::Value* config = value.get("config"); config && config->is_object()) {
    if (config->get("recordingCrop")) return "3.0.0";
    if (config->get("crop")) return "4.0.0";
  }
  return "3.0.0";
}

bool is_migrated_version(std::string_view version) {
  return !version.starts_with("4.");
}

// Running this again changes nothing: a converted size is above the legacy limit, and a position
// key that is already there keeps its value.
void apply_load_fixups(Project& project) {
  double& size = project.config.cursor.size;
  size = fixed_cursor_size(size);
  for (auto& scene : project.scenes)
    for (auto& layout : scene.layouts)
      if (!layout.cutout_camera.contains(cutout_position_key))
        layout.cutout_camera.push_back(std::string(cutout_position_key), json::Value(1));
}

ProjectResult<Project> Project::from_value(json::Value value) {
  std::string version = detect_project_version(value);
  // This view points into version, so version must not be moved or changed until the comparisons
  // below are done. "4.1.0" gives "4"; without a dot, find returns npos and the whole string is
  // compared.
  std::string_view major = std::string_view(version).substr(0, version.find('.'));

  json::Result<Project> project;
  if (major == "4") {
    project = deserialize(std::move(value));
  } else if (major == "3") {
    project = read_v3_project(std::move(value));
  } else {
    return std::unexpected(ProjectError(ProjectError::UnsupportedVersion{std::move(version)}));
  }
  if (!project)
    return std::unexpected(ProjectError(ProjectError::SuperJson{std::move(project.error().message)}));
  apply_load_fixups(*project);
  // Times past the longest the program takes have no place on its timeline;
  // names that lead out of the package name no file of it.
  if (auto problem = open_bound_problem({.project = &*project}))
    return std::unexpected(ProjectError(ProjectError::SuperJson{std::move(problem->text)}));
  // Unlike a time out of bounds, such a name does not fail the load; each cleared place is logged.
  for (const std::string& place : drop_unsafe_file_names(*project))
    cw::log::warn("{} names no file of the project; it is cleared", place);
  return std::move(*project);
}

json::Result<Project> Project::deserialize(json::Value value) {
  return project_record().read(value);
}

json::Result<json::Object> Project::serialize(const Project& project) {
  json::Value root(project_record().write(project));
  // JSON has no form for NaN or infinity, so such a number is reported with its place.
  if (auto place = first_non_finite(root))
    return std::unexpected(json::Error{"the project holds a number that is not finite at " + *place});
  return std::move(root.as_object());
}

// The save time goes into the returned object alone; the project passed in keeps its own
// last_saved_at.
json::Object Project::root_at_save(const Project& project, UtcTime saved_at) {
  json::Object root = project_record().write(project);
  root.insert("lastSavedAt", json::serialize(saved_at));
  return root;
}

}  // namespace cw::project
