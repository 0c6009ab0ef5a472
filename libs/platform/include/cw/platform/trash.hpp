// Moving files and folders to the desktop's Trash, as file managers do
// (freedesktop Trash): the home Trash under $XDG_DATA_HOME, or for an
// entry on another file system that file system's own ".Trash/<uid>" or
// ".Trash-<uid>". An entry is only ever renamed, never copied: where no
// Trash on its own file system can be had the move fails and the entry
// stays. A link is moved as the link.
//
// Blocks on the file system only; any thread. Two moves at once never take
// the same name (the info file is claimed with O_EXCL first).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cw/platform/error.hpp"

namespace cw::platform {

// Moves `path` into the Trash and gives where it went (".../Trash/files/<name>",
// the name made unique with " 2", " 3", …). Its ".trashinfo" holds the
// percent-encoded original path and the local deletion time.
Result<std::filesystem::path> move_to_trash(const std::filesystem::path& path);

// A path's bytes percent-encoded for a URI path: unreserved characters and
// "/" stay, every other byte becomes %XX (upper-case hex).
std::string percent_encode_path(std::string_view path);

}  // namespace cw::platform
