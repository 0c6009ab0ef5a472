// The package's files through the file layer of core (cw/core/files.hpp),
// with the store's errors.
//
// Files of a package are opened without following a link at their last
// component and only when they are regular files (a named pipe is refused,
// never waited on); the package's own folders (data/, media/, assets/,
// voiceovers/, transcripts/, recording/) are reached through
// package_subfolder(), which refuses a link standing for one.
//
// Every function may be called from any thread; they keep no state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "cw/core/files.hpp"
#include "cw/project/errors.hpp"

namespace cw::project {

// Replaces the file at `path` with `bytes` through a new temporary file
// (cw::write_file_atomic). The folder must exist. Errors: `Io` with the
// temporary path when it cannot be created, written or flushed, `Io` with
// `path` when the rename fails, `Io` with the folder when it cannot be
// opened or synced. Nothing is left behind on failure.
ProjectResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole regular file of a package as bytes. `Io` with the path when it
// cannot be read, is a folder, a named pipe, a device or a symbolic link
// (never followed; cw::read_file reads the user's own files through links).
ProjectResult<std::string> read_file(const std::filesystem::path& path);

// The whole file as UTF-8 text: as read_file(), and `Io` with the path when
// the bytes are not UTF-8 ("stream did not contain valid UTF-8").
ProjectResult<std::string> read_text_file(const std::filesystem::path& path);

// The package folder's own subfolder `name` ("data", "media", ...), opened
// without following a link; `create` makes it when it is missing. `Io` with
// the subfolder's path ("is a symbolic link" for a link).
ProjectResult<Folder> package_subfolder(const std::filesystem::path& package, std::string_view name,
                                        bool create = false);

// Most bytes of a name that a name rule makes from a user's text (a package,
// template or preset name): a file system takes 255 bytes a name, and this
// leaves room for a counter (" 99999") and the longest extension
// (".clipwrighttemplate"). Cut with unicode::first_bytes, on a whole character.
inline constexpr std::size_t max_name_bytes = 230;

// `stem` followed by `suffix`, the stem cut on a whole character so that the
// name fits in the 255 bytes a file system takes for one.
std::string name_within_limit(std::string_view stem, std::string_view suffix);

}  // namespace cw::project
