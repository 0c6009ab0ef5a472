/*
 * Walks a package-relative path one name at a time and checks each entry without following links.
 * One function only looks for an existing file; the other makes the folders that are missing.
 */
#include "package_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace cw::project::detail {
namespace fs = std::filesystem;

// Without a further slash, substr takes the rest as the last name, which must be a regular file;
// each name before it must be a folder.
std::optional<fs::path> real_file_inside(const fs::path& folder, std::string_view relative) {
  fs::path at = folder;
  std::string_view rest = relative;
  for (;;) {
    std::size_t slash = rest.find('/');
    at /= std::string(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    if (entry_kind(at, Links::NoFollow) != EntryKind::Folder) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
  if (entry_kind(at, Links::NoFollow) != EntryKind::File) return std::nullopt;
  return at;
}

ProjectResult<fs::path> folders_inside(const fs::path& folder, const fs::path& relative,
                                       FileJournal* journal) {
  fs::path at = folder;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    at /= part;
    switch (entry_kind(at, Links::NoFollow)) {
      case EntryKind::Folder:
        continue;
      case EntryKind::None:
        // EEXIST is accepted because another process may have made the entry since the check. It
        // does not say what the entry is, hence the second look below.
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)
          return std::unexpected(io_error(sys_error("create", at)));
        if (journal) journal->created(at);
        if (entry_kind(at, Links::NoFollow) != EntryKind::Folder)
          return std::unexpected(io_error(at, ENOTDIR));
        continue;
      case EntryKind::Link:
        return std::unexpected(io_error(file_error("", at, FileErrc::symbolic_link)));
      case EntryKind::File:
      case EntryKind::Other:
        return std::unexpected(io_error(at, ENOTDIR));
    }
  }
  return at;
}

}  // namespace cw::project::detail
