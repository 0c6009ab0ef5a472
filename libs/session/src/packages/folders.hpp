// Folder steps shared by the package operations of this library.
#pragma once

#include <filesystem>

#include "cw/core/sys_error.hpp"

namespace cw::session::detail {

// Whether a failed rename_no_replace() met a name already taken.
bool is_taken(const SysError& error);

// A new hidden name in `folder`: ".<prefix>-<id>".
std::filesystem::path hidden_folder_in(const std::filesystem::path& folder, const char* prefix);

}  // namespace cw::session::detail
