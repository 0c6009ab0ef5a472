// The system's wallpapers as background images: a background thread
// converts the images of the shared data folders' "backgrounds" (and their
// sub-folders) into JPEG files of one collection in a folder laid out like
// an asset root,
//
//   $XDG_DATA_HOME/Clipwright/system-wallpapers/backgrounds/System/<stem>.jpg
//
// which the asset roots add as their last root: baseline JPEG, quality 88,
// no chroma subsampling, the longer side at most 2880 pixels. A file is
// written under a hidden temporary name and renamed into place when
// complete, so listings and lookups never take a half-written image under
// its final name, and a converted file is never converted again.
//
// Threads: imports run one at a time on the thread "cw-wallpapers" (see
// WallpaperImports); everything else runs on its caller's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cw/core/progress.hpp"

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

// The folders searched for wallpapers, in order: for every folder of
// $XDG_DATA_DIRS its "backgrounds", then that folder's sub-folders in path
// order.
std::vector<std::filesystem::path> wallpaper_source_folders();

// Converts every wallpaper of the source folders that has no converted file
// yet into the system-wallpapers folder `folder`, reporting the images
// looked at of those found. Stops between two images when the job stops.
// Failures skip a folder or an image and are not reported.
void import_system_wallpapers(const std::filesystem::path& folder, const Progress& progress = {});

// Runs imports one at a time on one thread of its own: a request for a
// folder that is already waiting is dropped, one for the folder being
// imported runs again after it. The destructor stops the running import
// after its current image and joins the thread. Any thread may call spawn()
// and wait_idle().
class WallpaperImports {
 public:
  WallpaperImports() = default;
  WallpaperImports(const WallpaperImports&) = delete;
  WallpaperImports& operator=(const WallpaperImports&) = delete;
  ~WallpaperImports();

  void spawn(const std::filesystem::path& folder);
  // Blocks until no import is waiting or running.
  void wait_idle();

 private:
  void run(std::stop_token stop);

  std::mutex lock_;
  std::condition_variable idle_;
  std::deque<std::filesystem::path> pending_;
  bool running_ = false;
  std::jthread worker_;
};

// Starts an import of `folder` on the program's one WallpaperImports, which
// is joined when the program exits.
void spawn_wallpaper_import(const std::filesystem::path& folder);

}  // namespace cw::session
