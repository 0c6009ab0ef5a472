/*
 * Adapts the core file calls to what the package operations need: a rename that answers with an
 * errno number, a removal that logs its failure, and a hidden name built around a new id.
 */
#include "folders.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <string>

#include "cw/core/files.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/ids.hpp"

namespace cw::session::detail {

namespace fs = std::filesystem;

int rename_no_replace(const fs::path& from, const fs::path& to) {
  auto renamed = cw::rename_no_replace(from, to);
  if (renamed) return 0;
  int err = renamed.error().errno_value();
  // An error without an errno becomes EIO, since 0 would tell the caller that the rename
  // succeeded.
  return err != 0 ? err : EIO;
}

void remove_tree_quietly(const fs::path& folder) {
  if (auto removed = cw::remove_tree(folder); !removed)
    spdlog::warn("cannot remove {}: {}", project::display_path(folder), removed.error().to_string());
}

// Only builds the path; nothing is created on disk.
fs::path hidden_folder_in(const fs::path& folder, const char* prefix) {
  return folder / ("." + std::string(prefix) + "-" + project::new_id());
}

}  // namespace cw::session::detail
