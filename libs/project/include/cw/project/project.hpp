// The project document: the root record of project.json in format 4, read
// from the document value that the envelope's `json` key holds.
//
// Both format versions read into the same `Project`: a format-3 document
// ("3.0.0": a flat configuration, scenes of the older shape) is migrated to
// format 4 while it is read, and a migrated project reaches the disk in format
// 4 only when it is saved. The root is written by the project store.
//
// Plain data: copy and move freely. The readers share no state and may run
// on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cw/core/dates.hpp"
#include "cw/core/json.hpp"
#include "cw/project/config.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/scene.hpp"

namespace cw::project {

// The format a document is written in when it is saved.
inline constexpr std::string_view current_project_version = "4.0.0";

struct Project {
  // As written in the document (any text whose major part is "4"); "4.0.0"
  // after a migration.
  std::string version{};
  std::string id{};
  std::string name{};
  UtcTime created_at{};
  UtcTime updated_at{};
  std::optional<UtcTime> last_saved_at{};
  Config config{};
  std::vector<Scene> scenes{};
  // Further project data, carried unchanged; a migrated document holds
  // "recordingFlags" here. The store also keeps each entry as a file.
  json::Object data{};
  // Root keys the reader does not know, in the order met, written back unchanged.
  json::Object extras{};

  friend bool operator==(const Project&, const Project&) = default;

  // Reads a document of format 3 or 4, migrating format 3, and applies the
  // load fix-ups. Consumes the value. Fails with UnsupportedVersion (major
  // version neither 3 nor 4, holding the whole version text) or SuperJson
  // (the reader's one-line message, or the first time past longest_time_ms,
  // checks.hpp); no partial project is returned. Names of package files
  // that lead out of the package are cleared (logged).
  static ProjectResult<Project> from_value(json::Value value);

  // Reads the value as a format-4 project whatever its "version" says: no
  // migration and no load fix-ups. Consumes the value. The error is the
  // reader's message, without a position.
  static json::Result<Project> deserialize(json::Value value);

  // The project's JSON form, as the `json` member of project.json holds it:
  // "version", "id", "name", "createdAt", "updatedAt", "lastSavedAt" (null
  // when not set), "config", "scenes", "data", then the extras in their
  // kept order. Fails, with a message and no position, when a number in it
  // is not finite: such a number has no JSON text.
  static json::Result<json::Object> serialize(const Project& project);

  // The same form with "lastSavedAt" set to the save's time, unchecked: the
  // store checks the numbers of everything it writes itself.
  static json::Object root_at_save(const Project& project, UtcTime saved_at);
};

// Reads a format-3 document and migrates it: the project, or the first
// failure's message. Consumes the value. Load fix-ups are not applied
// (Project::from_value applies them to every document it reads).
json::Result<Project> read_v3_project(json::Value document);

// The document's version text: its own "version" when that is a text (even
// an empty one), else "3.0.0" or "4.0.0" by the shape of its "config". Never
// fails, changes nothing.
std::string detect_project_version(const json::Value& value);

// True when a loaded document was not in format 4 and is upgraded by saving
// (its version text does not begin with "4.").
[[nodiscard]] bool is_migrated_version(std::string_view version);

// Brings values of older documents to their current form, in place: a
// legacy cursor size (above 0 and at most 12, in units of 16 pixels) becomes
// pixels, at least 16; a scene layout without a cutout position gets 1.
// Applied by from_value to every project it reads; running it again on its
// own result changes nothing, so a size survives any number of saves.
void apply_load_fixups(Project& project);

}  // namespace cw::project
