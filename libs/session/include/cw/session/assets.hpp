// The asset library: background images, background audio and colour looks
// (LUTs) found in the asset roots, then in the packed archive.
//
// Inside a root the kinds lie in "backgrounds/<collection>/<file>",
// "background-audio/<collection>/<file>" and "luts/<file>.cube"; in the
// archive under "assets/". Asset names are relative to the kind folder with
// "/" as the only separator; a name from a document that is absolute or has
// an empty, "." or ".." part is never looked up, and only regular files
// (links followed inside the roots) are found, so a document can never reach
// outside the roots.
//
// An AssetRoots is read-only once built and cheap to copy; copies share one
// archive. Its functions may be called from any thread. Listings are not
// cached: every call reads the folders again.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/session/asset_archive.hpp"

namespace cw::session {

struct AssetRoots {
  std::vector<std::filesystem::path> roots{};  // earlier roots win
  std::shared_ptr<const PackedAssetArchive> archive{};

  // The roots of this run, in order: $CW_ASSETS; beside the program
  // (../Resources/assets, assets); the source tree's assets; the system
  // wallpapers folder (whose import this starts). Candidates that are no
  // folder are dropped. The archive is the installed one unless
  // CW_NO_SCREEN_STUDIO is set (to anything). Never fails.
  static AssetRoots discover();
};

// The file at `rel` ("backgrounds/Neon/dracula.jpg") in the first root that
// has it, else the archive's extracted "assets/<rel>".
std::optional<std::filesystem::path> find_asset(const AssetRoots& roots, std::string_view rel);

std::optional<std::filesystem::path> background_image_path(const AssetRoots& roots, std::string_view name);
// By name, else the first listed file of the same asset_key().
std::optional<std::filesystem::path> find_background_audio(const AssetRoots& roots, std::string_view name);
// "luts/<name>", else "luts/<name>.cube".
std::optional<std::filesystem::path> lut_path(const AssetRoots& roots, std::string_view name);

// "<collection>/<entry>" of every root and of the archive (".jpg"/".png",
// ".mp3"/".m4a"/".wav" there), byte-sorted, without duplicates.
std::vector<std::string> list_backgrounds(const AssetRoots& roots);
std::vector<std::string> list_background_audio(const AssetRoots& roots);
// The ".cube" files (any ASCII case) of the roots' "luts" folders.
std::vector<std::string> list_luts(const AssetRoots& roots);

// The normalised name under which assets are matched: the file's stem
// without a "-<hash>" suffix, dashes unified, lower case.
std::string asset_key(std::string_view name);
// The stem in its own letter case, as long as its key.
std::string asset_title(std::string_view name);

}  // namespace cw::session
