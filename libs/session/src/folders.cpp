#include "folders.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "cw/project/errors.hpp"
#include "cw/project/ids.hpp"

namespace cw::session::detail {

namespace fs = std::filesystem;

int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: claim the name with an empty
  // folder of our own (mkdir fails when anything is there), then replace it.
  if (::mkdir(to.c_str(), 0700) != 0) return errno;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int err = errno;
  ::rmdir(to.c_str());
  return err;
}

void remove_tree_quietly(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) spdlog::warn("cannot remove {}: {}", project::display_path(folder), ec.message());
}

fs::path hidden_folder_in(const fs::path& folder, const char* prefix) {
  return folder / ("." + std::string(prefix) + "-" + project::new_id());
}

}  // namespace cw::session::detail
