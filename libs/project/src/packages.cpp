#include "cw/project/packages.hpp"

#include <sys/stat.h>

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/store.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;

// The size of the regular files below `folder` and how deep its folders
// nest (the folder itself is depth 0), through descriptors; the walk stops
// once deeper than `max_depth`. Entries that cannot be listed count nothing.
struct TreeMeasure {
  std::uint64_t bytes = 0;
  std::size_t depth = 0;
};
void measure(const Folder& folder, std::size_t depth, std::size_t max_depth, TreeMeasure& out) {
  out.depth = std::max(out.depth, depth);
  if (depth > max_depth) return;
  auto entries = folder.list();
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.kind == EntryKind::Folder) {
      if (auto sub = folder.subfolder(entry.name)) measure(*sub, depth + 1, max_depth, out);
      if (out.depth > max_depth) return;
    } else if (entry.kind == EntryKind::File) {
      struct stat st {};
      if (::fstatat(folder.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        out.bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
}

TreeMeasure measure_tree(const fs::path& folder, Links links, std::size_t max_depth) {
  TreeMeasure out;
  if (auto top = Folder::open(folder, links)) measure(*top, 0, max_depth, out);
  return out;
}

// One package copy and the job it reports to.
class TreeCopy final : public CopyHooks {
 public:
  TreeCopy(const Progress& progress, std::uint64_t total) : progress_(progress), total_(total) {
    progress_.report(0, total_);
  }

  bool stop_requested() override { return progress_.cancelled(); }
  void chunk_written(std::span<const unsigned char> chunk) override {
    copied_ += chunk.size();
    progress_.report(copied_, total_);
  }

  // Copies the open folder `source` into the open, new folder `into`; both
  // are reached through descriptors, so no path length limit applies.
  ProjectResult<void> copy_folder(const Folder& source, const Folder& into) {
    auto entries = source.list();
    if (!entries) return std::unexpected(io_error(source.path(), entries.error()));
    for (const auto& entry : *entries) {
      if (stop_requested()) return std::unexpected(ProjectError::Cancelled{});
      if (entry.kind == EntryKind::Folder) {
        auto from = source.subfolder(entry.name);
        if (!from) return std::unexpected(io_error(from.error()));
        auto sub = into.subfolder(entry.name, true);
        if (!sub) return std::unexpected(io_error(sub.error()));
        if (auto ok = copy_folder(*from, *sub); !ok) return ok;
      } else if (entry.kind == EntryKind::File) {
        auto copied = into.copy_file_from(source, entry.name, entry.name, this);
        if (copied) continue;
        if (copied.error().errno_value() == ECANCELED) return std::unexpected(ProjectError::Cancelled{});
        // Replaced by a link or a pipe since it was listed: skipped as such.
        if (copied.error().code.category() == file_category()) {
          cw::log::warn("package copy: skipped {} ({})", display_path(source.path() / entry.name),
                        copied.error().code.message());
          continue;
        }
        return std::unexpected(io_error(copied.error()));
      } else {
        cw::log::warn("package copy: skipped {} (not a folder or a regular file)",
                      display_path(source.path() / entry.name));
      }
    }
    if (auto ok = into.sync(); !ok) return std::unexpected(io_error(ok.error()));
    return {};
  }

 private:
  const Progress& progress_;
  std::uint64_t total_ = 0;
  std::uint64_t copied_ = 0;
};

std::string package_name_of(const fs::path& source) {
  const fs::path base = path_name(source);
  if (base.empty() || base == "." || base == "..") return "Imported";
  return unicode::to_valid_utf8(base.stem().string());
}

// Another copy may take the free name between the check and the rename.
constexpr int rename_attempts = 8;

}  // namespace

fs::path unique_package_name(const fs::path& folder, std::string_view name) {
  // A dangling link counts as taken too: the rename could not replace it.
  auto taken = [](const fs::path& p) { return entry_kind(p, Links::NoFollow) != EntryKind::None; };
  fs::path candidate = folder / name_within_limit(name, ".clipwright");
  for (std::uint32_t n = 2; taken(candidate) && n != 0; ++n)
    candidate = folder / name_within_limit(name, " " + std::to_string(n) + ".clipwright");
  return candidate;
}

std::uint64_t tree_size(const fs::path& folder) {
  return measure_tree(folder, Links::Follow, max_package_depth).bytes;
}

ProjectResult<void> copy_package_tree(const fs::path& source, const fs::path& target,
                                      const Progress& progress) {
  // Measured first: a tree nested deeper than the bound is refused before anything is made.
  const TreeMeasure size = measure_tree(source, Links::Follow, max_package_depth);
  if (size.depth > max_package_depth)
    return std::unexpected(ProjectError::Io{
        source, IoCause::refusal(fmt::format("its folders nest more than {} levels deep", max_package_depth),
                                 ELOOP)});
  auto from = Folder::open(source, Links::Follow);
  if (!from) return std::unexpected(io_error(from.error()));
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(io_error(target, ec));
  auto into = Folder::open(target);
  if (!into) return std::unexpected(io_error(into.error()));
  TreeCopy copy(progress, size.bytes);
  return copy.copy_folder(*from, *into);
}

ProjectResult<fs::path> import_project_package(const fs::path& source, const fs::path& projects_folder,
                                               const Progress& progress) {
  if (!is_project_dir(source)) return std::unexpected(ProjectError::NotAPackage{source});
  std::error_code ec;
  fs::create_directories(projects_folder, ec);
  if (ec) return std::unexpected(io_error(projects_folder, ec));

  std::string name = package_name_of(source);
  fs::path temp = projects_folder / (".import-" + new_id());
  auto fail = [&](ProjectError error) -> ProjectResult<fs::path> {
    (void)remove_tree(temp);
    return std::unexpected(std::move(error));
  };
  if (auto copied = copy_package_tree(source, temp, progress); !copied)
    return fail(std::move(copied.error()));

  for (int attempt = 1;; ++attempt) {
    fs::path destination = unique_package_name(projects_folder, name);
    auto moved = rename_no_replace(temp, destination);
    if (moved) {
      // The package is in place; a folder that cannot be synced does not undo that.
      if (auto synced = sync_folder(projects_folder); !synced)
        cw::log::warn("package import: cannot sync {}: {}", display_path(projects_folder),
                      synced.error().code.message());
      return destination;
    }
    int err = moved.error().errno_value();
    bool taken = err == EEXIST || err == ENOTEMPTY;
    if (!taken || attempt == rename_attempts) return fail(io_error(destination, err));
  }
}

}  // namespace cw::project
