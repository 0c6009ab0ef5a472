// Style presets: the look of a project (its whole configuration, never its
// crop) kept in a package folder of its own, with optional asset files, so
// that it can be given to any other project.
//
// A package is a folder "<name>.clipwrightpreset" (Screen Studio's
// ".screenstudiopreset" packages are read and used alike) holding
//
//   meta.json   the PresetMeta document in the envelope, without a meta part
//   assets/     plain files copied from and to a project's assets/ folder
//
// in the presets folder "Clipwright Presets" under the user's documents
// folder. Names are cleaned (sanitize_preset_name) before they become a
// folder name, so a preset name can never leave the presets folder; meta.json
// is replaced through a temporary file, so a reader sees the old or the new
// document. Asset copies never follow a symbolic link.
//
// Nothing is cached: every call reads the folder again. The functions keep
// no state; one caller at a time (the editor's UI thread, the assistant's
// tool host).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/project.hpp"

namespace cw::project {

inline constexpr std::string_view preset_extension = "clipwrightpreset";
inline constexpr std::string_view foreign_preset_extension = "screenstudiopreset";
inline constexpr std::string_view preset_format_version = "4.0.0";
inline constexpr std::string_view preset_app_version = "4.0.4-4926";
inline constexpr std::string_view presets_folder_name = "Clipwright Presets";

// `app` of a preset document. Other keys inside it are dropped.
struct AppInfo {
  std::string version{};

  friend bool operator==(const AppInfo&, const AppInfo&) = default;
  static const json::Record<AppInfo>& record();
};

// The document of a preset's meta.json, keys in this order.
struct PresetMeta {
  std::string version{};  // the preset's format version
  AppInfo app{};
  Config project_config{};
  std::optional<std::string> name{};  // absent or null: no name
  json::Object extras{};              // other keys, written back after `name`

  friend bool operator==(const PresetMeta&, const PresetMeta&) = default;
  static const json::Record<PresetMeta>& record();
};

// A preset in memory: a snapshot of its package when it was read.
struct StylePreset {
  std::string version{};
  AppInfo app{};
  Config config{};  // its crop is always the whole frame, its camera has no crop01
  std::optional<std::string> name{};
  json::Object other_keys{};
  std::filesystem::path path{};  // the package folder, as given when read or as saved/moved

  friend bool operator==(const StylePreset&, const StylePreset&) = default;
};

// Reads a package folder. Documents with an `app` key are read as they
// are; any other document (the foreign form, format-3 configurations
// included) is converted, its configuration falling back to the default one
// when it does not read. Errors: `Io` (meta.json unreadable or not UTF-8) or
// `Json` (not an envelope, not a PresetMeta), both with meta.json's path.
ProjectResult<StylePreset> read_preset_package(const std::filesystem::path& package);

// The text of a preset's meta.json: the envelope with only `json`, pretty,
// whole numbers as integers. `SuperJson` when a number is not finite.
ProjectResult<std::string> preset_meta_text(const StylePreset& preset);

// The presets folder: $XDG_DOCUMENTS_DIR/Clipwright Presets when that is an
// absolute path, else $HOME/Documents/Clipwright Presets when HOME is an
// absolute path, else none. It need not exist.
std::optional<std::filesystem::path> presets_dir();

// Drops the characters " ' * / : < > ? \ ` | and NUL, trims white space and
// keeps the first 100 characters, at most max_name_bytes bytes (cut on a
// whole character). May give the empty text.
std::string sanitize_preset_name(std::string_view name);

// presets_folder / "<cleaned name>.clipwrightpreset".
std::filesystem::path preset_path(const std::filesystem::path& presets_folder, std::string_view name);

// The readable packages of the folder (none when it cannot be listed),
// sorted stably by the lower-case form of their display names.
std::vector<StylePreset> list_presets(const std::filesystem::path& presets_folder);

// The preset's name when it has one (even empty), else its folder's stem.
std::string preset_display_name(const StylePreset& preset);

// Whether a listed preset's display name or folder stem equals the cleaned
// name, ASCII letters compared without regard to case.
bool preset_name_taken(const std::filesystem::path& presets_folder, std::string_view name);

// Saves the configuration (without its crop) and the project's assets/
// files as a new preset package named `name` (creating the presets folder
// as needed). The caller checks that the name is free. Errors: `Io` with the
// package folder (an empty cleaned name too), `SuperJson`.
ProjectResult<StylePreset> save_preset(const std::filesystem::path& presets_folder, const Config& config,
                                       const std::filesystem::path& project_folder, std::string_view name);

// Gives the preset the cleaned new name: its meta.json is rewritten and its
// folder moved (keeping its extension); a folder already at the new name is
// refused and nothing changes. On success the preset matches its package.
ProjectResult<void> rename_preset(StylePreset& preset, std::string_view new_name);

// Removes the preset's package folder with everything in it.
ProjectResult<void> delete_preset(StylePreset preset);

// Gives the project the preset's configuration, keeping the project's own
// crop, and copies the preset's asset files into the project's assets/
// (replacing files of the same name). When the assets cannot be copied
// (`Io` with the folder that failed) the configuration is left as it was.
ProjectResult<void> apply_preset(const StylePreset& preset, Project& project,
                                 const std::filesystem::path& project_folder);
// apply_preset in two steps, for a caller that keeps the disk off its UI
// thread: the asset files copied (any thread), then the configuration
// given (no file touched).
ProjectResult<void> copy_preset_assets(const StylePreset& preset,
                                       const std::filesystem::path& project_folder);
void apply_preset_config(const StylePreset& preset, Project& project);

}  // namespace cw::project
