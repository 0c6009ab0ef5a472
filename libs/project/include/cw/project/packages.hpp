// Package folders in the projects folder: free names ("Demo.clipwright",
// "Demo 2.clipwright", ...) and the copy of a package from elsewhere.
//
// The copy runs on a job thread. It copies files in 4 MiB chunks through one
// buffer, so memory stays flat whatever the size of the recording, and it
// lands in a hidden ".import-<id>" folder that is renamed to the package's
// name only when everything is copied (a failed or cancelled copy removes
// it). Symbolic links inside the package are never followed: a link (to a
// file outside the package, or a loop) is skipped, as are named pipes,
// sockets and devices; only folders and regular files are copied and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "cw/project/errors.hpp"

namespace cw::project {

// Progress of a package copy, shared between the copying thread and the
// thread that started it (keep it alive, e.g. in a shared_ptr, until the
// copy returns). Any thread may read the counters and set `cancel` at any
// time; the copy checks `cancel` before every entry and every chunk.
struct CopyProgress {
  std::atomic<std::uint64_t> bytes_copied{0};  // grows after every chunk
  std::atomic<std::uint64_t> total_bytes{0};   // set once, before copying
  std::atomic<bool> cancel{false};
  // Called on the copying thread after every chunk (after bytes_copied
  // grew), e.g. to wake an idle UI loop. Set it before the copy starts; it
  // must be quick and must not throw.
  std::function<void()> on_chunk{};
};

// The first free package path in `folder`: <name>.clipwright, then
// "<name> 2.clipwright", "<name> 3.clipwright", ... Anything at a path
// (a dangling link too) makes it taken. The name is cut on a whole
// character to fit 255 bytes. Never fails.
std::filesystem::path unique_package_name(const std::filesystem::path& folder, std::string_view name);

// Total size of the regular files below `folder` (links not followed); 0
// for what cannot be listed or queried.
std::uint64_t tree_size(const std::filesystem::path& folder);

// Copies the folder `source` into `target` (created with its parents),
// files in listing order, each flushed and given its source's permission
// bits. Errors: `Io` with the path that failed, `Cancelled` at the next
// entry or chunk after `progress.cancel` is set. A failed copy leaves what
// was copied so far; the caller removes it.
ProjectResult<void> copy_package_tree(const std::filesystem::path& source,
                                      const std::filesystem::path& target, CopyProgress& progress);

// Copies the package folder `source` (a folder holding a regular
// `project.json`, else `NotAPackage` and nothing is created) into
// `projects_folder` under the first free name made from its stem ("Imported"
// when it has none) and gives the new package's path. `Io` or `Cancelled`
// otherwise, with nothing left behind in the projects folder. The source is
// never changed.
ProjectResult<std::filesystem::path> import_project_package(const std::filesystem::path& source,
                                                            const std::filesystem::path& projects_folder,
                                                            CopyProgress& progress);

}  // namespace cw::project
