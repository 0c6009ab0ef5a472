/*
 * Keeps styles as package folders, each holding a meta.json and an optional assets folder, and
 * applies them to projects. Reading goes from envelope to JSON document to StylePreset, and a
 * document without an "app" key is first rewritten into the program's own form. Saving and
 * renaming both build their text in preset_meta_text, which refuses numbers that are not finite.
 * The sanitized name makes the folder name, while the name in meta.json is the one shown. Crops
 * are cleared on reading and saving, and applying a preset keeps the project's `crop`.
 */
#include "cw/project/presets.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "cw/core/unicode.hpp"
#include "cw/project/envelope.hpp"
#include "cw/project/files.hpp"
#include "cw/project/numbers.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;

// Counted in Unicode scalars. sanitize_preset_name applies max_name_bytes as well, and whichever
// limit is reached first decides.
constexpr std::size_t max_name_chars = 100;
// The length is given because the last character is a NUL, at which a view made from the bare
// literal would stop.
constexpr std::string_view dropped_characters("\"'*/:<>?\\`|\0", 12);
constexpr std::string_view meta_file = "meta.json";
constexpr std::string_view assets_folder = "assets";

// A preset never carries a crop.
void drop_crop(Config& config) {
  // A crop sits in two places, the configuration itself and its camera part, and both have to be
  // cleared.
  config.crop = CropConfig{};
  config.camera.crop01.reset();
}

// A configuration read the way a stand-alone project document reads it, so
// that format 3 is migrated.
std::optional<Config> config_through_project(json::Value config) {
  // Apart from `config`, these values are placeholders: the project is thrown away once its
  // configuration has been taken out.
  json::Object document{
      {"id", json::Value("x")},
      {"name", json::Value("x")},
      {"createdAt", json::Value("2020-01-01T00:00:00.000Z")},
      {"updatedAt", json::Value("2020-01-01T00:00:00.000Z")},
      {"lastSavedAt", json::Value("2020-01-01T00:00:00.000Z")},
      {"config", std::move(config)},
      {"scenes", json::Value(json::Array{})},
  };
  auto project = Project::from_value(json::Value(std::move(document)));
  if (!project) return std::nullopt;
  return std::move(project->config);
}

// The program's own form of a foreign document.
json::Value converted_document(const json::Value& foreign) {
  const json::Value* stored = foreign.get("projectConfig");
  json::Value config_value = stored ? *stored : json::Value(json::Object{});
  std::optional<Config> config;
  // An "audio" key marks a configuration that Config reads directly. Anything else, including the
  // empty object used when "projectConfig" is missing, takes the route through a project. If
  // either read fails, `config` stays empty and the defaults stand in below, with no error.
  if (config_value.is_object() && config_value.as_object().contains("audio")) {
    auto read = Config::deserialize(config_value);
    if (read) config = std::move(*read);
  } else {
    config = config_through_project(std::move(config_value));
  }
  const json::Value* name = foreign.get("name");
  const json::Value* version = foreign.get("version");
  // Holds just the keys PresetMeta names. A missing name becomes null and an app version that is
  // missing or not a text becomes "unknown"; other keys of the foreign document are not carried
  // over.
  return json::Value(json::Object{
      {"name", name ? *name : json::Value()},
      {"version", json::Value(preset_format_version)},
      {"app", json::Value(json::Object{
                  {"version", version && version->is_string() ? *version : json::Value("unknown")}})},
      {"projectConfig", json::Value(Config::serialize(config.value_or(Config{})))},
  });
}

// The file stem of a package folder as text: the whole name for "..", for a
// name without a dot and for one whose only dot is its first character.
std::string folder_stem(const fs::path& path) {
  fs::path name = path.filename();
  // A path that ends in a slash has an empty filename and so gives no name.
  if (name.empty() || name == ".") return {};
  return unicode::to_valid_utf8(name.stem().string());
}

// Only A to Z are folded: "Warm" equals "WARM", but "É" and "é" differ. The sizes are compared
// first because std::equal reads as many characters from `b` as `a` has.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The `Io` error of `error` moved onto `path`; other errors unchanged.
ProjectError at_path(ProjectError error, fs::path path) {
  if (const auto* io = error.get_if<ProjectError::Io>()) return ProjectError::Io{std::move(path), io->source};
  return error;
}

// Copies the regular files of the folder `from` into `to`, replacing files
// of the same name. Links, folders, pipes and failed copies are skipped:
// neither folder is reached through a link.
void copy_asset_files(const fs::path& from, const Folder& to) {
  // A folder that cannot be listed is passed over silently; a caller that must report it has to
  // list it first, as copy_preset_assets does.
  auto entries = list_folder(from, Links::NoFollow);
  if (!entries) return;
  for (const auto& entry : *entries)
    if (entry.kind == EntryKind::File)
      (void)to.copy_file_atomic(from / entry.name, Links::NoFollow, entry.name);
  (void)to.sync();
}

}  // namespace

const json::Record<AppInfo>& AppInfo::record() {
  static const json::Record<AppInfo> r{"AppInfo", {json::field("version", &AppInfo::version)}};
  return r;
}

// Keys without a field here are gathered in `extras`. They travel on as StylePreset::other_keys
// and are written back by preset_meta_text, so renaming a preset does not lose them.
const json::Record<PresetMeta>& PresetMeta::record() {
  static const json::Record<PresetMeta> r{"PresetMeta",
                                          {
                                              json::field("version", &PresetMeta::version),
                                              json::field("app", &PresetMeta::app),
                                              json::field("projectConfig", &PresetMeta::project_config),
                                              json::field("name", &PresetMeta::name),
                                          },
                                          {.extras = &PresetMeta::extras}};
  return r;
}

ProjectResult<StylePreset> read_preset_package(const fs::path& package) {
  fs::path file = package / meta_file;
  auto text = read_text_file(file);
  if (!text) return std::unexpected(std::move(text.error()));
  auto envelope = Envelope::from_json(*text);
  if (!envelope) return std::unexpected(json_error(file, std::move(envelope.error())));
  json::Value document = std::move(envelope->json);
  // The "app" key tells the program's own documents from foreign ones. Both then pass through the
  // same PresetMeta reader.
  if (!(document.is_object() && document.as_object().contains("app")))
    document = converted_document(document);

  auto meta = json::deserialize_owned<PresetMeta>(document);
  if (!meta) return std::unexpected(json_error(file, std::move(meta.error())));
  StylePreset preset;
  preset.version = std::move(meta->version);
  preset.app = std::move(meta->app);
  preset.config = std::move(meta->project_config);
  preset.name = std::move(meta->name);
  preset.other_keys = std::move(meta->extras);
  // Not part of the document: renaming, deleting and copying assets all find the package through
  // this path.
  preset.path = package;
  drop_crop(preset.config);
  return preset;
}

ProjectResult<std::string> preset_meta_text(const StylePreset& preset) {
  auto config = Config::serialize_checked(preset.config);
  if (!config) return std::unexpected(ProjectError(ProjectError::SuperJson{std::move(config.error())}));
  json::Object document;
  document.push_back("version", json::Value(preset.version));
  document.push_back("app", json::Value(json::Object{{"version", json::Value(preset.app.version)}}));
  document.push_back("projectConfig", json::Value(std::move(*config)));
  if (preset.name) document.push_back("name", json::Value(*preset.name));
  for (const auto& [key, value] : preset.other_keys) document.insert(key, value);
  json::Value value(std::move(document));
  // Has to be checked here, because integerize_whole_floats leaves such a number as it is and
  // reports nothing.
  if (!all_finite(value))
    return std::unexpected(
        ProjectError(ProjectError::SuperJson{"the preset holds a number that is not finite"}));
  // A whole float such as 2.0 is written as the integer 2; from 2^53 on it stays a float.
  integerize_whole_floats(value);
  return Envelope::to_pretty_json(Envelope{std::move(value), std::nullopt});
}

// An absolute XDG_DOCUMENTS_DIR comes first, then Documents below an absolute HOME; otherwise
// there is no folder. The path is only put together, neither created nor checked.
std::optional<fs::path> presets_dir() {
  // A relative folder would depend on the working folder: not a place for the user's presets.
  if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
      documents && fs::path(documents).is_absolute())
    return fs::path(documents) / presets_folder_name;
  const char* home = std::getenv("HOME");
  if (!home || !fs::path(home).is_absolute()) return std::nullopt;
  return fs::path(home) / "Documents" / presets_folder_name;
}

std::string sanitize_preset_name(std::string_view name) {
  std::string valid = unicode::to_valid_utf8(name);
  std::string kept;
  kept.reserve(valid.size());
  for (char c : valid)
    if (dropped_characters.find(c) == std::string_view::npos) kept.push_back(c);
  return std::string(unicode::first_bytes(
      unicode::first_scalars(unicode::trim_white_space(kept), max_name_chars), max_name_bytes));
}

fs::path preset_path(const fs::path& presets_folder, std::string_view name) {
  return presets_folder / (sanitize_preset_name(name) + "." + std::string(preset_extension));
}

// A folder that cannot be opened gives an empty list, and a package that cannot be read is left
// out without an error.
std::vector<StylePreset> list_presets(const fs::path& presets_folder) {
  std::vector<StylePreset> presets;
  std::error_code ec;
  fs::directory_iterator listing(presets_folder, ec);
  if (ec) return presets;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path name = it->path().filename();
    // For std::filesystem a name whose only dot comes first has no extension, so it is skipped
    // below as well.
    std::string extension = name.extension().string();
    if (extension.size() < 2) continue;  // none, or a name ending in a dot
    std::string_view bare = std::string_view(extension).substr(1);
    if (bare != preset_extension && bare != foreign_preset_extension) continue;
    // A link standing for a preset could make it read any folder. The
    // listing's own type is used: the menu lists the folder every frame.
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    if (auto preset = read_preset_package(it->path())) presets.push_back(std::move(*preset));
  }
  // The lower-case keys are made once, before any preset is moved. Sorting indices instead of
  // presets means each preset is moved just once, at the end.
  std::vector<std::string> keys;
  std::vector<std::size_t> order(presets.size());
  for (std::size_t i = 0; i < presets.size(); ++i) {
    keys.push_back(unicode::to_lower(preset_display_name(presets[i])));
    order[i] = i;
  }
  // Presets with equal keys stay in the order in which the folder listed them.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<StylePreset> sorted;
  sorted.reserve(presets.size());
  for (std::size_t i : order) sorted.push_back(std::move(presets[i]));
  return sorted;
}

std::string preset_display_name(const StylePreset& preset) {
  if (preset.name) return *preset.name;
  return folder_stem(preset.path);
}

// Both names count because they can differ: a preset saved as "Day/Night" shows that name but
// lives in a folder with the stem "DayNight". The cleaned name "DayNight" then matches only the
// stem. Each call reads the presets from disk again.
bool preset_name_taken(const fs::path& presets_folder, std::string_view name) {
  std::string cleaned = sanitize_preset_name(name);
  for (const auto& preset : list_presets(presets_folder))
    if (equal_ignoring_ascii_case(preset_display_name(preset), cleaned) ||
        equal_ignoring_ascii_case(folder_stem(preset.path), cleaned))
      return true;
  return false;
}

// The name is checked before anything is made on disk. An existing package folder is accepted and
// its meta.json replaced, so a caller that must not overwrite asks preset_name_taken first.
ProjectResult<StylePreset> save_preset(const fs::path& presets_folder, const Config& config,
                                       const fs::path& project_folder, std::string_view name) {
  fs::path package = preset_path(presets_folder, name);
  // A package named by its extension alone would be hidden and never listed.
  if (sanitize_preset_name(name).empty())
    return std::unexpected(io_error_message(package, "empty preset name", EINVAL));
  fs::path project_assets = project_folder / assets_folder;
  // A link standing for the project's assets is not followed: it could lead anywhere.
  bool has_assets = entry_kind(project_assets, Links::NoFollow) == EntryKind::Folder;

  std::error_code ec;
  fs::create_directories(package, ec);
  if (ec) return std::unexpected(io_error(package, ec));
  auto assets = package_subfolder(package, assets_folder, true);
  if (!assets) return std::unexpected(std::move(assets.error()));

  StylePreset preset;
  preset.version = std::string(preset_format_version);
  preset.app.version = std::string(preset_app_version);
  preset.config = config;
  drop_crop(preset.config);
  // The name as given, not the sanitized one that the folder carries.
  preset.name = std::string(name);
  preset.path = package;

  auto text = preset_meta_text(preset);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto written = write_file_atomic(package / meta_file, *text); !written)
    return std::unexpected(at_path(std::move(written.error()), package));

  // Comes last and cannot fail the save: files that cannot be copied are skipped.
  if (has_assets) copy_asset_files(project_assets, *assets);
  return preset;
}

// Writes the new name into meta.json first and moves the folder second. An error from the move
// therefore comes after the name has already changed.
ProjectResult<void> rename_preset(StylePreset& preset, std::string_view new_name) {
  std::string cleaned = sanitize_preset_name(new_name);
  if (cleaned.empty()) return std::unexpected(io_error_message(preset.path, "empty preset name", EINVAL));

  // The package keeps its extension, so a foreign preset still has its own after a rename. The
  // leading dot is cut off because the target name adds one.
  std::string extension = preset.path.filename().extension().string();
  if (extension.empty() || !unicode::is_valid_utf8(extension))
    extension = std::string(preset_extension);
  else
    extension.erase(0, 1);
  fs::path target = preset.path.parent_path() / (cleaned + "." + extension);
  // False when the folder already fits the new name, as when "Day/Night" in the folder "DayNight"
  // is renamed to "DayNight"; only meta.json changes then.
  bool moves = target != preset.path;
  if (moves && entry_kind(target, Links::NoFollow) != EntryKind::None)
    return std::unexpected(io_error_message(target, "a preset with this name already exists", EEXIST));

  // Changes are made on a copy, so a failed write leaves `preset` as it was.
  StylePreset renamed = preset;
  renamed.name = cleaned;
  auto text = preset_meta_text(renamed);
  if (!text) return std::unexpected(std::move(text.error()));
  fs::path meta = preset.path / meta_file;
  if (auto written = write_file_atomic(meta, *text); !written)
    return std::unexpected(at_path(std::move(written.error()), meta));
  // Set as soon as the file holds the name, so the two agree even if the move fails; `path` then
  // still names the old folder.
  preset.name = std::move(cleaned);

  if (!moves) return {};
  // Refuses to replace an entry that has appeared since the check above.
  if (auto moved = rename_no_replace(preset.path, target); !moved)
    return std::unexpected(io_error(preset.path, moved.error()));
  preset.path = std::move(target);
  return {};
}

ProjectResult<void> delete_preset(StylePreset preset) {
  if (auto removed = remove_tree(preset.path); !removed)
    return std::unexpected(io_error(preset.path, removed.error()));
  return {};
}

ProjectResult<void> copy_preset_assets(const StylePreset& preset, const fs::path& project_folder) {
  // A link standing for the assets folder is not followed: it could lead anywhere.
  fs::path preset_assets = preset.path / assets_folder;
  // A preset without an assets folder is a success with nothing to copy.
  if (entry_kind(preset_assets, Links::NoFollow) != EntryKind::Folder) return {};
  // Nor one standing for the project's: the copies would land outside it.
  auto project_assets = package_subfolder(project_folder, assets_folder, true);
  if (!project_assets) return std::unexpected(std::move(project_assets.error()));
  // Listed here only to report a folder that cannot be read, which copy_asset_files would ignore.
  if (auto listed = list_folder(preset_assets, Links::NoFollow); !listed)
    return std::unexpected(io_error(preset_assets, listed.error()));
  copy_asset_files(preset_assets, *project_assets);
  return {};
}

// Replaces the whole configuration except `crop`, which is taken from the project before it is
// overwritten.
void apply_preset_config(const StylePreset& preset, Project& project) {
  Config config = preset.config;
  config.crop = project.config.crop;
  project.config = std::move(config);
}

ProjectResult<void> apply_preset(const StylePreset& preset, Project& project,
                                 const fs::path& project_folder) {
  // The assets go first, so an error here leaves the project's configuration untouched.
  if (auto copied = copy_preset_assets(preset, project_folder); !copied) return copied;
  apply_preset_config(preset, project);
  return {};
}

}  // namespace cw::project
