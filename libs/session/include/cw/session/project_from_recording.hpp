// A finished recording folder becomes a project package in the projects
// folder: the recording is moved into <name>.clipwright/recording and the
// first project.json is built from its metadata (one scene, one slice over
// the whole recording, automatic zooms from the input events, chapters from
// the recorder's markers, the default look with a wallpaper background).
//
// The package folder is claimed with a plain mkdir, so two recordings of one
// name never share a folder; the recording is moved with a rename that never
// merges, or copied (links are never followed) when it lies on another file
// system. A failure once the package folder exists puts the recording back
// where it was and removes the package folder.
//
// Copies can be long: they report to, and stop at, the Progress given,
// so callers may run these functions on a job thread. No function keeps
// state; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/project/chapters.hpp"
#include "cw/project/packages.hpp"
#include "cw/project/store.hpp"
#include "cw/session/errors.hpp"

namespace cw::session {

inline constexpr std::string_view projects_folder_name = "Clipwright Projects";
inline constexpr std::string_view package_extension = "clipwright";
// Packages of the other program; opened by copying (or renaming) them.
inline constexpr std::string_view foreign_package_extension = "screenstudio";

struct RecordingProjectOptions {
  std::string name{};                    // wished name of the package and the project
  std::filesystem::path projects_dir{};  // usually projects_dir()
  std::vector<double> markers_ms{};      // chapter markers, recording time
  bool auto_zoom = false;                // zooms from clicks (and typing)
  bool device_frame = false;             // frame the screen in a device mock-up
  // Called on the new package, its recording in place, just before its
  // first save, so that a caller who changes the project saves once. Its
  // failure fails the making, which then leaves nothing behind.
  std::function<Result<void>(project::ProjectPackage&)> before_first_save{};
};

// Makes the package and saves it. Errors: "reading recording metadata",
// "creating <projects folder>", no context for the package's folders,
// "moving the recording into the package", none for the store's save,
// before_first_save's own.
Result<project::ProjectPackage> create_project_from_recording(const std::filesystem::path& recording_folder,
                                                              const RecordingProjectOptions& options,
                                                              const Progress& progress);
Result<project::ProjectPackage> create_project_from_recording(const std::filesystem::path& recording_folder,
                                                              const RecordingProjectOptions& options);

// $HOME (else the password database's home folder, else ".") / "Clipwright
// Projects". Not created here.
std::filesystem::path projects_dir();

// A file name made from a text: drops ? / \ * " ' ` . < > |, NUL and the
// other control characters, trims white space, "Recording" when nothing is
// left, at most 100 characters and project::max_name_bytes bytes (cut on a
// whole character, so that the package name fits a file system).
std::string sanitize_file_name(std::string_view name);

// The package to open for a path the user opened or dropped: a package of
// our own is opened where it is; a foreign package already in the projects
// folder is renamed to <stem>.clipwright, one elsewhere is copied in.
Result<std::filesystem::path> import_package(const std::filesystem::path& path,
                                             const std::filesystem::path& projects_folder,
                                             const Progress& progress);
Result<std::filesystem::path> import_package(const std::filesystem::path& path, const Progress& progress);

// Chapters at 0 and at each finite marker within [1000, length - 1000] ms
// that lies at least 1000 ms after the previous one kept; none at all when no
// marker qualifies.
std::vector<project::Chapter> chapters_from_markers(const std::vector<double>& markers_ms, double length_ms);
// Appends "Chapter <n>" at `source_ms`, n being the new length of the list.
void push_chapter(std::vector<project::Chapter>& chapters, double source_ms);

// Moves the folder `source` to `destination`, which must not exist: a
// rename that never replaces, else (another file system) a copy that skips
// links, special files and never merges, after which the source is removed.
// A failed copy leaves what it copied; the source stays whole.
project::ProjectResult<void> move_dir(const std::filesystem::path& source,
                                      const std::filesystem::path& destination, const Progress& progress);

// The background of a new project when no system wallpaper is there.
std::string default_wallpaper_name();

}  // namespace cw::session
