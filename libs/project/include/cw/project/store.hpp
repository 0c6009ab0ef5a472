// The project package on disk: a folder `<name>.clipwright` holding
//
//   project.json            the document, in the envelope
//   project.json.bak        the document as it was before the latest save
//   meta.json               PackageMeta, in the envelope
//   recording-markers.json  the markers, in the envelope
//   data/<key>              one file per entry of the document's `data` map
//   recording/              the recording; its metadata.json is read here
//
// and folders of other owners (transcripts/, media/, voiceovers/, ...).
//
// Loading reads the folder into one plain value, `ProjectPackage`; saving
// writes it back whole. Every file is replaced through a temporary file that
// is flushed to the disk and renamed into place, so after a crash at any
// moment each file holds its old or its new content. A save checks the whole
// document before it writes anything, and two saves of one folder (two
// threads or two processes) are kept apart by an advisory lock on the folder.
//
// The functions keep no state and may run on any thread; a package value
// belongs to its caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/dates.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/envelope.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/project.hpp"
#include "cw/project/recording_metadata.hpp"

namespace cw::project {

// The content of meta.json.
struct PackageMeta {
  std::string version = "4.0.4-4926";      // version of the package's writer
  std::string required_version = "4.0.0";  // format version a reader needs
  UtcTime created_at{};
  json::Object extras{};  // other keys, written back after createdAt

  friend bool operator==(const PackageMeta&, const PackageMeta&) = default;
  static const json::Record<PackageMeta>& record();

  // The meta of a new package, made now.
  static PackageMeta make_default();
};

// An open package: plain data, no file stays open.
struct ProjectPackage {
  Project project{};
  std::filesystem::path folder{};  // as the caller gave it
  PackageMeta meta{};
  std::vector<json::Value> markers{};                     // recording-markers.json, kept as they are
  std::optional<RecordingMetadata> recording_metadata{};  // absent without recording/metadata.json
  bool upgraded = false;  // the document was stored in an older format and migrated on reading
};

// The folder's file names.
inline constexpr std::string_view project_file_name = "project.json";
inline constexpr std::string_view backup_file_name = "project.json.bak";
inline constexpr std::string_view meta_file_name = "meta.json";
inline constexpr std::string_view markers_file_name = "recording-markers.json";
inline constexpr std::string_view data_folder_name = "data";
inline constexpr std::string_view recording_folder_name = "recording";
// The journal of a save in progress (see save_project).
inline constexpr std::string_view save_journal_file_name = ".cw-save.json";

// True when the path (following links) is a folder holding a regular file
// project.json. Any failure of the queries gives false.
bool is_project_dir(const std::filesystem::path& path);

// The package's recording folder: folder / "recording".
std::filesystem::path recording_dir(const ProjectPackage& package);

// Reads `folder`/metadata.json (plain JSON, no envelope). `Io` when it cannot
// be read, `Json` with its error (also "trailing characters" for anything
// after the object).
ProjectResult<RecordingMetadata> read_recording_metadata(const std::filesystem::path& recording_folder);

// Reads a package. Fails with `NotAPackage` (not a package folder), `Io` or
// `Json` for project.json, the document reader's error (UnsupportedVersion,
// SuperJson), or `Io`/`Json` for a recording/metadata.json that exists but
// does not read. A missing or unreadable meta.json gives the default meta,
// missing or unreadable markers no markers; each data/ file that reads as an
// envelope sets the `data` entry named by its file name (the files win over
// the document's own `data` object). A project.json larger than
// max_project_json_bytes is refused with `Io` (EFBIG) before it is read, one
// past the open's other bounds (open_bound_problem) with the reader's error.
ProjectResult<ProjectPackage> load_project_folder(const std::filesystem::path& folder);

// A project.json past a bound of the open (open_bound_problem, checks.hpp):
// `Io` (EFBIG) on `file` for its size, `SuperJson` with the sentence for
// the others.
ProjectError open_bound_error(const std::filesystem::path& file, OpenBoundProblem problem);

// What the JSON form of a project (Project::serialize) tells of the
// project.json a save would make of it, without making that text: at least
// and at most how many bytes it takes, and how deep it nests.
struct SavedFileEstimate {
  std::uintmax_t least_bytes = 0;
  std::uintmax_t most_bytes = 0;
  int depth = 0;
};
[[nodiscard]] SavedFileEstimate estimate_saved_file(const json::Value& project_json);

// The size bound of the open that project.json is past for certain, by the
// least size of the `estimate` ("the project is 133 MB; projects up to 64
// MB open", that size named): a form that large is refused before its
// records or its text are made. None when only the text can tell.
[[nodiscard]] std::optional<OpenBoundProblem> estimated_file_problem(const SavedFileEstimate& estimate);

// The first bound of the open that project.json would be past if `project`
// were saved now (see save_project); none when it would open. The text a
// save makes is made, not written, unless the `estimate` of the project's
// JSON form keeps it clear of the size bound.
[[nodiscard]] std::optional<OpenBoundProblem> saved_file_problem(
    const Project& project, const std::optional<SavedFileEstimate>& estimate = std::nullopt);

// Saves a package into its folder, which must exist (only data/ is created):
// the old project.json becomes project.json.bak, then project.json (with
// lastSavedAt = now; the package itself is not changed), meta.json,
// recording-markers.json and the data/ files are replaced, in this order.
//
// Before anything is written the whole document is serialised and checked:
// a number that is not finite fails with `SuperJson` naming its place, and a
// project.json that the open would refuse (open_bound_problem) with
// open_bound_error; either leaves every file as it was. Otherwise the first
// failed step ends the save with its `Io` error; files of earlier steps stay
// replaced.
//
// A `data` entry is also kept as the file data/<key> when its key is a plain
// file name: not empty, not "." or "..", no "/", "\", ":" or NUL, not ending
// in ".tmp" (the temporary files' own names), and short enough for the
// file system with its temporary name. Other keys live in project.json only.
// A data/ file whose entry has been removed from the map is removed too, so
// it does not come back on the next load.
ProjectResult<void> save_project(const ProjectPackage& package);
// The same with the save time given: a caller that keeps the project in
// memory sets its `last_saved_at` to the same time, so that what it holds
// equals what the file now says. `saved_at` is kept to 100 ns, as written.
ProjectResult<void> save_project(const ProjectPackage& package, UtcTime saved_at);
// Now, to the 100 ns the files carry.
UtcTime project_save_time();

// save_project in two steps, for a caller that must not wait on the disk:
// the texts are made from the package where it lives (a document that does
// not serialise, or whose project.json would not open, fails here, before any
// file is touched), then written by
// write_project_save on any thread, one write per folder at a time.
struct SaveTexts;
struct PreparedSave {
  std::filesystem::path folder;
  std::shared_ptr<const SaveTexts> texts;
};
ProjectResult<PreparedSave> prepare_project_save(const ProjectPackage& package, UtcTime saved_at);
// The same without a look at the disk: `room` is what the project's text
// reserves (project_text_room of the last write), for a caller on the UI thread.
ProjectResult<PreparedSave> prepare_project_save(const ProjectPackage& package, UtcTime saved_at,
                                                 std::size_t room);
ProjectResult<void> write_project_save(const PreparedSave& save);
// What the next project.json of `folder` reserves: about the size of the
// one there (a regular file of the package, never what a link names),
// capped; 0 when there is none. Looks at the disk.
std::size_t project_text_room(const std::filesystem::path& folder);

// Reads a file's text as an envelope; the caller wraps the error as `Json`
// with the file's path.
json::Result<Envelope> parse_envelope(std::string_view text);

// Whether a `data` key is also kept as a file of data/ (see save_project).
bool is_data_file_name(std::string_view key);

}  // namespace cw::project
