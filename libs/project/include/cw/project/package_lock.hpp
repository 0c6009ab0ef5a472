// The package's write lock: an advisory lock (flock) on the file ".cw-lock"
// inside the package, held by a writer for the whole of one change of the
// project (read, change, save), so that the editor and the companion tool's
// server, in two processes, never interleave their writes. The store's own
// folder lock keeps a load from seeing half a save; this one keeps one
// writer's read-change-save from crossing another's.
//
// The file is made when missing (never through a link) and stays; only the
// lock on it comes and goes. A package where the file cannot be made (a
// read-only copy) is used unlocked, as the folder lock is on a file system
// without locks. Any thread; a lock belongs to its holder and is released
// when it goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "cw/core/files.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/store.hpp"

namespace cw::project {

inline constexpr std::string_view package_lock_file_name = ".cw-lock";

class PackageLock {
 public:
  // Takes the lock of the package `folder`, waiting up to `wait` while
  // another holder has it. Errors: `Io` EWOULDBLOCK "another program is
  // changing this project" when it is still held then; `NotAPackage` when
  // `folder` is no package; `Io` for the folder itself.
  static ProjectResult<PackageLock> take(const std::filesystem::path& folder, std::chrono::milliseconds wait);

  // Whether a lock is held (false for a package that could not be locked).
  [[nodiscard]] bool held() const { return static_cast<bool>(fd_); }

 private:
  explicit PackageLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// The text of the refusal when another holder keeps the lock.
inline constexpr std::string_view package_busy_text = "another program is changing this project";

// How long the editor's save waits for another writer's change.
inline constexpr std::chrono::milliseconds save_lock_wait{10'000};

// write_project_save under the package's write lock, taken for the write
// and released after it (the editor's saves). A folder that is no package
// (any more) is written as write_project_save writes it, which gives the
// store's own error; the lock still held after `wait` fails with its `Io`
// and leaves every file as it was.
ProjectResult<void> write_locked_project_save(const PreparedSave& save,
                                              std::chrono::milliseconds wait = save_lock_wait);

}  // namespace cw::project
