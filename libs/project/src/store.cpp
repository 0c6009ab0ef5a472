#include "cw/project/store.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "cw/core/unicode.hpp"
#include "cw/project/config.hpp"
#include "cw/project/files.hpp"
#include "cw/project/numbers.hpp"
#include "durable_files.hpp"

namespace cw::project {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporary_extension = ".tmp";

// The save time: the system clock to 100 ns, the resolution the files have
// always carried.
UtcTime save_time() {
  UtcTime t = UtcTime::now();
  t.nanos -= t.nanos % 100;
  return t;
}

// A value ready for its file: refused when a number has no JSON text (it
// would be written as null, which the next load refuses), whole floats
// written as integers.
ProjectResult<void> prepare(json::Value& value, std::string_view what, std::string place = {}) {
  if (auto bad = first_non_finite(value)) {
    if (!bad->empty()) place += (place.empty() || (*bad)[0] == '[' ? "" : ".") + *bad;
    return std::unexpected(
        ProjectError(ProjectError::SuperJson{fmt::format("{} holds a number that is not finite at {}", what,
                                                         place.empty() ? std::string("its top") : place)}));
  }
  integerize_whole_floats(value);
  return {};
}

// The envelope text of a value, marking the listed top-level keys that hold
// a value as dates.
std::string envelope_text(json::Value value, std::initializer_list<std::string_view> date_keys) {
  Meta meta;
  for (auto key : date_keys) {
    const json::Value* v = value.get(key);
    if (v && !v->is_null()) meta.values.push_back(std::string(key), date_mark());
  }
  Envelope envelope{std::move(value), std::nullopt};
  if (!meta.values.empty()) envelope.meta = std::move(meta);
  return Envelope::to_pretty_json(envelope);
}

// The root object of project.json, saved at `saved_at`.
json::Value project_root(const Project& p, UtcTime saved_at) {
  return json::Value(Project::root_at_save(p, saved_at));
}

struct DataFile {
  std::string name;
  std::string text;
};

// Everything a save writes, made before the first file is touched.
struct SaveTexts {
  std::string project;
  std::string meta;
  std::string markers;
  std::vector<DataFile> data;
  std::unordered_set<std::string> data_keys;  // every key, file name or not
};

ProjectResult<SaveTexts> make_texts(const ProjectPackage& package) {
  SaveTexts texts;
  json::Value root = project_root(package.project, save_time());
  if (auto ok = prepare(root, "the project"); !ok) return std::unexpected(std::move(ok.error()));
  // The files of data/ mirror the `data` object that project.json holds.
  if (const json::Value* data = root.get("data"); data && data->is_object()) {
    for (const auto& [key, value] : data->as_object()) {
      texts.data_keys.insert(key);
      if (is_data_file_name(key)) texts.data.push_back({key, envelope_text(value, {})});
    }
  }
  texts.project = envelope_text(std::move(root), {"createdAt", "updatedAt", "lastSavedAt"});

  json::Value meta(PackageMeta::record().write(package.meta));
  if (auto ok = prepare(meta, "meta.json"); !ok) return std::unexpected(std::move(ok.error()));
  texts.meta = envelope_text(std::move(meta), {"createdAt"});

  json::Value markers(json::Array(package.markers.begin(), package.markers.end()));
  if (auto ok = prepare(markers, "the recording markers"); !ok) return std::unexpected(std::move(ok.error()));
  texts.markers = envelope_text(std::move(markers), {});
  return texts;
}

// The names of a folder's entries, sorted by their bytes so that files come
// into the map in the same order on every machine. Empty when it cannot be listed.
std::vector<std::string> list_folder(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Reads one data/ file's value; none when it is no envelope file.
std::optional<json::Value> read_data_file(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto envelope = Envelope::from_json(*text);
  if (!envelope) return std::nullopt;
  return std::move(envelope->json);
}

// Writes the data/ files that changed and removes those whose entry is gone.
// Returns whether anything in the folder changed.
ProjectResult<bool> write_data_files(const fs::path& data_dir, const std::vector<DataFile>& files,
                                     const std::unordered_set<std::string>& keys) {
  std::vector<detail::Replacement> changed_files;
  for (const auto& file : files) {
    fs::path path = data_dir / file.name;
    if (!detail::holds_bytes(path, file.text)) changed_files.push_back({path, file.text});
  }
  auto written = detail::replace_files(changed_files);
  for (const auto& file : changed_files)
    if (file.name_refused)
      // This file system takes no file of this name; the entry lives in
      // project.json alone, as a key that is no file name does.
      spdlog::warn("data entry \"{}\" is kept in project.json only: the file system refuses its name",
                   display_path(file.target.filename()));
  if (!written) return std::unexpected(std::move(written.error()));
  bool changed = !changed_files.empty();

  for (const auto& name : list_folder(data_dir)) {
    fs::path path = data_dir / name;
    if (!is_regular_file_at(path)) continue;
    bool stale_temporary = std::string_view(name).ends_with(temporary_extension);
    // A file that the next load would take as an entry, but that no longer
    // is one or that this save did not write (its key cannot be a file
    // name here), would bring back an old value.
    std::string key = unicode::to_valid_utf8(name);
    bool stale_entry = !stale_temporary && (!keys.contains(key) || !is_data_file_name(key)) &&
                       read_data_file(path).has_value();
    if ((stale_temporary || stale_entry) && ::unlink(path.c_str()) == 0) changed = true;
  }
  return changed;
}

}  // namespace

const json::Record<PackageMeta>& PackageMeta::record() {
  static const json::Record<PackageMeta> r{"PackageMeta",
                                           {
                                               json::field("version", &PackageMeta::version),
                                               json::field("requiredVersion", &PackageMeta::required_version),
                                               json::field("createdAt", &PackageMeta::created_at),
                                           },
                                           {.extras = &PackageMeta::extras}};
  return r;
}

PackageMeta PackageMeta::make_default() {
  PackageMeta meta;
  meta.created_at = UtcTime::now();
  return meta;
}

bool is_data_file_name(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  if (key.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  if (key.ends_with(temporary_extension)) return false;
  // The temporary name is the longer one when the key has no extension.
  return temporary_path(fs::path(std::string(key))).native().size() <= NAME_MAX && key.size() <= NAME_MAX;
}

bool is_project_dir(const fs::path& path) {
  return is_directory_at(path) && is_regular_file_at(path / project_file_name);
}

fs::path recording_dir(const ProjectPackage& package) {
  return package.folder / recording_folder_name;
}

json::Result<Envelope> parse_envelope(std::string_view text) {
  return Envelope::from_json(text);
}

ProjectResult<RecordingMetadata> read_recording_metadata(const fs::path& recording_folder) {
  fs::path path = recording_folder / "metadata.json";
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto metadata = RecordingMetadata::from_json(*text);
  if (!metadata) return std::unexpected(json_error(path, std::move(metadata.error())));
  return std::move(*metadata);
}

ProjectResult<ProjectPackage> load_project_folder(const fs::path& folder) {
  if (!is_project_dir(folder)) return std::unexpected(ProjectError(ProjectError::NotAPackage{folder}));

  ProjectPackage package;
  package.folder = folder;

  package.meta = [&] {
    if (auto text = read_text_file(folder / meta_file_name))
      if (auto envelope = Envelope::from_json(*text))
        if (auto meta = json::deserialize_owned<PackageMeta>(envelope->json)) return std::move(*meta);
    return PackageMeta::make_default();
  }();

  fs::path project_path = folder / project_file_name;
  auto text = read_text_file(project_path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto envelope = Envelope::from_json(*text);
  if (!envelope) return std::unexpected(json_error(project_path, std::move(envelope.error())));
  text->clear();
  text->shrink_to_fit();
  std::string version = detect_project_version(envelope->json);
  package.upgraded = version.size() < 2 || !version.starts_with("4.");
  auto project = Project::from_value(std::move(envelope->json));
  if (!project) return std::unexpected(std::move(project.error()));
  package.project = std::move(*project);

  fs::path data_dir = folder / data_folder_name;
  for (const auto& name : list_folder(data_dir)) {
    // A temporary file left by a save that did not finish is no entry.
    if (std::string_view(name).ends_with(temporary_extension)) continue;
    if (auto value = read_data_file(data_dir / name))
      package.project.data.insert(unicode::to_valid_utf8(name), std::move(*value));
  }

  if (auto markers_text = read_text_file(folder / markers_file_name))
    if (auto markers = Envelope::from_json(*markers_text); markers && markers->json.is_array())
      package.markers = std::move(markers->json.as_array());

  fs::path recording = folder / recording_folder_name;
  if (exists_at(recording / "metadata.json")) {
    auto metadata = read_recording_metadata(recording);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    package.recording_metadata = std::move(*metadata);
  }
  return package;
}

ProjectResult<void> save_project(const ProjectPackage& package) {
  auto texts = make_texts(package);
  if (!texts) return std::unexpected(std::move(texts.error()));

  const fs::path& folder = package.folder;
  auto open_folder = detail::OpenFolder::open(folder);
  if (open_folder) open_folder->lock();

  fs::path project_path = folder / project_file_name;
  if (exists_at(project_path))
    if (auto ok = detail::replace_with_copy(project_path, folder / backup_file_name); !ok) return ok;
  if (auto ok = detail::replace_file(project_path, texts->project); !ok) return ok;
  for (const auto& [name, text] :
       {std::pair{meta_file_name, &texts->meta}, {markers_file_name, &texts->markers}}) {
    fs::path path = folder / name;
    if (detail::holds_bytes(path, *text)) continue;
    if (auto ok = detail::replace_file(path, *text); !ok) return ok;
  }

  fs::path data_dir = folder / data_folder_name;
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(io_error(data_dir, ec));
  auto data_changed = write_data_files(data_dir, texts->data, texts->data_keys);
  if (!data_changed) return std::unexpected(std::move(data_changed.error()));

  // The renames above become durable with their folders.
  if (*data_changed)
    if (auto data_folder = detail::OpenFolder::open(data_dir))
      if (auto ok = data_folder->sync(); !ok) return ok;
  if (!open_folder) open_folder = detail::OpenFolder::open(folder);
  if (!open_folder) return std::unexpected(io_error(folder, errno));
  return open_folder->sync();
}

}  // namespace cw::project
