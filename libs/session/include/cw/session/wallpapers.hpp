// The system's wallpapers as background images: a background thread
// converts the images of the shared data folders' "backgrounds" (and their
// sub-folders) into JPEG files of one collection in a folder laid out like
// an asset root,
//
//   $XDG_DATA_HOME/Clipwright/system-wallpapers/backgrounds/System/<stem>.jpg
//
// which the asset roots add as their last root. A file is written as
// ".<name>.tmp.jpg" and renamed into place when complete, so listings and
// lookups never take a half-written image under its final name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cw::session {

// The collection of the converted wallpapers.
inline constexpr std::string_view system_wallpaper_collection = "System";

// $XDG_DATA_HOME/Clipwright/system-wallpapers, with its backgrounds/System
// folder created; none without a data folder or when it cannot be created.
std::optional<std::filesystem::path> system_wallpapers_dir();

// "System/<name>" for the first converted file (byte order) whose name
// begins with "img0", else the first one; names beginning with "." (files
// being written) are left out. None without a converted wallpaper.
std::optional<std::string> default_system_wallpaper();

// True for a file name whose extension (after the last ".", which must not
// be the first character) is jpg, jpeg, png or webp in any ASCII case.
bool is_wallpaper_image(const std::filesystem::path& path);

}  // namespace cw::session
