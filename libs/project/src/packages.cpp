#include "cw/project/packages.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/store.hpp"
#include "package_files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;

// A listing of an open folder; owns the descriptor it was made from.
class Listing {
 public:
  explicit Listing(DIR* dir) : dir_(dir) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }
  [[nodiscard]] int fd() const { return ::dirfd(dir_); }

  // The next name other than "." and ".."; false at the end, or on an error (then
  // `error` holds its errno).
  bool next(std::string& name, int& error) {
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir_);
      if (!entry) {
        error = errno;
        return false;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      name = entry->d_name;
      return true;
    }
  }

 private:
  DIR* dir_;
};

// Opens the folder `name` in `parent` (AT_FDCWD for a path) for listing; a
// link there is followed only when `follow` is set.
std::expected<std::unique_ptr<Listing>, int> list_folder(int parent, const char* name, bool follow) {
  auto fd = detail::open_fd_at(parent, name, O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW));
  if (!fd) return std::unexpected(fd.error());
  DIR* dir = ::fdopendir(fd->get());
  if (!dir) return std::unexpected(errno);
  fd->release();  // the listing owns it now
  return std::make_unique<Listing>(dir);
}

std::uint64_t folder_size(int parent, const char* name, bool follow) {
  auto listing = list_folder(parent, name, follow);
  if (!listing) return 0;
  std::uint64_t total = 0;
  std::string entry;
  int error = 0;
  while ((*listing)->next(entry, error)) {
    struct stat st {};
    if (::fstatat((*listing)->fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      total += folder_size((*listing)->fd(), entry.c_str(), false);
    else if (S_ISREG(st.st_mode))
      total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// One package copy: its progress record and its one buffer.
class TreeCopy final : public detail::CopyHooks {
 public:
  explicit TreeCopy(CopyProgress& progress) : progress_(progress), buffer_(detail::copy_chunk_bytes) {}

  bool stop_requested() override { return progress_.cancel.load(); }
  void chunk_written(std::span<const unsigned char> chunk) override {
    progress_.bytes_copied.fetch_add(chunk.size());
    if (progress_.on_chunk) progress_.on_chunk();
  }

  ProjectResult<void> copy_folder(int parent, const char* name, bool follow, const fs::path& source,
                                  const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(io_error(target, ec));
    auto listing = list_folder(parent, name, follow);
    if (!listing) return std::unexpected(io_error(source, listing.error()));
    std::string entry;
    int error = 0;
    while ((*listing)->next(entry, error)) {
      if (stop_requested()) return std::unexpected(ProjectError::Cancelled{});
      fs::path entry_source = source / entry;
      fs::path entry_target = target / entry;
      struct stat st {};
      if (::fstatat((*listing)->fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(io_error(entry_source, errno));
      if (S_ISDIR(st.st_mode)) {
        if (auto ok = copy_folder((*listing)->fd(), entry.c_str(), false, entry_source, entry_target); !ok)
          return ok;
      } else if (S_ISREG(st.st_mode)) {
        if (auto ok = copy_file((*listing)->fd(), entry.c_str(), entry_source, entry_target); !ok) return ok;
      } else {
        spdlog::warn("package copy: skipped {} (not a folder or a regular file)", display_path(entry_source));
      }
    }
    if (error) return std::unexpected(io_error(source, error));
    if (int err = detail::sync_folder(target)) return std::unexpected(io_error(target, err));
    return {};
  }

 private:
  ProjectResult<void> copy_file(int folder, const char* name, const fs::path& source,
                                const fs::path& target) {
    // O_NONBLOCK: an entry that turned into a named pipe must not block the copy.
    auto in = detail::open_fd_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!in) return std::unexpected(io_error(source, in.error()));
    struct stat st {};
    if (::fstat(in->get(), &st) != 0) return std::unexpected(io_error(source, errno));
    if (!S_ISREG(st.st_mode)) return {};  // replaced since it was listed
    auto out = detail::open_fd(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (!out) return std::unexpected(io_error(target, out.error()));
    detail::CopyOutcome copied = detail::copy_stream(in->get(), out->get(), buffer_, *this);
    switch (copied.end) {
      case detail::CopyEnd::Done:
        break;
      case detail::CopyEnd::ReadFailed:
        return std::unexpected(io_error(source, copied.error));
      case detail::CopyEnd::WriteFailed:
        return std::unexpected(io_error(target, copied.error));
      case detail::CopyEnd::Stopped:
        return std::unexpected(ProjectError::Cancelled{});
    }
    // A read-only file stays read-only; a failure here is not worth failing the copy.
    (void)::fchmod(out->get(), st.st_mode & 0777);
    if (::fdatasync(out->get()) != 0) return std::unexpected(io_error(target, errno));
    if (int err = out->close()) return std::unexpected(io_error(target, err));
    return {};
  }

  CopyProgress& progress_;
  std::vector<unsigned char> buffer_;
};

std::string package_name_of(const fs::path& source) {
  fs::path base = source.filename();
  if (base.empty()) base = source.parent_path().filename();  // a path ending in a separator
  if (base.empty() || base == "." || base == "..") return "Imported";
  return unicode::to_valid_utf8(base.stem().string());
}

// Another copy may take the free name between the check and the rename.
constexpr int rename_attempts = 8;

}  // namespace

fs::path unique_package_name(const fs::path& folder, std::string_view name) {
  // A dangling link counts as taken too: the rename could not replace it.
  auto taken = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  };
  std::string base(name);
  fs::path candidate = folder / (base + ".clipwright");
  for (std::uint32_t n = 2; taken(candidate) && n != 0; ++n)
    candidate = folder / (base + " " + std::to_string(n) + ".clipwright");
  return candidate;
}

std::uint64_t tree_size(const fs::path& folder) {
  return folder_size(AT_FDCWD, folder.c_str(), true);
}

ProjectResult<void> copy_package_tree(const fs::path& source, const fs::path& target,
                                      CopyProgress& progress) {
  TreeCopy copy(progress);
  return copy.copy_folder(AT_FDCWD, source.c_str(), true, source, target);
}

ProjectResult<fs::path> import_project_package(const fs::path& source, const fs::path& projects_folder,
                                               CopyProgress& progress) {
  if (!is_project_dir(source)) return std::unexpected(ProjectError::NotAPackage{source});
  std::error_code ec;
  fs::create_directories(projects_folder, ec);
  if (ec) return std::unexpected(io_error(projects_folder, ec));
  progress.total_bytes.store(tree_size(source));

  std::string name = package_name_of(source);
  fs::path temp = projects_folder / (".import-" + new_id());
  auto fail = [&](ProjectError error) -> ProjectResult<fs::path> {
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    return std::unexpected(std::move(error));
  };
  if (auto copied = copy_package_tree(source, temp, progress); !copied)
    return fail(std::move(copied.error()));

  for (int attempt = 1;; ++attempt) {
    fs::path destination = unique_package_name(projects_folder, name);
    int err = detail::rename_folder_no_replace(temp, destination);
    if (err == 0) {
      // The package is in place; a folder that cannot be synced does not undo that.
      if (int sync_err = detail::sync_folder(projects_folder))
        spdlog::warn("package import: cannot sync {}: {}", display_path(projects_folder),
                     std::strerror(sync_err));
      return destination;
    }
    bool taken = err == EEXIST || err == ENOTEMPTY;
    if (!taken || attempt == rename_attempts) return fail(io_error(destination, err));
  }
}

}  // namespace cw::project
