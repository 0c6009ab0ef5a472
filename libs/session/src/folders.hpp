// Folder steps shared by the package operations of this library.
#pragma once

#include <filesystem>

namespace cw::session::detail {

// Renames the folder `from` to `to` without ever replacing or merging into
// anything at `to`. The errno (EEXIST when `to` is taken), or 0.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a folder this library made, with everything in it, never
// following a link; a failure is logged, not reported (the caller is already
// on its way out with an error).
void remove_tree_quietly(const std::filesystem::path& folder);

// A new hidden name in `folder`: ".<prefix>-<id>".
std::filesystem::path hidden_folder_in(const std::filesystem::path& folder, const char* prefix);

}  // namespace cw::session::detail
