#include "package_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "cw/project/ids.hpp"

namespace cw::project::detail {
namespace {

bool all_zero(std::span<const unsigned char> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

int write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  close();
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  int fd = std::exchange(fd_, -1);
  // Linux frees the descriptor even when close reports EINTR: never retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

std::expected<UniqueFd, int> open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  return open_fd_at(AT_FDCWD, path.c_str(), flags, mode);
}

std::expected<UniqueFd, int> open_fd_at(int dir_fd, const char* name, int flags, mode_t mode) {
  for (;;) {
    int fd = ::openat(dir_fd, name, flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

CopyOutcome copy_stream(int in, int out, std::span<unsigned char> buffer, CopyHooks& hooks) {
  CopyOutcome outcome;
  bool hole_at_end = false;
  for (;;) {
    if (hooks.stop_requested()) {
      outcome.end = CopyEnd::Stopped;
      return outcome;
    }
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome.end = CopyEnd::ReadFailed;
      outcome.error = errno;
      return outcome;
    }
    if (n == 0) break;
    std::span<const unsigned char> chunk(buffer.data(), static_cast<std::size_t>(n));
    if (all_zero(chunk)) {
      if (::lseek(out, n, SEEK_CUR) < 0) {
        outcome.end = CopyEnd::WriteFailed;
        outcome.error = errno;
        return outcome;
      }
      hole_at_end = true;
    } else {
      if (int err = write_all(out, chunk.data(), chunk.size())) {
        outcome.end = CopyEnd::WriteFailed;
        outcome.error = err;
        return outcome;
      }
      hole_at_end = false;
    }
    outcome.bytes += chunk.size();
    hooks.chunk_written(chunk);
  }
  // A hole at the end has no bytes to give the file its length.
  if (hole_at_end) {
    while (::ftruncate(out, static_cast<off_t>(outcome.bytes)) != 0) {
      if (errno == EINTR) continue;
      outcome.end = CopyEnd::WriteFailed;
      outcome.error = errno;
      return outcome;
    }
  }
  return outcome;
}

std::filesystem::path temporary_file_in(const std::filesystem::path& folder) {
  return folder / (".cw-" + new_id() + ".tmp");
}

int sync_folder(const std::filesystem::path& folder) {
  auto fd = open_fd(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return fd.error();
  while (::fsync(fd->get()) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder; the data itself is synced.
    if (errno == EINVAL || errno == ENOTSUP) return 0;
    return errno;
  }
  return 0;
}

std::expected<void, FileError> replace_with_file_copy(const std::filesystem::path& source,
                                                      const std::filesystem::path& dest) {
  // O_NONBLOCK so that a named pipe is refused instead of waited on.
  auto in = open_fd(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!in) return std::unexpected(FileError{source, in.error()});
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return std::unexpected(FileError{source, errno});
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError{source, S_ISDIR(st.st_mode) ? EISDIR : EINVAL});

  std::filesystem::path folder = dest.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp = temporary_file_in(folder);
  auto out = open_fd(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!out) return std::unexpected(FileError{dest, out.error()});

  auto fail = [&](int code) -> std::expected<void, FileError> {
    out->close();
    ::unlink(temp.c_str());
    return std::unexpected(FileError{dest, code});
  };
  std::vector<unsigned char> buffer(copy_chunk_bytes);
  CopyHooks no_hooks;
  CopyOutcome copied = copy_stream(in->get(), out->get(), buffer, no_hooks);
  if (copied.end == CopyEnd::ReadFailed) {
    out->close();
    ::unlink(temp.c_str());
    return std::unexpected(FileError{source, copied.error});
  }
  if (copied.end != CopyEnd::Done) return fail(copied.error);
  if (::fchmod(out->get(), st.st_mode & 0777) != 0) return fail(errno);
  if (::fdatasync(out->get()) != 0) return fail(errno);
  if (int err = out->close()) return fail(err);
  if (::rename(temp.c_str(), dest.c_str()) != 0) return fail(errno);
  if (int err = sync_folder(folder)) return std::unexpected(FileError{folder, err});
  return {};
}

int rename_folder_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Without RENAME_NOREPLACE: claim the name with an empty folder of our own
  // (mkdir fails when anything is there), then replace that folder.
  if (::mkdir(to.c_str(), 0700) != 0) return errno;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int err = errno;
  ::rmdir(to.c_str());
  return err;
}

}  // namespace cw::project::detail
