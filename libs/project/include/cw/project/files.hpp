// Whole-file reads and crash-safe replacement of the package's files.
//
// A file is replaced through a temporary file beside it: the bytes are
// written there, flushed to the disk (fdatasync), renamed over the target and
// the folder is synced, so that a reader, or the disk after a crash or a
// power cut at any moment, sees either the old or the new content, never a
// mix. Two replacements in one folder (from two threads or two processes)
// are kept apart by an advisory lock on the folder.
//
// Every function may be called from any thread; they keep no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cw/project/errors.hpp"

namespace cw::project {

// The temporary file used to replace `target`: its last extension replaced by
// "tmp" ("project.json" gives "project.tmp"); a name without an extension
// gets ".tmp" appended, and a leading dot does not start an extension
// (".hidden" gives ".hidden.tmp").
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Replaces the file at `path` with `bytes` (see the top of this header). The
// folder must exist. A new file gets the permissions of the file it replaces.
// Errors: `Io` with the temporary path when it cannot be written or flushed,
// `Io` with `path` when the rename fails, `Io` with the folder when it cannot
// be synced. The temporary file is left behind on failure.
ProjectResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole file as bytes. `Io` with the path when it cannot be read (also
// when it is a folder).
ProjectResult<std::string> read_file(const std::filesystem::path& path);

// The whole file as UTF-8 text: as read_file(), and `Io` with the path when
// the bytes are not UTF-8 ("stream did not contain valid UTF-8").
ProjectResult<std::string> read_text_file(const std::filesystem::path& path);

// Whether the path names a regular file or a folder, following links. Any
// failure of the query gives false.
// A file name that a document may give for a file in a known folder: one
// plain name, not empty, "." or "..", without "/", "\" or NUL, so that it can
// never reach outside that folder.
bool is_plain_file_name(std::string_view name);

bool is_regular_file_at(const std::filesystem::path& path);
bool is_directory_at(const std::filesystem::path& path);
// Whether anything (any kind of entry, following links) is at the path.
bool exists_at(const std::filesystem::path& path);

}  // namespace cw::project
