// The steps of a crash-safe file replacement, for the store's savers, which
// replace several files of one folder under one lock and sync each folder
// once at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/project/errors.hpp"

namespace cw::project::detail {

// An open folder, for its advisory lock and for syncing its entries. Closing
// it (the destructor) releases the lock.
class OpenFolder {
 public:
  // Gives no folder when it cannot be opened; the file steps then report
  // their own errors.
  static std::optional<OpenFolder> open(const std::filesystem::path& path);

  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  // Waits for the exclusive lock. Best effort: a file system without locks
  // is used unlocked.
  void lock();
  // Makes the renames and creations in the folder durable. `Io` with the folder.
  ProjectResult<void> sync() const;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  OpenFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Writes `bytes` to the temporary path, flushes them to the disk and renames
// the file over `target`; the caller syncs the folder. Errors as
// write_file_atomic().
ProjectResult<void> replace_file(const std::filesystem::path& target, std::string_view bytes);

// One file of replace_files().
struct Replacement {
  std::filesystem::path target;
  std::string_view bytes;
  // Set when the file system refused the name itself (too long, or a
  // character it does not take): the file was left out.
  bool name_refused = false;
};

// Replaces the files in order, each as replace_file() does, but flushes them
// together: the temporary files are written and their write-back started,
// then each is flushed and renamed, so that one journal commit serves many
// files. Stops at the first failure after replacing the files before it. A
// temporary file whose name the file system refuses is left out (see
// Replacement::name_refused) and is no failure.
ProjectResult<void> replace_files(std::span<Replacement> files);

// Makes `backup` hold the bytes of `source`, replaced through a temporary
// file like any other. The file is linked where the file system allows it
// (the store never changes a file in place, so the link keeps the old
// content), else copied and flushed. Every failure is `Io` with `backup`.
ProjectResult<void> replace_with_copy(const std::filesystem::path& source,
                                      const std::filesystem::path& backup);

// Writes all bytes to an open file, going on after short writes and
// interruptions; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

// Whether the file at `path` holds exactly `bytes`.
bool holds_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace cw::project::detail
