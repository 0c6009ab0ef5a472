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
// archive and one set of listings. Its functions may be called from any
// thread. A listing is kept (AssetListings) and read again only when one of
// the folders it read has changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/session/asset_archive.hpp"

namespace cw::session {

struct AssetRoots;

// The listings of one AssetRoots, kept between calls: a listing is answered
// from here while every folder it read (the kind folders of the roots, each
// collection folder) keeps its device, inode and times, so a frame that
// lists costs a stat a folder. Adding, removing or renaming an entry
// changes its folder's time. A folder changed in the last two seconds is
// read again at every call, because a second change within the clock's
// tick could leave its time as it was. Any thread; one lock.
class AssetListings {
 public:
  AssetListings();
  ~AssetListings();
  AssetListings(const AssetListings&) = delete;
  AssetListings& operator=(const AssetListings&) = delete;

  // How many listings read their folders rather than the kept answer.
  [[nodiscard]] std::uint64_t reads() const;

  // What a listing found and every folder it read or looked for.
  struct Read {
    std::vector<std::string> names;
    std::vector<std::filesystem::path> folders;
  };
  // The kept listing `kind` of `roots` while its folders are unchanged, else
  // `read()`'s, then kept.
  std::vector<std::string> list(const AssetRoots& roots, std::string_view kind,
                                const std::function<Read()>& read);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct AssetRoots {
  std::vector<std::filesystem::path> roots{};  // earlier roots win
  std::shared_ptr<const PackedAssetArchive> archive{};
  // Shared by copies; a listing keeps the roots and archive it was read for
  // and is read again for others. None: every listing reads its folders.
  std::shared_ptr<AssetListings> listings = std::make_shared<AssetListings>();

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
// By name, else the first listed file of the same project::asset_key().
std::optional<std::filesystem::path> find_background_audio(const AssetRoots& roots, std::string_view name);
// "luts/<name>", else "luts/<name>.cube".
std::optional<std::filesystem::path> lut_path(const AssetRoots& roots, std::string_view name);

// "<collection>/<entry>" of every root and of the archive (".jpg"/".png",
// ".mp3"/".m4a"/".wav" there), byte-sorted, without duplicates.
std::vector<std::string> list_backgrounds(const AssetRoots& roots);
std::vector<std::string> list_background_audio(const AssetRoots& roots);
// The ".cube" files (any ASCII case) of the roots' "luts" folders.
std::vector<std::string> list_luts(const AssetRoots& roots);

}  // namespace cw::session
