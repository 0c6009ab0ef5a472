// Images, videos and sounds brought into a project are copied into the
// package's `media` folder under a name made from their content:
// media/<8 hex>-<file name>, the hex digits being the first 4 bytes of the
// content's SHA-256 digest (the name becomes "media" when it is not UTF-8).
// Equal content gives an equal id ("m_" and the same digits).
//
// The file is read once, as a stream: it is hashed while it is copied into a
// temporary file in `media`, which is flushed and then renamed to its final
// name, so memory stays flat whatever the file's size and an interrupted
// import never leaves a truncated file under a media name. When a file of
// that name is already stored, the copy is dropped and the stored file is
// left as it is.
//
// Runs on the caller's thread and blocks for the whole copy; no state, no locks.
#pragma once

#include <filesystem>
#include <optional>

#include "cw/project/errors.hpp"
#include "cw/project/media_items.hpp"

namespace cw::project {

// The kind named by the extension of the path's last component (ASCII
// letters compared in lower case): mp4 mov m4v mkv webm are videos, png jpg
// jpeg gif bmp tif tiff webp images, wav mp3 m4a aac ogg flac sounds. A name
// without an extension (".png", "a.", "..") has no kind.
std::optional<MediaKind> media_kind_for_path(const std::filesystem::path& path);

// Copies `file` into `package_folder`/media and gives its media item:
// `durationMs` and `hasAudio` as given, not an alpha picture, origin "import".
// Errors (`Io`): a file of no kind ("not an image, video or audio file: "
// and the path, checked before the file is opened), the file unreadable, the
// `media` folder or the stored file not writable (a folder standing at the
// stored file's name counts as not writable). Symbolic links at `file` are
// followed: it is the user's own choice.
ProjectResult<MediaItem> import_media_file(const std::filesystem::path& package_folder,
                                           const std::filesystem::path& file,
                                           std::optional<double> duration_ms, bool has_audio);

}  // namespace cw::project
