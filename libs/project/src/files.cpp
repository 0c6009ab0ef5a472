#include "cw/project/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "cw/core/unicode.hpp"
#include "durable_files.hpp"

namespace cw::project {
namespace fs = std::filesystem;

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Closes a descriptor whose data may be unflushed: an error of close() is an
// error of the write.
bool close_checked(int fd) {
  return ::close(fd) == 0 || errno == EINTR;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Creates (or truncates) `tmp` and writes the bytes into it. Gives the open
// file, or -1 with errno set.
int write_unflushed(const fs::path& tmp, std::string_view bytes, const fs::path& mode_from) {
  Fd fd(open_retrying(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (fd.get() < 0) return -1;
  // A replacement keeps the permissions of the file it replaces.
  struct stat st {};
  if (::stat(mode_from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd.get(), st.st_mode & 07777);
  if (!detail::write_all(fd.get(), bytes)) return -1;
  return fd.release();
}

// Creates (or truncates) `tmp`, writes the bytes and flushes them to the
// disk. Returns 0 or the errno value of the failed step.
int write_flushed(const fs::path& tmp, std::string_view bytes, const fs::path& mode_from) {
  Fd fd(write_unflushed(tmp, bytes, mode_from));
  if (fd.get() < 0) return errno;
  if (::fdatasync(fd.get()) != 0) return errno;
  if (!close_checked(fd.release())) return errno;
  return 0;
}

fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

fs::path temporary_path(const fs::path& target) {
  fs::path tmp = target;
  // path::replace_extension treats a leading dot as part of the stem, as wanted.
  if (target.has_extension())
    tmp.replace_extension("tmp");
  else
    tmp += ".tmp";
  return tmp;
}

namespace detail {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<OpenFolder> OpenFolder::open(const fs::path& path) {
  int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  return OpenFolder(fd, path);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenFolder::lock() {
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ProjectResult<void> OpenFolder::sync() const {
  if (::fsync(fd_) != 0 && errno != EINVAL) return std::unexpected(io_error(path_, errno));
  return {};
}

ProjectResult<void> replace_file(const fs::path& target, std::string_view bytes) {
  fs::path tmp = temporary_path(target);
  if (int err = write_flushed(tmp, bytes, target)) return std::unexpected(io_error(tmp, err));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(io_error(target, errno));
  return {};
}

ProjectResult<void> replace_files(std::span<Replacement> files) {
  // Few enough open files at a time for any descriptor limit.
  constexpr std::size_t batch = 64;
  for (std::size_t start = 0; start < files.size(); start += batch) {
    std::span<Replacement> part = files.subspan(start, std::min(batch, files.size() - start));
    std::vector<std::pair<Replacement*, int>> written;
    std::optional<ProjectError> write_failure;
    std::optional<ProjectError> failure;
    for (auto& file : part) {
      fs::path tmp = temporary_path(file.target);
      int fd = write_unflushed(tmp, file.bytes, file.target);
      if (fd < 0) {
        int err = errno;
        if (!exists_at(tmp) && (err == ENAMETOOLONG || err == EILSEQ || err == EINVAL)) {
          file.name_refused = true;
          continue;
        }
        write_failure = io_error(tmp, err);
        break;
      }
      // Start the write-back now; the flushes below then mostly wait for it.
      ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      written.emplace_back(&file, fd);
    }
    // Flush and rename in order (the files before a failed one are still
    // replaced); after a failure the later files stay as they were.
    for (auto& [file, fd] : written) {
      if (failure) {
        ::close(fd);
        continue;
      }
      fs::path tmp = temporary_path(file->target);
      bool flushed = ::fdatasync(fd) == 0;
      int err = errno;
      if (!close_checked(fd) && flushed) {
        flushed = false;
        err = errno;
      }
      if (!flushed) {
        failure = io_error(tmp, err);
      } else if (::rename(tmp.c_str(), file->target.c_str()) != 0) {
        failure = io_error(file->target, errno);
      }
    }
    if (!failure) failure = std::move(write_failure);
    if (failure) return std::unexpected(std::move(*failure));
  }
  return {};
}

ProjectResult<void> replace_with_copy(const fs::path& source, const fs::path& backup) {
  fs::path tmp = temporary_path(backup);
  ::unlink(tmp.c_str());
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    // No hard links here (another file system behind a link, FAT, some network
    // shares): copy the bytes instead.
    auto bytes = read_file(source);
    if (!bytes) {
      const auto* io = bytes.error().get_if<ProjectError::Io>();
      return std::unexpected(io_error(backup, io ? io->source.code : EIO));
    }
    if (int err = write_flushed(tmp, *bytes, source)) return std::unexpected(io_error(backup, err));
  }
  if (::rename(tmp.c_str(), backup.c_str()) != 0) return std::unexpected(io_error(backup, errno));
  return {};
}

bool holds_bytes(const fs::path& path, std::string_view bytes) {
  Fd fd(open_retrying(path.c_str(), O_RDONLY));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != bytes.size())
    return false;
  std::string held;
  held.resize(bytes.size() + 1);
  std::size_t got = 0;
  while (got < held.size()) {
    ssize_t n = ::read(fd.get(), held.data() + got, held.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == bytes.size() && std::string_view(held.data(), got) == bytes;
}

}  // namespace detail

ProjectResult<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto folder = detail::OpenFolder::open(folder_of(path));
  if (folder) folder->lock();
  if (auto ok = detail::replace_file(path, bytes); !ok) return ok;
  if (!folder) folder = detail::OpenFolder::open(folder_of(path));
  if (!folder) return std::unexpected(io_error(folder_of(path), errno));
  return folder->sync();
}

ProjectResult<std::string> read_file(const fs::path& path) {
  Fd fd(open_retrying(path.c_str(), O_RDONLY));
  if (fd.get() < 0) return std::unexpected(io_error(path, errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // Read straight into the string once it has room, else through the buffer.
    if (out.capacity() - out.size() >= sizeof buf) {
      std::size_t old = out.size();
      out.resize(out.capacity());
      ssize_t n = ::read(fd.get(), out.data() + old, out.size() - old);
      if (n < 0) {
        out.resize(old);
        if (errno == EINTR) continue;
        return std::unexpected(io_error(path, errno));
      }
      out.resize(old + static_cast<std::size_t>(n));
      if (n == 0) break;
      continue;
    }
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

ProjectResult<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (bytes && !unicode::is_valid_utf8(*bytes))
    return std::unexpected(io_error_message(path, "stream did not contain valid UTF-8", EILSEQ));
  return bytes;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace cw::project
