// Package folders in the projects folder: free names ("Demo.clipwright",
// "Demo 2.clipwright", ...) and the copy of a package from elsewhere.
//
// The copy runs on a job thread and reports to, and stops at, the job's
// Progress: done and total in bytes, the total (tree_size of the source)
// reported before the first file and the done count after every chunk; a
// stop is seen before every entry and every chunk. It copies files in 4 MiB chunks through one
// buffer, so memory stays flat whatever the size of the recording, and it
// lands in a hidden ".import-<id>" folder that is renamed to the package's
// name only when everything is copied (a failed or cancelled copy removes
// it). Symbolic links inside the package are never followed: a link (to a
// file outside the package, or a loop) is skipped, as are named pipes,
// sockets and devices; only folders and regular files are copied and counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "cw/core/progress.hpp"
#include "cw/project/errors.hpp"

namespace cw::project {

// The first free package path in `folder`: <name>.clipwright, then
// "<name> 2.clipwright", "<name> 3.clipwright", ... Anything at a path
// (a dangling link too) makes it taken. The name is cut on a whole
// character to fit 255 bytes. Never fails.
std::filesystem::path unique_package_name(const std::filesystem::path& folder, std::string_view name);

// How deep the folders of a copied package may nest below its own folder.
// Packages nest a few levels; a deeper tree is refused before it is copied.
inline constexpr std::size_t max_package_depth = 64;

// Total size of the regular files below `folder` (links not followed); 0
// for what cannot be listed or queried.
std::uint64_t tree_size(const std::filesystem::path& folder);

// Copies the folder `source` into `target` (created with its parents),
// files in listing order, each flushed and given its source's permission
// bits, through folder descriptors (no path length limit applies). A source
// nested deeper than max_package_depth is refused (`Io` with the source)
// before anything is made. Errors: `Io` with the path that failed, `Cancelled` at the next
// entry or chunk after the job's stop. A failed copy leaves what was copied
// so far; the caller removes it.
ProjectResult<void> copy_package_tree(const std::filesystem::path& source,
                                      const std::filesystem::path& target, const Progress& progress = {});

// Copies the package folder `source` (a folder holding a regular
// `project.json`, else `NotAPackage` and nothing is created) into
// `projects_folder` under the first free name made from its stem ("Imported"
// when it has none) and gives the new package's path. `Io` or `Cancelled`
// otherwise, with nothing left behind in the projects folder. The source is
// never changed.
ProjectResult<std::filesystem::path> import_project_package(const std::filesystem::path& source,
                                                            const std::filesystem::path& projects_folder,
                                                            const Progress& progress = {});

}  // namespace cw::project
