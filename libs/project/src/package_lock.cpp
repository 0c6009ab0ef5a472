/*
 * Guards a package against concurrent writers with an flock on a file inside it, and saves a
 * project under that lock. Taking the lock polls until a deadline. Where locking is impossible it
 * still succeeds, with a PackageLock that holds no descriptor.
 */
#include "cw/project/package_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>
#include <thread>

namespace cw::project {

namespace fs = std::filesystem;

ProjectResult<PackageLock> PackageLock::take(const fs::path& folder, std::chrono::milliseconds wait) {
  if (!is_project_dir(folder)) return std::unexpected(ProjectError(ProjectError::NotAPackage{folder}));
  auto root = Folder::open(folder, Links::Follow);
  if (!root) return std::unexpected(io_error(root.error()));
  const std::string name(package_lock_file_name);
  UniqueFd fd(::openat(root->fd(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (!fd) {
    // A package that cannot hold the file (read-only) is not written
    // anyway; a link there is refused.
    if (errno == ELOOP) return std::unexpected(io_error(folder / name, ELOOP));
    return PackageLock(UniqueFd());
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  // Tried before the deadline is looked at, so a zero wait still gets one attempt.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks: used unlocked.
    if (errno != EWOULDBLOCK) return PackageLock(UniqueFd());
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(io_error_message(folder, std::string(package_busy_text), EWOULDBLOCK));
    std::this_thread::sleep_for(pause);
    // Pauses run 1, 2, 4, 8, 16 and then 20 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return PackageLock(std::move(fd));
}

ProjectResult<void> write_locked_project_save(const PreparedSave& save, std::chrono::milliseconds wait) {
  auto lock = PackageLock::take(save.folder, wait);
  // A folder that is not a package yet is saved without a lock. Otherwise `lock` lives until the
  // save has returned.
  if (!lock && !lock.error().get_if<ProjectError::NotAPackage>())
    return std::unexpected(std::move(lock.error()));
  return write_project_save(save);
}

}  // namespace cw::project
