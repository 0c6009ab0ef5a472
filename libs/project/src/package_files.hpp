// File operations shared by media import, package import, joining and
// presets. Files are copied as a stream through one buffer, so memory stays at
// the buffer whatever the file's size, and a copy that replaces a file goes
// through a temporary file beside it, so no reader ever sees a truncated file
// under the final name. Folders are moved without ever merging into, or
// replacing, a folder that is already there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>

namespace cw::project::detail {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the errno of a failed close, else 0.
  int close();
  // Gives up ownership of the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// open(2) / openat(2) with O_CLOEXEC added, retried on EINTR; the errno on failure.
std::expected<UniqueFd, int> open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);
std::expected<UniqueFd, int> open_fd_at(int dir_fd, const char* name, int flags, mode_t mode = 0);

// What a stream copy asks and tells its caller, on the copying thread.
class CopyHooks {
 public:
  virtual ~CopyHooks() = default;
  // Asked before every read; true stops the copy.
  virtual bool stop_requested() { return false; }
  // Told after every chunk is written.
  virtual void chunk_written(std::span<const unsigned char> /*chunk*/) {}
};

enum class CopyEnd { Done, ReadFailed, WriteFailed, Stopped };

struct CopyOutcome {
  CopyEnd end = CopyEnd::Done;
  int error = 0;  // errno for ReadFailed / WriteFailed
  std::uint64_t bytes = 0;
};

// Copies `in` to the regular file `out` from their current offsets through
// `buffer`, until a read gives 0 bytes. Writes are retried when interrupted;
// a write that takes nothing fails. Chunks of zeros are left as holes and the
// file is sized at the end, so sparse files stay sparse.
CopyOutcome copy_stream(int in, int out, std::span<unsigned char> buffer, CopyHooks& hooks);

// The buffer size of every stream copy.
inline constexpr std::size_t copy_chunk_bytes = std::size_t{4} << 20;

// A new hidden name for a temporary file in `folder`: ".cw-<id>.tmp".
std::filesystem::path temporary_file_in(const std::filesystem::path& folder);

// Which path a failed file operation was on, and its errno.
struct FileError {
  std::filesystem::path path;
  int code = 0;
};

// Replaces (or creates) `dest` with a copy of the regular file `source`: the
// bytes go to a temporary file in `dest`'s folder (which must exist), are
// flushed, take the source's permission bits and are renamed over `dest`;
// the folder is synced. A symbolic link at `source` is refused (ELOOP), as is
// anything but a regular file. On failure the temporary file is removed and
// `dest` is as it was. Errors name `source` for reading, `dest` otherwise.
std::expected<void, FileError> replace_with_file_copy(const std::filesystem::path& source,
                                                      const std::filesystem::path& dest);

// Makes the entries of `folder` durable (fsync of the folder). The errno, or 0.
int sync_folder(const std::filesystem::path& folder);

// Renames the folder `from` to `to`, failing with EEXIST when anything is at
// `to` (never replacing an empty folder there). The errno, or 0.
int rename_folder_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace cw::project::detail
