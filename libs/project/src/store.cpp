#include "cw/project/store.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <future>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/config.hpp"
#include "cw/project/files.hpp"
#include "cw/project/numbers.hpp"
#include "scene_lists.hpp"
#include "store_text.hpp"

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

// The meta of an envelope that marks the listed top-level keys holding a
// value as dates; none when no key does.
std::optional<Meta> date_meta(const json::Value& value, std::initializer_list<std::string_view> date_keys) {
  Meta meta;
  for (auto key : date_keys) {
    const json::Value* v = value.get(key);
    if (v && !v->is_null()) meta.values.push_back(std::string(key), date_mark());
  }
  if (meta.values.empty()) return std::nullopt;
  return meta;
}

// The envelope text of a value, marking the listed top-level keys that hold
// a value as dates.
std::string envelope_text(json::Value value, std::initializer_list<std::string_view> date_keys) {
  std::optional<Meta> meta = date_meta(value, date_keys);
  return Envelope::to_pretty_json(Envelope{std::move(value), std::move(meta)});
}

// Threads that write a large project.json.
unsigned text_threads() {
  return std::min(usable_cpus(), 4u);
}

// The root object of project.json, saved at `saved_at`.
json::Value project_root(const Project& p, UtcTime saved_at) {
  return json::Value(Project::root_at_save(p, saved_at));
}

}  // namespace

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
  // Frees the project's tree while the save goes on to the disk.
  std::jthread disposal;
};

namespace {

// The text of project.json, its tree made ready for the file (as prepare()
// does) while it is written, and what the tree is like.
struct ProjectText {
  json::Value root;
  std::string text;
  FileReady ready;
};

ProjectText project_text(const Project& project, UtcTime saved_at, std::size_t expected) {
  ProjectText made{project_root(project, saved_at), {}, {}};
  made.text = Envelope::to_pretty_json(
      date_meta(made.root, {"createdAt", "updatedAt", "lastSavedAt"}), expected + expected / 8,
      [&](std::string& out) { made.ready = detail::write_file_pretty(out, made.root, 1, text_threads()); });
  return made;
}

// The open's bounds on the text just made of `project`: its size and depth
// as counted while it was written (no parse), the document's times.
std::optional<OpenBoundProblem> text_bound_problem(const ProjectText& made, const Project& project) {
  return open_bound_problem(
      {.bytes = made.text.size(), .depth = std::max(made.ready.depth, 1), .project = &project});
}

ProjectResult<SaveTexts> make_texts(const ProjectPackage& package, UtcTime saved_at, std::size_t expected) {
  SaveTexts texts;
  ProjectText made = project_text(package.project, saved_at, expected);
  // A number that is not finite is looked for again to tell where.
  if (!made.ready.finite)
    if (auto ok = prepare(made.root, "the project"); !ok) return std::unexpected(std::move(ok.error()));
  // What the open would refuse is never written: such a file could not be
  // opened again to mend it.
  if (auto problem = text_bound_problem(made, package.project))
    return std::unexpected(open_bound_error(package.folder / project_file_name, std::move(*problem)));
  texts.project = std::move(made.text);
  json::Value& root = made.root;
  // The files of data/ mirror the `data` object that project.json holds.
  if (const json::Value* data = root.get("data"); data && data->is_object()) {
    for (const auto& [key, value] : data->as_object()) {
      texts.data_keys.insert(key);
      if (is_data_file_name(key)) texts.data.push_back({key, envelope_text(value, {})});
    }
  }
  texts.disposal = std::jthread([tree = std::move(root)]() mutable { json::Value gone = std::move(tree); });
  pthread_setname_np(texts.disposal.native_handle(), "cw-save-free");

  json::Value meta(PackageMeta::record().write(package.meta));
  if (auto ok = prepare(meta, "meta.json"); !ok) return std::unexpected(std::move(ok.error()));
  texts.meta = envelope_text(std::move(meta), {"createdAt"});

  json::Value markers(json::Array(package.markers.begin(), package.markers.end()));
  if (auto ok = prepare(markers, "the recording markers"); !ok) return std::unexpected(std::move(ok.error()));
  texts.markers = envelope_text(std::move(markers), {});
  return texts;
}

// A short fingerprint of a file's bytes (64-bit FNV-1a as hex), enough to
// tell the project.json of one save from that of another.
std::string fingerprint(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", h);
}

// One side file of a save in progress: its path inside the package
// ("meta.json", "data/<key>") and the name, in the same folder, of the copy
// of what it held before the save (none: it did not exist).
struct KeptFile {
  std::string file;
  std::optional<std::string> copy;
};

// The save journal: written, durably, before the first side file of a save
// is replaced, and removed once project.json of the new generation is in
// place. While it exists, a project.json whose fingerprint is not
// `project` is of the old generation, and so are the kept copies.
struct SaveJournal {
  std::string project;
  std::vector<KeptFile> kept;

  [[nodiscard]] std::string to_json() const {
    json::Array files;
    for (const auto& k : kept)
      files.emplace_back(json::Object{{"file", json::Value(k.file)},
                                      {"copy", k.copy ? json::Value(*k.copy) : json::Value()}});
    return json::to_compact(json::Value(
        json::Object{{"project", json::Value(project)}, {"kept", json::Value(std::move(files))}}));
  }

  static std::optional<SaveJournal> from_json(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::Value* project = value->get("project");
    const json::Value* kept = value->get("kept");
    if (!project || !project->is_string() || !kept || !kept->is_array()) return std::nullopt;
    SaveJournal journal{project->as_string(), {}};
    for (const auto& entry : kept->as_array()) {
      const json::Value* file = entry.get("file");
      const json::Value* copy = entry.get("copy");
      if (!file || !file->is_string() || !copy || !(copy->is_string() || copy->is_null()))
        return std::nullopt;
      // Only the package's own side files and the layer's own copy names.
      std::string_view f = file->as_string();
      bool side = f == meta_file_name || f == markers_file_name ||
                  (f.starts_with("data/") && is_data_file_name(f.substr(5)));
      if (!side || (copy->is_string() && !is_temporary_file_name(copy->as_string()))) return std::nullopt;
      journal.kept.push_back(
          {std::string(f), copy->is_string() ? std::optional(copy->as_string()) : std::nullopt});
    }
    return journal;
  }
};

// The folder ("" or "data") and name of a side file.
std::pair<std::string_view, std::string_view> split_side(std::string_view file) {
  if (file.starts_with("data/")) return {data_folder_name, file.substr(5)};
  return {{}, file};
}

// The package's folders as a save or load reaches them: never through a link.
struct PackageFolders {
  Folder root;
  std::optional<Folder> data;  // none: missing (or a link, refused)

  [[nodiscard]] const Folder* of(std::string_view folder) const {
    if (folder.empty()) return &root;
    return data ? &*data : nullptr;
  }
};

// The journal of a save that did not finish, when there is one that reads.
std::optional<SaveJournal> read_journal(const Folder& root) {
  auto text = root.read_file(save_journal_file_name);
  if (!text) return std::nullopt;
  auto journal = SaveJournal::from_json(*text);
  if (!journal) cw::log::warn("ignoring an unreadable save journal in {}", display_path(root.path()));
  return journal;
}

// Which side files a load reads in place of the final ones: the kept copies
// of an unfinished save whose project.json never landed. Keyed by the side
// file's path in the package; an empty name means the file was not there.
using Substitutes = std::unordered_map<std::string, std::string>;

Substitutes substitutes_for(const std::optional<SaveJournal>& journal, std::string_view project_bytes) {
  Substitutes out;
  if (!journal || journal->project == fingerprint(project_bytes)) return out;
  for (const auto& k : journal->kept) out[k.file] = k.copy.value_or(std::string());
  return out;
}

// Reads one data/ file's value; none when it is no envelope file.
std::optional<json::Value> read_data_value(const Folder& data, std::string_view name) {
  auto bytes = data.read_file(name);
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return std::nullopt;
  auto envelope = Envelope::from_json(*bytes);
  if (!envelope) return std::nullopt;
  return std::move(envelope->json);
}

// Puts the files of an unfinished save back as they were (its project.json
// never landed) or keeps them (it did), then forgets the journal. Under the
// folder's exclusive lock. `landed`: what the caller knows of it (the save
// that just wrote project.json), else project.json is read to tell.
ProjectResult<void> settle_unfinished_save(const PackageFolders& folders,
                                           std::optional<bool> known_landed = std::nullopt) {
  auto journal = read_journal(folders.root);
  if (!journal) return {};
  bool landed = false;
  if (known_landed) {
    landed = *known_landed;
  } else {
    auto project = folders.root.read_file(project_file_name);
    landed = project && journal->project == fingerprint(*project);
  }
  for (const auto& k : journal->kept) {
    auto [folder_name, name] = split_side(k.file);
    const Folder* folder = folders.of(folder_name);
    if (!folder) continue;
    FileResult<void> done;
    if (landed) {
      if (k.copy) done = folder->remove(*k.copy);
    } else if (k.copy) {
      done = folder->rename(*k.copy, name);
      // A copy already put back (by a settle cut short) is no failure.
      if (!done && done.error().errno_value() == ENOENT) done = {};
    } else {
      done = folder->remove(name);
    }
    if (!done) return std::unexpected(io_error(done.error()));
  }
  for (const Folder* folder : {&folders.root, folders.of(data_folder_name)})
    if (folder)
      if (auto ok = folder->sync(); !ok) return std::unexpected(io_error(ok.error()));
  if (auto ok = folders.root.remove(save_journal_file_name); !ok)
    return std::unexpected(io_error(ok.error()));
  if (auto ok = folders.root.sync(); !ok) return std::unexpected(io_error(ok.error()));
  return {};
}

// Removes the temporary files that saves cut short left in a folder: those
// of the file layer, and those that older builds named after their target
// (`project.tmp`; in data/ every `.tmp` name, which is never an entry).
void remove_leftovers(const Folder& folder, bool is_data) {
  auto entries = folder.list();
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.kind != EntryKind::File) continue;
    bool older = is_data
                     ? std::string_view(e.name).ends_with(temporary_extension)
                     : e.name == "project.tmp" || e.name == "meta.tmp" || e.name == "recording-markers.tmp";
    if (older || is_temporary_file_name(e.name)) (void)folder.remove(e.name);
  }
}

// The side file `name` of `folder` changes to `bytes` (none: it is removed)
// within the save `kept` records.
struct SideChange {
  const Folder* folder;
  std::string file;  // path in the package
  std::string name;
  std::optional<std::string_view> bytes;
};

// Whether the file holds exactly `bytes`.
bool holds_bytes(const Folder& folder, std::string_view name, std::string_view bytes) {
  auto held = folder.read_file(name);
  return held && *held == bytes;
}

bool name_refused(const SysError& e) {
  int err = e.errno_value();
  return err == ENAMETOOLONG || err == EILSEQ || err == EINVAL;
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
  // Temporary files have names of their own, so the key alone must fit.
  return key.size() <= NAME_MAX;
}

bool is_project_dir(const fs::path& path) {
  return entry_kind(path, Links::Follow) == EntryKind::Folder &&
         entry_kind(path / project_file_name, Links::NoFollow) == EntryKind::File;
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
  auto root = Folder::open(folder, Links::Follow);
  if (!root) return std::unexpected(io_error(root.error()));
  // A save holds the lock exclusively while it replaces files: a load sees
  // one generation.
  root->lock_shared();

  ProjectPackage package;
  package.folder = folder;

  fs::path project_path = folder / project_file_name;
  // Refused by its size before it is read: see max_project_json_bytes.
  std::error_code size_ec;
  if (const std::uintmax_t bytes = fs::file_size(project_path, size_ec); !size_ec)
    if (auto problem = open_bound_problem({.bytes = bytes}))
      return std::unexpected(open_bound_error(project_path, std::move(*problem)));
  auto text = read_text_file(project_path);
  if (!text) return std::unexpected(std::move(text.error()));
  // A save that was cut short before its project.json landed: its side
  // files are read from the copies it kept.
  Substitutes substitutes = substitutes_for(read_journal(*root), *text);
  auto side_file = [&](std::string_view file) -> std::string_view {
    auto it = substitutes.find(std::string(file));
    if (it == substitutes.end()) return file;
    return it->second;  // empty: the file was not there
  };

  // The data/ files are read while project.json is parsed, as entries in
  // the order they are put into the project.
  struct DataFiles {
    std::vector<std::pair<std::string, json::Value>> entries;
    bool link = false;  // data/ is a link, not read
  } data_files;
  std::jthread data_reader([&] {
    auto data = root->subfolder(data_folder_name);
    if (!data) {
      data_files.link = data.error().code == make_error_code(FileErrc::symbolic_link);
      return;
    }
    auto entries = data->list();
    if (!entries) return;
    for (const auto& entry : *entries) {
      // One rule for the reader and the writer: only a name that the save
      // would write for its key is an entry (a leftover temporary file, a
      // name that is not UTF-8 and the like are not).
      if (!unicode::is_valid_utf8(entry.name) || !is_data_file_name(entry.name)) continue;
      std::string file = std::string(data_folder_name) + "/" + entry.name;
      if (substitutes.contains(file)) continue;
      if (entry.kind != EntryKind::File) continue;
      if (auto value = read_data_value(*data, entry.name))
        data_files.entries.emplace_back(entry.name, std::move(*value));
    }
    // Kept copies stand for entries whose new file must not be read.
    for (const auto& [file, copy] : substitutes) {
      auto [folder_name, name] = split_side(file);
      if (folder_name.empty() || copy.empty()) continue;
      if (auto value = read_data_value(*data, copy))
        data_files.entries.emplace_back(std::string(name), std::move(*value));
    }
  });
  pthread_setname_np(data_reader.native_handle(), "cw-load-data");

  package.meta = [&] {
    std::string_view name = side_file(meta_file_name);
    if (!name.empty())
      if (auto bytes = root->read_file(name); bytes && unicode::is_valid_utf8(*bytes))
        if (auto envelope = Envelope::from_json(*bytes))
          if (auto meta = json::deserialize_owned<PackageMeta>(envelope->json)) return std::move(*meta);
    return PackageMeta::make_default();
  }();

  // The scenes' stored lists are checked from their own text on a thread
  // while the whole text is parsed, instead of from a copy of the parsed
  // lists once the scenes are read.
  std::promise<std::optional<std::vector<detail::CheckedScene>>> lists_checked;
  std::jthread list_checker([&] { lists_checked.set_value(detail::check_scene_lists(*text)); });
  pthread_setname_np(list_checker.native_handle(), "cw-load-lists");

  auto envelope = Envelope::from_json(*text);
  if (!envelope) return std::unexpected(json_error(project_path, std::move(envelope.error())));
  std::string version = detect_project_version(envelope->json);
  package.upgraded = version.size() < 2 || !version.starts_with("4.");
  ProjectResult<Project> project;
  {
    std::optional<std::vector<detail::CheckedScene>> checked;
    std::optional<detail::CheckedScenes> ahead;
    if (!package.upgraded)
      ahead.emplace([&]() -> const std::vector<detail::CheckedScene>* {
        checked = lists_checked.get_future().get();
        return checked ? &*checked : nullptr;
      });
    project = Project::from_value(std::move(envelope->json));
  }
  list_checker.join();
  text->clear();
  text->shrink_to_fit();
  if (!project) return std::unexpected(std::move(project.error()));
  package.project = std::move(*project);

  data_reader.join();
  for (auto& [name, value] : data_files.entries) package.project.data.insert(name, std::move(value));
  // A data/ that is a link is no folder of this package.
  if (data_files.link)
    cw::log::warn("{} is a symbolic link, not a folder of the package; it is not read",
                  display_path(folder / data_folder_name));

  std::string_view markers_name = side_file(markers_file_name);
  if (!markers_name.empty())
    if (auto markers_text = root->read_file(markers_name);
        markers_text && unicode::is_valid_utf8(*markers_text))
      if (auto markers = Envelope::from_json(*markers_text); markers && markers->json.is_array())
        package.markers = std::move(markers->json.as_array());

  auto recording = root->subfolder(recording_folder_name);
  if (!recording && recording.error().code == make_error_code(FileErrc::symbolic_link)) {
    cw::log::warn("{} is a symbolic link, not a folder of the package; it is not read",
                  display_path(folder / recording_folder_name));
  } else if (recording && recording->entry_kind("metadata.json") != EntryKind::None) {
    auto metadata = read_recording_metadata(folder / recording_folder_name);
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    package.recording_metadata = std::move(*metadata);
  }
  return package;
}

UtcTime project_save_time() {
  return save_time();
}

ProjectError open_bound_error(const fs::path& file, OpenBoundProblem problem) {
  if (problem.bound == OpenBoundProblem::Bound::Size)
    return io_error_message(file, std::move(problem.text), EFBIG);
  return ProjectError::super_json(std::move(problem.text));
}

SavedFileEstimate estimate_saved_file(const json::Value& project_json) {
  // The envelope around the document at level 1, its meta with the dates'
  // marks, and a save time where the form may hold none.
  constexpr std::uintmax_t envelope_bytes = 1024;
  const detail::TextBound bound = detail::pretty_text_bound(project_json, 1);
  return {bound.least_bytes, bound.most_bytes + envelope_bytes, bound.depth};
}

std::optional<OpenBoundProblem> estimated_file_problem(const SavedFileEstimate& estimate) {
  if (estimate.least_bytes <= max_project_json_bytes) return std::nullopt;
  return open_bound_problem({.bytes = estimate.least_bytes});
}

std::optional<OpenBoundProblem> saved_file_problem(const Project& project,
                                                   const std::optional<SavedFileEstimate>& estimate) {
  if (estimate && estimate->most_bytes <= max_project_json_bytes)
    return open_bound_problem({.depth = estimate->depth, .project = &project});
  return text_bound_problem(project_text(project, save_time(), 0), project);
}

ProjectResult<void> save_project(const ProjectPackage& package) {
  return save_project(package, save_time());
}

ProjectResult<void> save_project(const ProjectPackage& package, UtcTime saved_at) {
  auto prepared = prepare_project_save(package, saved_at);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return write_project_save(*prepared);
}

std::size_t project_text_room(const fs::path& folder) {
  // Saved again, project.json is about the size it was: room for that and
  // some growth, instead of growing the text many times over. Only a
  // regular file of the package counts (not what a link names), and the
  // room is capped.
  std::error_code size_error;
  const fs::path previous = folder / project_file_name;
  if (!fs::is_regular_file(fs::symlink_status(previous, size_error))) return 0;
  const auto size = fs::file_size(previous, size_error);
  if (size_error) return 0;
  return static_cast<std::size_t>(std::min<std::uintmax_t>(size, std::uintmax_t{1} << 28));
}

ProjectResult<PreparedSave> prepare_project_save(const ProjectPackage& package, UtcTime saved_at) {
  return prepare_project_save(package, saved_at, project_text_room(package.folder));
}

ProjectResult<PreparedSave> prepare_project_save(const ProjectPackage& package, UtcTime saved_at,
                                                 std::size_t room) {
  saved_at.nanos -= saved_at.nanos % 100;
  auto texts = make_texts(package, saved_at, std::min<std::size_t>(room, std::size_t{1} << 28));
  if (!texts) return std::unexpected(std::move(texts.error()));
  return PreparedSave{package.folder, std::make_shared<SaveTexts>(std::move(*texts))};
}

ProjectResult<void> write_project_save(const PreparedSave& save) {
  if (!save.texts) return std::unexpected(io_error(save.folder / project_file_name, EINVAL));
  const SaveTexts* texts = save.texts.get();
  const fs::path& folder = save.folder;
  auto root = Folder::open(folder, Links::Follow);
  if (!root) return std::unexpected(io_error(root.error()));
  root->lock_exclusive();

  // A data/ that is a link would have the save write outside the package.
  auto data = root->subfolder(data_folder_name, true);
  if (!data) return std::unexpected(io_error(data.error()));
  PackageFolders folders{std::move(*root), std::move(*data)};
  const Folder& top = folders.root;
  const Folder& data_dir = *folders.data;

  if (auto ok = settle_unfinished_save(folders); !ok) return ok;
  remove_leftovers(top, false);
  remove_leftovers(data_dir, true);

  // A failed save leaves the package as it was, its backup included: the
  // backup there now is kept under a temporary name until the save lands.
  // (Without hard links it cannot be kept, and a failed save leaves the
  // newer backup.)
  const bool had_backup = top.entry_kind(backup_file_name) != EntryKind::None;
  std::optional<std::string> old_backup;
  if (had_backup && top.entry_kind(backup_file_name) == EntryKind::File) {
    std::string kept = temporary_file_name();
    if (top.link(backup_file_name, kept)) old_backup = std::move(kept);
  }
  auto restore_backup = [&] {
    if (old_backup) {
      (void)top.rename(*old_backup, backup_file_name);
    } else if (!had_backup) {
      (void)top.remove(backup_file_name);
    }
  };

  // The backup: the current project.json under its second name, as a link
  // where the file system has them (the store never changes a file in
  // place, so the link keeps the old content), else as a copy.
  if (top.entry_kind(project_file_name) == EntryKind::File) {
    std::string tmp = temporary_file_name();
    auto backed_up = top.link(project_file_name, tmp);
    if (backed_up) {
      backed_up = top.rename(tmp, backup_file_name);
      if (!backed_up) (void)top.remove(tmp);
    } else {
      auto kept = top.read_file(project_file_name);
      if (!kept) {
        restore_backup();
        return std::unexpected(io_error(folder / backup_file_name, kept.error()));
      }
      backed_up = top.write_file_atomic(backup_file_name, *kept);
    }
    if (!backed_up) {
      restore_backup();
      return std::unexpected(io_error(folder / backup_file_name, backed_up.error()));
    }
  }

  // The side files that change.
  std::vector<SideChange> changes;
  for (const auto& [name, text] :
       {std::pair{meta_file_name, &texts->meta}, {markers_file_name, &texts->markers}})
    if (!holds_bytes(top, name, *text))
      changes.push_back({&top, std::string(name), std::string(name), *text});
  for (const auto& file : texts->data)
    if (!holds_bytes(data_dir, file.name, file.text))
      changes.push_back({&data_dir, "data/" + file.name, file.name, file.text});
  if (auto entries = data_dir.list()) {
    for (const auto& e : *entries) {
      // A file that the next load would take as an entry but that no longer
      // is one would bring back an old value.
      if (e.kind != EntryKind::File || !unicode::is_valid_utf8(e.name) || !is_data_file_name(e.name) ||
          texts->data_keys.contains(e.name) || !read_data_value(data_dir, e.name))
        continue;
      changes.push_back({&data_dir, "data/" + e.name, e.name, std::nullopt});
    }
  }

  // Keep what each side file holds now, under a new name beside it, and say
  // so in the journal before the first of them changes.
  // The fingerprint only goes into a journal, which a save that changes no
  // side file does not write.
  SaveJournal journal{changes.empty() ? std::string() : fingerprint(texts->project), {}};
  // Until the journal names them, a failure removes the copies made so far.
  auto discard = [&](ProjectError error) -> ProjectResult<void> {
    for (std::size_t i = 0; i < journal.kept.size(); ++i)
      if (journal.kept[i].copy) (void)changes[i].folder->remove(*journal.kept[i].copy);
    restore_backup();
    return std::unexpected(std::move(error));
  };
  for (const auto& c : changes) {
    KeptFile kept{c.file, std::nullopt};
    EntryKind kind = c.folder->entry_kind(c.name);
    if (kind == EntryKind::File) {
      std::string copy = temporary_file_name();
      if (!c.folder->link(c.name, copy)) {
        // No hard links here: a copy of the bytes instead.
        auto bytes = c.folder->read_file(c.name);
        if (!bytes) return discard(io_error(bytes.error()));
        if (auto ok = c.folder->write_file_atomic(copy, *bytes); !ok) return discard(io_error(ok.error()));
      }
      kept.copy = std::move(copy);
    } else if (kind == EntryKind::Folder) {
      // The rename cannot replace a folder (a link or a pipe it replaces
      // without following).
      return discard(io_error(c.folder->path() / c.name, EISDIR));
    }
    journal.kept.push_back(std::move(kept));
  }
  // Once the journal is written a failure puts everything back as it says.
  auto fail = [&](ProjectError error) -> ProjectResult<void> {
    if (!changes.empty())
      if (auto undone = settle_unfinished_save(folders); !undone)
        cw::log::error("a failed save of {} could not be undone yet: {}; the next load reads the old files",
                       display_path(folder), to_string(undone.error()));
    restore_backup();
    return std::unexpected(std::move(error));
  };

  if (!changes.empty()) {
    for (const Folder* f : {&top, &data_dir})
      if (auto ok = f->sync(); !ok) return discard(io_error(ok.error()));
    if (auto ok = top.write_file_atomic(save_journal_file_name, journal.to_json()); !ok)
      return discard(io_error(ok.error()));
    if (auto ok = top.sync(); !ok) return fail(io_error(ok.error()));
  }
  // The new side files, each folder's written together so that one journal
  // commit serves them all.
  for (const Folder* f : {&top, &data_dir}) {
    std::vector<Folder::FileBytes> writes;
    for (const auto& c : changes)
      if (c.folder == f && c.bytes) writes.push_back({c.name, *c.bytes});
    auto results = f->write_files_atomic(writes);
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i]) continue;
      if (f == &data_dir && name_refused(results[i].error()) &&
          data_dir.entry_kind(writes[i].name) == EntryKind::None) {
        // This file system takes no file of this name; the entry lives in
        // project.json alone, as a key that is no file name does.
        cw::log::warn("data entry \"{}\" is kept in project.json only: the file system refuses its name",
                      display_path(writes[i].name));
        continue;
      }
      return fail(io_error(results[i].error()));
    }
  }
  for (const auto& c : changes)
    if (!c.bytes)
      if (auto done = c.folder->remove(c.name); !done) return fail(io_error(done.error()));
  // Every side file of the new generation is durable before project.json
  // names it.
  if (!changes.empty())
    for (const Folder* f : {&data_dir, &top})
      if (auto ok = f->sync(); !ok) return fail(io_error(ok.error()));
  if (auto ok = top.write_file_atomic(project_file_name, texts->project); !ok)
    return fail(io_error(ok.error()));
  if (auto ok = top.sync(); !ok) return fail(io_error(ok.error()));
  // The new generation is in place: forget the old one.
  if (!changes.empty())
    if (auto ok = settle_unfinished_save(folders, true); !ok)
      cw::log::warn("save of {}: leftovers stay until the next save: {}", display_path(folder),
                    to_string(ok.error()));
  if (old_backup) (void)top.remove(*old_backup);
  return {};
}

}  // namespace cw::project
