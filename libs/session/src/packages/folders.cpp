/*
 * Helpers for making package folders: recognising a name collision, and building a hidden name.
 */
#include "packages/folders.hpp"

#include <cerrno>
#include <string>

#include "cw/project/ids.hpp"

namespace cw::session::detail {

namespace fs = std::filesystem;

bool is_taken(const SysError& error) {
  int err = error.errno_value();
  // POSIX lets a rename onto a folder with contents fail with either code.
  return err == EEXIST || err == ENOTEMPTY;
}

fs::path hidden_folder_in(const fs::path& folder, const char* prefix) {
  return folder / ("." + std::string(prefix) + "-" + project::new_id());
}

}  // namespace cw::session::detail
